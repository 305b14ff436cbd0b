// Count_Dir_Tree: the one-thread walk, breadth first through the host's
// pending list. Per file it does one statx relative to the open directory
// and nothing that draws; the progress text and the pump are the host's to
// make cheap.
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "text_util.h"
#include "tree_walk.h"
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

// A progress text costs a walk up the chain, so only every so many files
// is one built; which file the label names is the host's latest note.
constexpr std::int64_t kNoteEvery = 64;

class OneThreadSink {
public:
    OneThreadSink(RunHost& host, CountContext& context) : host_(host), context_(context) {}

    bool Stopped() const { return host_.StopFlag(); }
    void File(const DirRef& dir, std::string_view name, const platform::EntryFacts& facts) {
        if (context_.options.hard_links_once && facts.links > 1 &&
            !context_.links_seen.insert({facts.dev, facts.inode}).second)
            return;
        if (files_ % kNoteEvery == 0) {
            if (noted_dir_ != dir.get()) {
                noted_path_ = Dir_Path(dir.get());
                noted_dir_ = dir.get();
            }
            host_.NoteFile(noted_path_, name, facts.size);
        }
        ++files_;
        bytes_ = Saturating_Add(bytes_, facts.size);
        host_.Pump();
    }
    void Subdir(PendingDir&& pending) { host_.Lists().pending.push_back(std::move(pending)); }
    void Problem(const DirRef& dir, std::string_view name, int error) {
        host_.ReadProblem(Dir_Path(dir.get()).append(name), error);
    }

    std::int64_t files_ = 0;
    std::int64_t bytes_ = 0;

private:
    RunHost& host_;
    CountContext& context_;
    const DirLink* noted_dir_ = nullptr;  // compared only, never followed
    std::string noted_path_;
};

void walk_pending(RunHost& host, const WalkSettings& settings, OneThreadSink& sink) {
    DirLists& lists = host.Lists();
    platform::DirSearch search;
    while (!lists.pending.empty() && !host.StopFlag()) {
        PendingDir current = std::move(lists.pending.front());
        lists.pending.pop_front();
        if (current.Id().inode && lists.processed.contains(current.Id())) continue;
        DirIdentity id;
        DirRef link = Open_Pending(current, id);
        if (!link) {
            if (errno != ENOENT) {
                std::string path = current.Parent() ? Dir_Path(current.Parent().get()) : std::string();
                path.append(current.Name());
                if (path.back() != '/') path += '/';
                host.ReadProblem(path, errno);
            }
            continue;
        }
        if (!lists.processed.insert(id).second) {
            Release_Hold(link.get());
            continue;
        }
        List_Directory(search, link, settings, sink);
        Release_Hold(link.get());
    }
}

WalkSettings settings_for(const CountContext& context, const platform::MountBoundary* boundary, bool whole_subtree,
                          FdBudget* budget) {
    WalkSettings w;
    w.options = context.options;
    w.wanted = {context.options.disk_usage ? platform::SizeKind::Allocated : platform::SizeKind::Apparent,
                context.options.hard_links_once};
    w.boundary = boundary;
    w.whole_subtree = whole_subtree;
    w.budget = budget;
    return w;
}

}  // namespace

bool Is_Excluded(const CountOptions& options, std::string_view name) {
    if (options.exclude.empty()) return false;
    const std::string n(name);
    for (const std::string& pattern : options.exclude)
        if (fnmatch(pattern.c_str(), n.c_str(), 0) == 0) return true;
    return false;
}

DirRef Open_Pending(PendingDir& pending, DirIdentity& id) {
    const int fd = pending.Open();
    if (fd < 0) return DirRef();
    id = pending.Id();
    if (!id.inode) {
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            const int saved = errno;
            close(fd);
            errno = saved;
            return DirRef();
        }
        id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }
    DirRef link = Make_Dir_Link(pending.Parent(), pending.Name());
    link->fd = fd;
    link->holds.store(1, std::memory_order_release);
    return link;
}

void Count_Dir_Tree(RunHost& host, const std::string& directory, std::int64_t& file_count,
                    std::int64_t& size_kb, bool whole_subtree,
                    const platform::MountBoundary* boundary, CountContext* context) {
    file_count = 0;
    size_kb = 0;
    CountContext own_context;
    if (!context) {
        own_context.options = host.Options();
        context = &own_context;
    }
    context->bytes = 0;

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

    FdBudget budget;
    const WalkSettings settings = settings_for(*context, boundary, whole_subtree, &budget);
    OneThreadSink sink(host, *context);
    lists.pending.emplace_back(DirRef(), std::move(start), DirIdentity{}, false);
    walk_pending(host, settings, sink);
    lists.clear_pending();  // lets go of the last descriptors
    file_count = sink.files_;
    context->bytes = sink.bytes_;
    size_kb = sink.bytes_ / 1024;
}

void Count_Subdirectory(RunHost& host, PendingDir subdir, std::int64_t& file_count,
                        std::int64_t& bytes, const platform::MountBoundary* boundary, CountContext& context) {
    DirLists& lists = host.Lists();
    lists.clear_pending();
    lists.clear_processed();
    FdBudget budget;
    const WalkSettings settings = settings_for(context, boundary, true, &budget);
    OneThreadSink sink(host, context);
    lists.pending.push_back(std::move(subdir));
    walk_pending(host, settings, sink);
    lists.clear_pending();
    file_count = sink.files_;
    bytes = sink.bytes_;
}

void Count_Own_Files(RunHost& host, const DirRef& root, std::int64_t& file_count, std::int64_t& bytes,
                     CountContext& context) {
    DirLists& lists = host.Lists();
    lists.clear_pending();
    lists.clear_processed();
    const WalkSettings settings = settings_for(context, nullptr, false, nullptr);
    OneThreadSink sink(host, context);
    file_count = 0;
    bytes = 0;
    if (host.StopFlag()) return;
    platform::DirSearch search;
    const int read_fd = openat(root->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (read_fd < 0) {
        if (errno != ENOENT) host.ReadProblem(root->name, errno);
        return;
    }
    List_Directory(search, root, settings, sink, read_fd);
    close(read_fd);
    file_count = sink.files_;
    bytes = sink.bytes_;
}
