// Count_Dir_Tree: one row of the count's walk, on the calling thread.
#include "analysis/dir_tree_count.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "analysis/dir_listing.h"
#include "analysis/parallel_count.h"
#include "analysis/row_output.h"
#include "analysis/text_util.h"
#include "platform/path.h"

namespace analysis {

namespace {

// "dir/*.*" names dir/. Only a trailing pattern is a pattern: the same three
// characters inside a path are part of a real name.
std::string without_pattern(std::string dir) {
    if (dir.size() >= 4 && dir.compare(dir.size() - 4, 4, "/*.*") == 0) dir.resize(dir.size() - 3);
    return platform::with_trailing_slash(std::move(dir));
}

bool on_boundary(const std::string& dir, const platform::MountBoundary& boundary) {
    platform::MountBoundary own;
    if (!platform::mount_boundary_of(dir, own)) return true;  // the search will fail by itself
    return platform::on_boundary(own, boundary);
}

// The one row's sums.
class OneRow : public RowWriter {
public:
    void begin_row(const std::string&, DirIdentity) override {}
    void end_row(const RowSums& row, bool) override { sums = row; }
    RowSums sums;
};

}  // namespace

void Count_Dir_Tree(RunHost& host, DirLists& lists, const std::string& directory, std::int64_t& file_count,
                    std::int64_t& size_kb, bool whole_subtree, const platform::MountBoundary* boundary,
                    const CountOptions& options) {
    file_count = 0;
    size_kb = 0;
    CountContext context;
    context.options = options;

    lists.clear_pending();
    lists.clear_processed();
    std::string start = without_pattern(directory);

    platform::MountBoundary own;
    if (boundary) {
        if (!on_boundary(start, *boundary)) return;  // another mount: never entered
    } else if (whole_subtree && platform::mount_boundary_of(start, own)) {
        boundary = &own;
    }

    OneRow row;
    auto tally = std::make_shared<RowTallyOutput>(row, context);
    CountRows rows;
    rows.parent_row = rows.subdirectory_rows = false;
    DirRef own_dir;
    if (whole_subtree) {
        rows.start = std::move(start);
        rows.processed = &lists.processed;
    } else {
        own_dir = make_dir_link(DirRef(), start);
        own_dir->fd = platform::open_directory(start);
        if (own_dir->fd < 0) {
            if (errno != ENOENT) host.read_problem(start, errno, ProblemKind::Directory);
            return;
        }
        own_dir->fd_users.store(1, std::memory_order_release);
        rows.root = own_dir;
        rows.parent_row = true;
    }
    count_rows(host, rows, boundary, context, CountThreads{}, {tally});
    if (own_dir) release_hold(own_dir.get());
    file_count = row.sums.files;
    size_kb = row.sums.bytes / 1024;
}

}  // namespace analysis
