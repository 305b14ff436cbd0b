// What this process may still open and map: the limits a walk shares out
// among its threads and the directories it keeps open.
#pragma once

#include <cstdint>

namespace platform {

// Raises the soft limit on open descriptors to the hard one, as du and
// find do: a deep walk holds a descriptor per level it keeps open.
void raise_descriptor_limit();
// Puts back the limit the program started with, for a program it starts
// (one using select() may rely on the usual 1024); async-signal-safe.
void restore_descriptor_limit();

// Descriptors this process may still open: the soft limit less those open.
int descriptors_left();

// Bytes of address space this process may still map (RLIMIT_AS less what
// is mapped); INT64_MAX when unlimited.
std::int64_t address_space_left();

}  // namespace platform
