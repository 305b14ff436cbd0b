// Putting a top-level window in the middle of the screen, as the program's
// dialogs open: the screen of the window they belong to, else the active one.
#pragma once

class QWidget;

// Moves `window` (its frame, when it has one yet) to the centre of its screen's
// available area. Call it just before the window is mapped, e.g. from showEvent.
void Centre_On_Screen(QWidget& window);
