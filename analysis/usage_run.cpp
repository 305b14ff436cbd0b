// Run_Usage_Report: fills the result grid for the host's root directory.
#include <cerrno>

#include "text_util.h"
#include "tree_walk.h"
#include "usage_analysis.h"

namespace {

// Whatever ends the run, the window must come out of its busy state and the
// analysis must know the run is over.
class RunScope {
public:
    explicit RunScope(int& depth, RunHost& host) : depth_(depth), host_(host) { ++depth_; }
    ~RunScope() {
        --depth_;
        if (!finished_) host_.LeaveBusy();
    }
    void finish() {
        finished_ = true;
        host_.LeaveBusy();
    }

private:
    int& depth_;
    RunHost& host_;
    bool finished_ = false;
};

// Rows written in order from row 2 on, adding up the totals.
class GridRows : public RowWriter {
public:
    GridRows(ResultGrid& grid, int& cursor, std::int64_t& total_kb, std::int64_t& total_files)
        : grid_(grid), cursor_(cursor), total_kb_(total_kb), total_files_(total_files) {}
    void BeginRow(const std::string& name) override { grid_.SetCell(0, ++cursor_, name); }
    void EndRow(std::int64_t files, std::int64_t bytes, bool parent) override {
        const std::int64_t kb = bytes / 1024;
        grid_.SetCell(1, cursor_, Kb_Text(kb));
        grid_.SetCell(2, cursor_, Count_Text(files));
        grid_.SetRowInfo(cursor_, RowInfo{bytes, parent});
        total_kb_ = Saturating_Add(total_kb_, kb);
        total_files_ = Saturating_Add(total_files_, files);
    }

private:
    ResultGrid& grid_;
    int& cursor_;
    std::int64_t& total_kb_;
    std::int64_t& total_files_;
};

// The parent row, then a row per subdirectory as the root's search yields
// them, each counted here with the pump per file.
void one_thread_rows(RunHost& host, const DirRef& root, const platform::MountBoundary* boundary,
                     CountContext& context, RowWriter& writer) {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    writer.BeginRow(kParentRowName);
    Count_Own_Files(host, root, files, bytes, context);
    writer.EndRow(files, bytes, true);

    platform::DirSearch search;
    if (!search.StartAt(root->fd, ".")) return;
    for (bool first = true; search.Next(); first = false) {
        if (!first && host.StopFlag()) break;
        platform::EntryFacts facts;
        const auto kind = search.Classify(boundary, platform::EntryWanted{}, facts);
        // A mount point below the root is still a directory: it gets its
        // row, and the count, which never leaves the root's mount, gives 0.
        if (kind != platform::EntryKind::Directory && kind != platform::EntryKind::OtherMount) continue;
        if (Is_Excluded(context.options, search.Name())) continue;
        const std::string name(search.Name());
        writer.BeginRow(name);
        files = bytes = 0;
        if (kind == platform::EntryKind::Directory) {
            root->holds.fetch_add(1, std::memory_order_relaxed);
            Count_Subdirectory(host, PendingDir(root, name, DirIdentity{facts.dev, facts.inode}, true), files,
                               bytes, boundary, context);
        }
        writer.EndRow(files, bytes, false);
        host.Pump();
    }
}

}  // namespace

void Run_Usage_Report(UsageAnalysis& analysis) {
    ResultGrid& grid = analysis.grid_;
    RunHost& host = analysis.host_;
    RunScope scope(analysis.run_depth_, host);

    host.EnterBusy();
    host.SetStopFlag(false);
    std::int64_t total_kb = 0;
    std::int64_t total_files = 0;
    host.ShowProgress();

    const int old_rows = grid.RowCount();
    for (int row = ResultGrid::FixedRows; row < old_rows; ++row) {
        for (int col = 0; col < ResultGrid::ColCount; ++col) grid.SetCell(col, row, "");
        grid.SetRowInfo(row, RowInfo{});
    }
    grid.SetCell(0, 0, "Sub-Dir");
    grid.SetCell(1, 0, "Space Used (KB)");
    grid.SetCell(2, 0, "Num of Files");
    grid.SetCell(0, 1, "Total of all Dirs");
    grid.SetCell(1, 1, "??");
    grid.SetCell(2, 1, "??");

    std::string root = host.RootDirectory();
    if (root.empty() || root.back() != '/') root += '/';
    platform::MountBoundary boundary;
    const bool have_boundary = platform::Mount_Boundary_Of(root, boundary);
    const platform::MountBoundary* walk_boundary = have_boundary ? &boundary : nullptr;

    CountContext context;
    context.options = host.Options();
    int cursor = ResultGrid::FixedRows - 1;
    GridRows writer(grid, cursor, total_kb, total_files);

    // The root stays open for the whole run: every row is opened from it.
    DirRef root_link = Make_Dir_Link(DirRef(), root);
    root_link->fd = platform::Open_Directory(root);
    if (root_link->fd < 0) {
        if (errno != ENOENT) host.ReadProblem(root, errno);
        writer.BeginRow(kParentRowName);
        writer.EndRow(0, 0, true);
    } else {
        root_link->holds.store(1, std::memory_order_release);
        const int threads = context.options.threads > 0 ? context.options.threads : Default_Thread_Count(walk_boundary);
        if (threads > 1) Count_Rows_In_Parallel(host, root_link, walk_boundary, context, threads, writer);
        else one_thread_rows(host, root_link, walk_boundary, context, writer);
        Release_Hold(root_link.get());
    }

    if (host.StopFlag()) {
        for (int i = 0; i < 2; ++i) {
            ++cursor;
            for (int col = 0; col < ResultGrid::ColCount; ++col) grid.SetCell(col, cursor, kAbortedText);
        }
    }
    grid.SetRowCount(cursor + 1);

    Sort_By_Choice(analysis);

    grid.SetCell(1, 1, Kb_Text(total_kb));
    grid.SetCell(2, 1, Count_Text(total_files));
    scope.finish();
}
