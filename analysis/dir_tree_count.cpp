// Count_Dir_Tree: the loop that is the product. Per file it does one statx
// relative to the open directory and nothing that draws; the progress text
// and the pump are the host's to make cheap.
#include <fnmatch.h>

#include <cerrno>
#include <utility>

#include "text_util.h"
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

bool Is_Excluded(const CountOptions& options, std::string_view name) {
    if (options.exclude.empty()) return false;
    const std::string n(name);
    for (const std::string& pattern : options.exclude)
        if (fnmatch(pattern.c_str(), n.c_str(), 0) == 0) return true;
    return false;
}

void Count_Dir_Tree(RunHost& host, const std::string& directory, std::int64_t& file_count,
                    std::int64_t& size_kb, bool whole_subtree,
                    const platform::MountBoundary* boundary, CountContext* context) {
    file_count = 0;
    size_kb = 0;
    std::int64_t bytes = 0;

    CountContext own_context;
    if (!context) {
        own_context.options = host.Options();
        context = &own_context;
    }
    context->bytes = 0;
    const CountOptions& options = context->options;
    const platform::EntryWanted wanted{
        options.disk_usage ? platform::SizeKind::Allocated : platform::SizeKind::Apparent,
        options.hard_links_once};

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
    std::string entry_path;
    auto report = [&](const std::string& dir, std::string_view name, int error) {
        entry_path.assign(dir).append(name);
        host.ReadProblem(entry_path, error);
    };
    while (!lists.pending.empty() && !host.StopFlag()) {
        std::string current = std::move(lists.pending.front());
        lists.pending.pop_front();
        if (lists.processed_index.contains(current)) continue;
        lists.processed.push_back(std::move(current));
        const std::string& dir = lists.processed.back();
        lists.processed_index.insert(dir);

        if (!search.Start(dir)) {
            if (search.Error() != ENOENT) host.ReadProblem(dir, search.Error());
            continue;
        }
        for (bool first = true; search.Next(); first = false) {
            if (!first && host.StopFlag()) break;
            if (Is_Excluded(options, search.Name())) continue;
            platform::EntryFacts facts;
            switch (search.Classify(walk_boundary, wanted, facts)) {
            case platform::EntryKind::File:
                if (facts.error) report(dir, search.Name(), facts.error);
                if (options.hard_links_once && facts.links > 1 &&
                    !context->links_seen.insert({facts.dev, facts.inode}).second)
                    break;
                ++file_count;
                bytes = Saturating_Add(bytes, facts.size);
                host.NoteFile(dir, search.Name(), facts.size);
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
        if (search.Error()) host.ReadProblem(dir, search.Error());
    }
    context->bytes = bytes;
    size_kb = bytes / 1024;
}
