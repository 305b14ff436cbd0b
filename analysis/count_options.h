// What a usage run is asked to count beyond the window's numbers: given to
// the run by whoever starts it, and passed down to the walk.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace analysis {

// The window counts with the defaults but for the View menu's size.
struct CountOptions {
    bool disk_usage = false;           // allocated bytes (st_blocks * 512), not the apparent size
    bool hard_links_once = false;      // a file with several links counts in the first row that meets it
    std::vector<std::string> exclude;  // fnmatch patterns on an entry's name: not counted, not entered
    int threads = 0;                   // 0: the default for the root's disk
    bool keep_tree = false;            // keep the counted directories (analysis/kept_tree.h) after the run
    std::size_t largest_files = 0;     // keep this many of the largest files too (named by the kept tree if kept)
};

}  // namespace analysis
