// run_usage_report: fills the result grid for the host's root directory.
#include "analysis/usage_run.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include "analysis/count_context.h"
#include "analysis/dir_listing.h"
#include "analysis/grid_texts.h"
#include "analysis/parallel_count.h"
#include "analysis/result_sort.h"
#include "analysis/row_output.h"
#include "analysis/row_tally.h"
#include "analysis/text_util.h"
#include "analysis/thread_count.h"
#include "platform/machine.h"
#include "platform/path.h"

namespace analysis {

namespace {

// Whatever ends the run, the window must come out of its busy state and the
// analysis must know the run is over.
class RunScope {
public:
    explicit RunScope(int& depth, RunHost& host) : depth_(depth), host_(host) { ++depth_; }
    ~RunScope() {
        --depth_;
        if (!finished_) host_.leave_busy();
    }
    void finish() {
        finished_ = true;
        host_.leave_busy();
    }

private:
    int& depth_;
    RunHost& host_;
    bool finished_ = false;
};

// Rows written in order from the first data row on.
class GridRows : public RowWriter {
public:
    GridRows(ResultGrid& grid, int& cursor) : grid_(grid), cursor_(cursor) {}
    // The counted root's identity, which the parent row keeps for the run.
    void set_root(DirIdentity root) { root_ = root; }
    void begin_row(const std::string& name, DirIdentity id) override {
        grid_.SetCell(0, ++cursor_, name);
        id_ = id;
    }
    void end_row(const RowSums& sums, bool parent) override {
        RowInfo info =
            counted_row(parent ? RowKind::Parent : RowKind::Subdirectory, sums.files, sums.bytes, sums.saturated);
        info.set_problems(sums.problems);
        const DirIdentity& id = parent ? root_ : sums.id.inode ? sums.id : id_;
        info.set_dev(id.dev);
        info.ino = id.inode;
        info.other_file_system = sums.other_file_system && !parent;
        write_row(grid_, cursor_, std::move(info));
    }

private:
    ResultGrid& grid_;
    int& cursor_;
    DirIdentity root_;
    DirIdentity id_;
};

// Empties the data rows and writes the titles, and totals not known yet: not
// the last rows' totals, nor their problems, while new ones are written.
void clear_rows(ResultGrid& grid) {
    const int old_rows = grid.RowCount();
    for (int row = kFirstDataRow; row < old_rows; ++row) {
        for (int col = 0; col < ResultGrid::ColCount; ++col) grid.SetCell(col, row, "");
        grid.set_row_info(row, RowInfo{});
    }
    write_column_titles(grid);
    write_row(grid, kTotalsRow, totals_row(-1, -1));
}

}  // namespace

void write_column_titles(ResultGrid& grid) {
    grid.SetCell(0, kTitleRow, kNameTitle);
    grid.SetCell(1, kTitleRow, kSizeTitle);
    grid.SetCell(2, kTitleRow, kFileCountTitle);
}

void write_row(ResultGrid& grid, int row, RowInfo info) {
    switch (info.kind) {
    case RowKind::Subdirectory:
    case RowKind::Parent:
        grid.SetCell(1, row, kb_text(info.kb));
        grid.SetCell(2, row, count_text(info.files));
        break;
    case RowKind::Totals:
        grid.SetCell(0, row, kTotalRowName);
        grid.SetCell(1, row, info.kb >= 0 ? kb_text(info.kb) : "??");
        grid.SetCell(2, row, info.files >= 0 ? count_text(info.files) : "??");
        break;
    case RowKind::Aborted:
        for (int col = 0; col < ResultGrid::ColCount; ++col) grid.SetCell(col, row, kAbortedText);
        break;
    case RowKind::None: break;
    }
    grid.set_row_info(row, std::move(info));
}

void run_usage_report(UsageAnalysis& analysis) {
    ResultGrid& grid = analysis.grid_;
    RunHost& host = analysis.host_;
    RunScope scope(analysis.run_depth_, host);

    host.enter_busy();
    host.set_stop_flag(false);
    host.show_progress();

    clear_rows(grid);

    const std::string root = platform::with_trailing_slash(host.root_directory());
    platform::MountBoundary boundary;
    const bool have_boundary = platform::mount_boundary_of(root, boundary);
    const platform::MountBoundary* walk_boundary = have_boundary ? &boundary : nullptr;

    CountContext context;
    context.options = analysis.options_;
    grid.set_counted_size(CountedSize{context.options.disk_usage, context.options.hard_links_once});
    analysis.kept_tree_.reset();
    analysis.largest_files_.reset();
    int cursor = kFirstDataRow - 1;
    GridRows writer(grid, cursor);
    NameOrder name_order;

    // The root stays open for the whole run: every row is opened from it.
    DirRef root_link = make_dir_link(DirRef(), root);
    root_link->fd = platform::open_directory(root);
    if (root_link->fd < 0) {
        RowSums sums;
        if (errno != ENOENT) {
            host.read_problem(root, errno, ProblemKind::Directory);
            sums.problems.add(root, errno);
        }
        writer.begin_row(kParentRowName, {});
        writer.end_row(sums, true);
    } else {
        root_link->fd_users.store(1, std::memory_order_release);
        struct stat root_stat {};
        if (::fstat(root_link->fd, &root_stat) == 0) writer.set_root({root_stat.st_dev, root_stat.st_ino});
        // Fewer threads, and fewer directories held open, under a small
        // limit on descriptors or on the address space.
        // Asked for, the count is fixed; by default the pool may grow while
        // its workers wait, so descriptors are shared out for the most.
        const bool fixed = context.options.threads > 0;
        const ThreadPlan plan =
            fixed ? ThreadPlan{context.options.threads, context.options.threads} : default_thread_plan(root_link->fd);
        // Room for a worker beside the calling thread, even where the plan
        // wants one reader.
        const DescriptorShare share = share_descriptors(fixed ? plan.most : std::max(plan.most, 2));
        const int room = threads_within_address_space(share.threads);
        context.held_descriptors = share.held;
        const CountThreads count_threads = count_threads_for(fixed, plan.start, plan.most, room);
        std::vector<std::shared_ptr<DirOutput>> outputs{std::make_shared<RowTallyOutput>(writer, context)};
        std::shared_ptr<KeptTreeOutput> kept;
        if (context.options.keep_tree) {
            kept = std::make_shared<KeptTreeOutput>(context.options.disk_usage);
            outputs.push_back(kept);
        }
        std::shared_ptr<LargestFilesOutput> largest;
        if (context.options.largest_files > 0) {
            largest =
                std::make_shared<LargestFilesOutput>(context.options.largest_files, context.options.disk_usage, kept);
            outputs.push_back(largest);
        }
        outputs.insert(outputs.end(), analysis.outputs_.begin(), analysis.outputs_.end());
        CountRows rows;
        rows.root = root_link;
        // Asked for by name as the run starts: the order is what the run will
        // most likely be sorted by at its end.
        if (host.current_sort_choice().by_name) rows.name_order = &name_order;
        count_rows(host, rows, walk_boundary, context, count_threads, std::move(outputs));
        // What the workers and the rows counted ahead held is free now; the
        // sort's room, taken next, then adds to the rows alone.
        platform::release_free_memory();
        if (kept) analysis.kept_tree_ = kept->tree();
        if (largest) analysis.largest_files_ = largest->list();
        release_hold(root_link.get());
    }

    if (host.stop_flag()) {
        for (int i = 0; i < 2; ++i) write_row(grid, ++cursor, RowInfo{.kind = RowKind::Aborted});
    }
    grid.SetRowCount(cursor + 1);

    // Summed in search order, so that the first problem named is the first met.
    RowInfo totals = sum_of_rows(grid);
    sort_by_choice(analysis, &name_order);
    write_row(grid, kTotalsRow, std::move(totals));
    scope.finish();
}

void show_kept_rows(UsageAnalysis& analysis, const KeptTree& tree, std::uint32_t dir) {
    ResultGrid& grid = analysis.grid();
    clear_rows(grid);
    // Every link counts in the kept tree.
    grid.set_counted_size(CountedSize{tree.allocated_sizes(), false});
    int cursor = kFirstDataRow - 1;
    GridRows writer(grid, cursor);
    writer.set_root({tree.device(dir), tree.dir(dir).inode});
    for (const KeptRow& row : tree.rows_of(dir)) {
        writer.begin_row(row.parent ? std::string(kParentRowName) : row.name,
                         {tree.device(row.dir), tree.dir(row.dir).inode});
        writer.end_row(row.sums, row.parent);
    }
    grid.SetRowCount(cursor + 1);
    RowInfo totals = sum_of_rows(grid);
    sort_by_choice(analysis);
    write_row(grid, kTotalsRow, std::move(totals));
}

}  // namespace analysis
