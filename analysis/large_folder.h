// One large folder is not one thread's work: past its first entries, the
// worker listing it hands its files out in chunks, which any worker
// examines from the folder's descriptor. The folder is finished, and goes
// to the outputs, when its listing and every chunk are.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/dir_link.h"
#include "analysis/dir_output.h"
#include "analysis/row_tally.h"
#include "platform/dir_search.h"

namespace analysis {

// A folder's lister examines this many entries itself, then hands out
// chunks of this many names.
constexpr std::int64_t kSplitAfter = 2048;
constexpr std::size_t kChunkNames = 512;

std::int64_t saturated(unsigned __int128 n) {
    return n > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(n);
}

// One directory's own files, as its listing and the chunks of a large one
// find them.
struct DirTally {
    std::int64_t files = 0;
    unsigned __int128 bytes = 0, allocated = 0;
    std::vector<LinkedFile> links;
    RowProblems problems;

    void file(const platform::EntryFacts& f, bool links_once) {
        ++files;
        bytes += static_cast<unsigned __int128>(f.apparent);
        allocated += static_cast<unsigned __int128>(f.allocated);
        if (links_once && f.links > 1) links.push_back({FileIdentity{f.dev, f.inode}, f.apparent, f.allocated});
    }
    void add(DirTally&& part) {
        files += part.files;
        bytes += part.bytes;
        allocated += part.allocated;
        links.insert(links.end(), part.links.begin(), part.links.end());
        problems.add(std::move(part.problems));
    }
};

// Where a directory sits, for its event.
struct DirPlace {
    DirKey key = kNoDir, parent = kNoDir;
    std::uint32_t order = 0;
    int row = 0;
};

// A listed folder whose files went out in chunks: finished when its listing
// and every chunk are.
struct OpenFolder {
    std::mutex lock;
    int parts = 1;  // the listing, and each chunk handed out
    DirTally tally;
    DirPlace place;
    DirIdentity id;
};

// Files of one folder to be examined by whichever worker takes them; holds
// the folder's descriptor open until then.
struct NameChunk {
    NameChunk(const DirRef& folder, std::shared_ptr<OpenFolder> open, std::atomic<int>& out)
        : dir(folder), folder(std::move(open)), chunks_out(out) {
        dir->fd_users.fetch_add(1, std::memory_order_relaxed);
        chunks_out.fetch_add(1, std::memory_order_relaxed);
    }
    ~NameChunk() {
        chunks_out.fetch_sub(1, std::memory_order_relaxed);
        release_hold(dir.get());
    }
    NameChunk(const NameChunk&) = delete;
    NameChunk& operator=(const NameChunk&) = delete;

    void add(std::string_view name, unsigned char type, std::uint32_t order) {
        if (types.empty()) {
            names.reserve(kChunkNames * 16);
            types.reserve(kChunkNames);
            orders.reserve(kChunkNames);
        }
        names.append(name).push_back('\0');
        types.push_back(type);
        orders.push_back(order);
    }
    std::size_t size() const { return types.size(); }
    // The name at `at` (a C string), `at` moved on to the next.
    std::string_view name_at(std::size_t& at) const {
        const std::string_view name(names.c_str() + at);
        at += name.size() + 1;
        return name;
    }

    DirRef dir;
    std::shared_ptr<OpenFolder> folder;
    std::atomic<int>& chunks_out;
    // One string of them all, each ending in '\0': the lister hands out a
    // chunk without an allocation per name.
    std::string names;
    std::vector<unsigned char> types;  // their d_type
    std::vector<std::uint32_t> orders;
};

}  // namespace analysis
