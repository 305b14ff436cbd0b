// The frame a window manager puts around our top-level windows. Stored
// positions and sizes are the frame's, and dialogs are centred by their frame,
// so the frame has to be known before a window is mapped: EWMH lets a client
// ask for it (_NET_REQUEST_FRAME_EXTENTS). Off X11 the platform's own margins
// stand in.
#pragma once

#include <QMargins>

class QWidget;

namespace app {

// The margins the frame adds around `window`'s client area: the frame it has,
// or, while unmapped, the one the window manager says it will give it. None
// without a window manager. Creates the native window if need be.
QMargins frame_margins(QWidget& window);

// Asks the window manager (Motif hints) for a border and a title bar, and for
// moving the window and, with `closable`, closing it: no minimize, maximize or
// resize. Openbox honours the resize and move bits only and draws its close
// and minimize buttons on every title bar; the boxes turn those requests back
// themselves. Call it before each mapping: Qt writes its own hints when it
// creates the native window.
void ask_for_title_and_border(QWidget& window, bool closable);

}  // namespace app
