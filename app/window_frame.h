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

// Asks the window manager for a plain border and nothing else: no title bar
// buttons of any kind. Window managers that cannot draw a title bar without
// buttons (openbox) draw no title bar. Call it before each mapping: Qt writes
// its own hints when it creates the native window.
void ask_for_border_only(QWidget& window);

}  // namespace app
