#include "platform/show_state.h"

namespace platform {
namespace {
ShowState startup_state = ShowState::Normal;
}

ShowState Startup_Show_State() { return startup_state; }
void Set_Startup_Show_State(ShowState state) { startup_state = state; }

}  // namespace platform
