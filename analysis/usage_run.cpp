// Run_Usage_Report: fills the result grid for the host's root directory.
#include "text_util.h"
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
    for (int row = ResultGrid::FixedRows; row < old_rows; ++row)
    {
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

    auto write_counts = [&](int row, std::int64_t files, std::int64_t kb, bool parent) {
        grid.SetCell(1, row, Kb_Text(kb));
        grid.SetCell(2, row, Count_Text(files));
        grid.SetRowInfo(row, RowInfo{context.bytes, parent});
        total_kb = Saturating_Add(total_kb, kb);
        total_files = Saturating_Add(total_files, files);
    };

    int cursor = ResultGrid::FixedRows;
    std::int64_t files = 0;
    std::int64_t kb = 0;
    grid.SetCell(0, cursor, kParentRowName);
    Count_Dir_Tree(host, root, files, kb, false, walk_boundary, &context);
    write_counts(cursor, files, kb, true);

    platform::DirSearch search;
    if (search.Start(root)) {
        for (bool first = true; search.Next(); first = false) {
            if (!first && host.StopFlag()) break;
            std::int64_t ignored = 0;
            const auto kind = search.Classify(walk_boundary, false, ignored);
            // A mount point below the root is still a directory: it gets its
            // row, and the count, which never leaves the root's mount, gives 0.
            if (kind != platform::EntryKind::Directory && kind != platform::EntryKind::OtherMount)
                continue;
            if (Is_Excluded(context.options, search.Name())) continue;
            const std::string name(search.Name());
            ++cursor;
            grid.SetCell(0, cursor, name);
            Count_Dir_Tree(host, root + name + '/', files, kb, true, walk_boundary, &context);
            write_counts(cursor, files, kb, false);
            host.Pump();
        }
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
