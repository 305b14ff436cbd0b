// The show state the program was started with. X11 and Wayland hand a
// program none, so it is normal unless a test asks for another.
#pragma once

namespace platform {

enum class ShowState { Normal, Minimized, Maximized };

ShowState Startup_Show_State();
void Set_Startup_Show_State(ShowState state);  // for tests

}  // namespace platform
