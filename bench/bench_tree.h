// The benchmark tree: about 300,000 sparse files in about 30,000 directories,
// six levels deep. Made once and kept, since making it takes longer than
// counting it.
#pragma once

#include <string>

// Returns the tree's root (with a trailing '/'), making it first if needed,
// in `base` (the temporary folder when empty).
std::string ensure_bench_tree(const std::string& base = "");

// The same shape ten times over: 3.25M sparse files in 361,111 directories.
std::string ensure_large_tree();

// 100,000 subdirectories of one root, one small file in each.
std::string ensure_wide_tree();

// 400,000 empty subdirectories of one root.
std::string ensure_very_wide_tree();

// `count` small files in one folder, the root's only subdirectory.
std::string ensure_one_folder_tree(int count);

// A chain of 20,000 nested directories with 50-byte names (a 1 MB path),
// one small file at each level.
std::string ensure_deep_tree();
