// What screen readers see of a window beyond what Qt gives by itself.
#pragma once

class QWidget;

namespace app {

// Keeps `control` out of its window's accessible tree: a control that only
// holds state and is never shown. Its parent must be a plain container
// (a QWidget), and nothing may have asked for that parent's accessible
// interface yet.
void keep_out_of_accessible_tree(QWidget& control);

}  // namespace app
