#include "analysis/progress_notes.h"

#include <chrono>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace analysis {

std::uint64_t note_stamp() {
#if defined(__x86_64__)
    // The time stamp counter runs at one rate on every core of a machine
    // that has the invariant TSC, which every x86-64 made this century has.
    return __rdtsc();
#else
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

}  // namespace analysis
