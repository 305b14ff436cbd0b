// The benchmark tree: about 300,000 sparse files in about 30,000 directories,
// six levels deep. Made once and kept, since making it takes longer than
// counting it.
#pragma once

#include <string>

// Returns the tree's root (with a trailing '/'), making it first if needed.
std::string Ensure_Bench_Tree();
