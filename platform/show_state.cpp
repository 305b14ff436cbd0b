/*
 * Holds one process-wide show state, Normal until the setter replaces it.
 */
#include "platform/show_state.h"

namespace platform {
namespace {
ShowState startup_state = ShowState::Normal;
}

ShowState startup_show_state() { return startup_state; }
void set_startup_show_state(ShowState state) { startup_state = state; }

}  // namespace platform
