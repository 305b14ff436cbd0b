// Putting a top-level window in the middle of the screen, as the program's
// dialogs open: the screen of the window they belong to, else the active one;
// and giving the keyboard back when a modal box closes.
#pragma once

class QDialog;
class QWidget;

namespace app {

// Moves `window` so that its frame stands in the centre of its screen's
// available area. Call it just before the window is mapped, e.g. from
// showEvent, once its size is settled.
void centre_on_screen(QWidget& window);

// The About box's placement on each new showing: a title bar with nothing to
// do but move the box, and that frame centred as above.
void centre_with_title_only(QWidget& window);

// Places a tool window of `owner` (the Map, the Largest Files) where it
// covers the owner least: beside its frame, right, below, left or above,
// whichever fits on the owner's screen first, else at the screen's right
// edge. Without a window manager nothing else would place it, and at the
// screen's corner it would hide the main window. Call before its first showing.
void place_beside(QWidget& window, const QWidget& owner);

// Runs `box` modally; when it closes, the window that was active before it
// (else the program's main window) takes the input focus again.
int exec_giving_focus_back(QDialog& box);

}  // namespace app
