// What lives across the calls of one run: its options, the files with
// several links already met, the descriptors the walk may hold.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "analysis/count_options.h"
#include "analysis/dir_link.h"

namespace analysis {

// A file by its identity, for the files with several links: the device and
// inode pair a directory is known by.
using FileIdentity = DirIdentity;
using FileIdentityHash = DirIdentityHash;

struct CountContext {
    CountOptions options;
    std::unordered_set<FileIdentity, FileIdentityHash> links_seen;  // only files with several links
    int held_descriptors = -1;                                      // what the walk may keep open; -1: not yet known
};

}  // namespace analysis
