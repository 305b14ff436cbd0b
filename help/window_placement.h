// Putting a top-level window in the middle of the screen, as the program's
// dialogs open: the screen of the window they belong to, else the active one;
// and giving the keyboard back when a modal box closes.
#pragma once

class QDialog;
class QWidget;

// Moves `window` so that its frame stands in the centre of its screen's
// available area. Call it just before the window is mapped, e.g. from
// showEvent, once its size is settled.
void Centre_On_Screen(QWidget& window);

// Runs `box` modally; when it closes, the window that was active before it
// (else the program's main window) takes the input focus again.
int Exec_Giving_Focus_Back(QDialog& box);
