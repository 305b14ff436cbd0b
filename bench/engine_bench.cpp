// make bench: what the count's outputs cost. The 300k tree counted in this
// process with the rows' tally alone, with the kept tree beside it, and
// with an output that asks for every entry (and does nothing with it), on
// the calling thread alone and on 32 workers; runs alternated, medians and
// ratios printed. Then the kept tree's memory on 400,000 directories.
//   engine_bench [RUNS [TREE]]   (TREE: another copy of the 300k tree, on tmpfs say)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/kept_tree.h"
#include "analysis/parallel_count.h"
#include "analysis/row_output.h"
#include "bench/bench_tree.h"
#include "platform/dir_search.h"

using namespace analysis;

namespace {

class QuietHost : public RunHost {
public:
    bool stop_flag() const override { return false; }
    void set_stop_flag(bool) override {}
    void pump() override {}
    void note_file(std::string_view, std::string_view, std::int64_t) override {}
    bool note_wanted() override { return false; }
    std::string root_directory() override { return {}; }
    SortChoice current_sort_choice() const override { return {}; }
};

class NoRows : public RowWriter {
public:
    void begin_row(const std::string&, DirIdentity) override {}
    void end_row(const RowSums&, bool) override {}
};

class EveryEntry : public DirOutput {
public:
    bool wants_entries() const override { return true; }
    class Worker : public WorkerOutput {
    public:
        void directory(const DirEvent&) override {}
        void entry(const EntryEvent& e) override { seen += e.bytes & 1; }
        std::int64_t seen = 0;
    };
    std::unique_ptr<WorkerOutput> begin_worker() override { return std::make_unique<Worker>(); }
};

enum class Extra { None, KeptTree, Entries };

double count_once(const std::string& root, int workers, Extra extra, std::size_t* kept_bytes = nullptr) {
    QuietHost host;
    CountContext context;
    const DescriptorShare share = share_descriptors(std::max(workers, 1));
    context.held_descriptors = share.held;
    platform::MountBoundary boundary;
    platform::mount_boundary_of(root, boundary);
    NoRows rows_out;
    std::vector<std::shared_ptr<DirOutput>> outputs{std::make_shared<RowTallyOutput>(rows_out, context)};
    std::shared_ptr<KeptTreeOutput> kept;
    if (extra == Extra::KeptTree) outputs.push_back(kept = std::make_shared<KeptTreeOutput>(false));
    if (extra == Extra::Entries) outputs.push_back(std::make_shared<EveryEntry>());
    const auto start = std::chrono::steady_clock::now();
    CountRows rows;
    rows.root = make_dir_link(DirRef(), root);
    rows.root->fd = platform::open_directory(root);
    rows.root->fd_users.store(1);
    count_rows(host, rows, &boundary, context, CountThreads{workers, workers}, std::move(outputs));
    release_hold(rows.root.get());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (kept && kept_bytes) *kept_bytes = kept->tree()->memory_bytes();
    return seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    const std::string tree = argc > 2 ? std::string(argv[2]) : ensure_bench_tree();
    for (const int workers : {0, 32}) {
        const Extra extras[] = {Extra::None, Extra::KeptTree, Extra::Entries};
        std::vector<double> t[3];
        count_once(tree, workers, Extra::None);  // warms the cache
        for (int round = 0; round < runs; ++round)
            for (int k = 0; k < 3; ++k) {
                const int i = (k + round) % 3;
                t[i].push_back(count_once(tree, workers, extras[i]));
            }
        const double base = median(t[0]);
        std::printf("300k tree, %s: rows %.3f s, + kept tree %.3f s (%.3fx), + every entry %.3f s (%.3fx)\n",
                    workers ? "32 workers" : "the calling thread alone", base, median(t[1]), median(t[1]) / base,
                    median(t[2]), median(t[2]) / base);
        std::fflush(stdout);
    }
    std::size_t bytes = 0;
    count_once(ensure_very_wide_tree(), 32, Extra::KeptTree, &bytes);
    std::printf("kept tree of 400,000 directories: %.1f MiB\n", bytes / 1048576.0);
}
