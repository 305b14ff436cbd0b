// Count_Dir_Tree: the loop that is the product. Per file it does one statx
// relative to the open directory and nothing that draws; the progress text
// and the pump are the host's to make cheap.
#include <utility>

#include "usage_analysis.h"

namespace {

// "dir/*.*" names dir/. Only a trailing pattern is a pattern: the same three
// characters inside a path are part of a real name.
std::string without_pattern(std::string dir) {
    if (dir.size() >= 4 && dir.compare(dir.size() - 4, 4, "/*.*") == 0) dir.resize(dir.size() - 3);
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

bool on_boundary(const std::string& dir, const platform::MountBoundary& boundary) {
    platform::MountBoundary own;
    if (!platform::Mount_Boundary_Of(dir, own)) return true;  // the search will fail by itself
    if (own.dev != boundary.dev) return false;
    return !(own.has_mnt_id && boundary.has_mnt_id) || own.mnt_id == boundary.mnt_id;
}

}  // namespace

void Count_Dir_Tree(RunHost& host, const std::string& directory, std::int64_t& file_count,
                    std::int64_t& size_kb, bool whole_subtree,
                    const platform::MountBoundary* boundary) {
    file_count = 0;
    size_kb = 0;
    std::int64_t bytes = 0;

    DirLists& lists = host.Lists();
    lists.clear_pending();
    lists.clear_processed();
    std::string start = without_pattern(directory);

    platform::MountBoundary own;
    if (boundary) {
        if (!on_boundary(start, *boundary)) return;  // another mount: never entered
    } else if (whole_subtree && platform::Mount_Boundary_Of(start, own)) {
        boundary = &own;
    }
    // Directories are told apart from files either way; only a subtree walk
    // needs to know whether one is another mount.
    const platform::MountBoundary* walk_boundary = whole_subtree ? boundary : nullptr;

    lists.pending.push_back(std::move(start));
    platform::DirSearch search;
    while (!lists.pending.empty() && !host.StopFlag()) {
        std::string current = std::move(lists.pending.front());
        lists.pending.pop_front();
        if (lists.processed_index.contains(current)) continue;
        lists.processed.push_back(std::move(current));
        const std::string& dir = lists.processed.back();
        lists.processed_index.insert(dir);

        if (!search.Start(dir)) continue;
        for (bool first = true; search.Next(); first = false) {
            if (!first && host.StopFlag()) break;
            std::int64_t size = 0;
            switch (search.Classify(walk_boundary, true, size)) {
            case platform::EntryKind::File:
                ++file_count;
                bytes += size;
                host.NoteFile(dir, search.Name(), size);
                host.Pump();
                break;
            case platform::EntryKind::Directory:
                if (whole_subtree) {
                    std::string sub;
                    sub.reserve(dir.size() + search.Name().size() + 1);
                    sub.append(dir).append(search.Name()).push_back('/');
                    lists.pending.push_back(std::move(sub));
                }
                break;
            case platform::EntryKind::OtherMount:
            case platform::EntryKind::Vanished:
                break;
            }
        }
    }
    size_kb = bytes / 1024;
}
