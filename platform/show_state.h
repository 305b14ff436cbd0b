// The show state the program was started with. X11 and Wayland hand a
// program none, so it is normal unless a test asks for another.
#pragma once

namespace platform {

enum class ShowState { Normal, Minimized, Maximized };

ShowState startup_show_state();
void set_startup_show_state(ShowState state);  // for tests

}  // namespace platform
