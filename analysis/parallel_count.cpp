// The rows of a usage run counted on worker threads. The calling thread (the
// window's) lists the root, hands each subdirectory to the workers as a row
// of its own, and writes the rows in search order as they complete, pumping
// the host about every 15 ms meanwhile. Workers touch no host state but
// read_problem; the stop flag reaches them as an atomic, and the file they
// last counted reaches the host through the calling thread.
//
// Each row's numbers are its own sums, so they do not depend on which
// thread counted what; files with several links are kept apart per row and
// settled in row order when the row is written, as a one-thread run meets
// them.
#include "analysis/parallel_count.h"

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "analysis/dir_listing.h"
#include "analysis/grid_texts.h"
#include "analysis/root_lister.h"
#include "analysis/text_util.h"
#include "platform/machine.h"

namespace analysis {

namespace {

ThreadStarter thread_starter = nullptr;

std::thread start_thread(std::function<void()> body) {
    if (thread_starter) return thread_starter(std::move(body));
    return std::thread(std::move(body));
}

using Clock = std::chrono::steady_clock;
constexpr auto kPumpEvery = std::chrono::milliseconds(15);
constexpr std::size_t kRowsAhead = 1024;  // rows listed but not yet written
constexpr int kEntriesPerTurn = 256;      // root entries listed between two looks at the clock
constexpr std::size_t kPushBatch = 32;    // subdirectories handed over at once
// A folder's lister examines this many entries itself; past them it hands
// its files out to the other workers in chunks, so that one huge folder is
// not one thread's statx after statx.
constexpr std::int64_t kSplitAfter = 2048;
constexpr std::size_t kChunkNames = 512;
constexpr double kGrowLook = 0.05;  // seconds between two looks at how busy the workers are
constexpr int kMostWaits = 200;     // tries of a directory short of descriptors, 1 ms apart

// Directories of one row already counted, by identity, in shards so that
// workers rarely wait for each other. Per row, as the one-thread walk has
// it: identities repeat across rows on some file systems (/proc).
class ProcessedSet {
public:
    bool insert(const DirIdentity& id) {
        Shard& s = shards_[DirIdentityHash()(id) % shards_.size()];
        std::lock_guard<std::mutex> hold(s.lock);
        return s.ids.insert(id).second;
    }
    bool contains(const DirIdentity& id) {
        Shard& s = shards_[DirIdentityHash()(id) % shards_.size()];
        std::lock_guard<std::mutex> hold(s.lock);
        return s.ids.contains(id);
    }

private:
    struct Shard {
        std::mutex lock;
        std::unordered_set<DirIdentity, DirIdentityHash> ids;
    };
    std::array<Shard, 16> shards_;
};

struct RowWork {
    std::string name;
    DirIdentity id;
    bool parent = false;
    bool first_entry = false;            // the root search's first entry, handled even after a stop
    std::atomic<std::int64_t> tasks{0};  // directories of the row waiting or being listed

    std::mutex lock;  // guards the tally
    RowTally tally;

    ProcessedSet processed;
};

// Files of one folder to be examined by whichever worker takes them; holds
// the folder's descriptor open until then.
struct NameChunk {
    NameChunk(const DirRef& folder, std::atomic<int>& out) : dir(folder), chunks_out(out) {
        dir->holds.fetch_add(1, std::memory_order_relaxed);
        chunks_out.fetch_add(1, std::memory_order_relaxed);
    }
    ~NameChunk() {
        chunks_out.fetch_sub(1, std::memory_order_relaxed);
        release_hold(dir.get());
    }
    NameChunk(const NameChunk&) = delete;
    NameChunk& operator=(const NameChunk&) = delete;

    DirRef dir;
    std::atomic<int>& chunks_out;
    std::vector<std::string> names;
    std::vector<unsigned char> types;  // their d_type
};

struct Task {
    PendingDir dir;
    RowWork* row = nullptr;
    std::unique_ptr<NameChunk> chunk;  // set: these files of a folder, not a folder
};

// A worker's running totals, written by it alone, read at the pump; a cache
// line each, so that counting never contends.
struct alignas(64) WorkerCount {
    std::atomic<std::int64_t> files{0};
    std::atomic<std::int64_t> bytes{0};
    std::atomic<int> tid{0};  // the worker's thread id, once it runs
};

class Pool {
public:
    // `threads` now, up to `most` later (grow).
    Pool(RunHost& host, const DirRef& root, WalkSettings subtree, WalkSettings own, int threads, int most, int held)
        : host_(host), root_(root), subtree_(std::move(subtree)), own_(std::move(own)), budget_(held) {
        subtree_.budget = &budget_;
        most_ = std::max(threads, most);
        counts_ = std::make_unique<WorkerCount[]>(static_cast<std::size_t>(std::max(most_, 0)));
        most_chunks_ = 2 * std::max(threads, 1);
        workers_.reserve(most_);
        grow(threads);
    }
    int workers() const { return static_cast<int>(workers_.size()); }
    int most_workers() const { return most_; }

    // Starts up to `more` workers, within the most. Short of memory or of
    // processes, a thread may not start: the run goes on with those that did.
    void grow(int more) {
        for (int n = 0; n < more && workers() < most_; ++n) {
            const int i = workers();
            try {
                workers_.push_back(start_thread([this, i] { work_or_fail(counts_[i]); }));
            } catch (const std::system_error&) {
                most_ = workers();
                break;
            }
        }
    }

    // Workers sleeping on the storage right now.
    int waiting_on_device() const {
        int n = 0;
        for (int i = 0; i < workers(); ++i)
            if (const int tid = counts_[i].tid.load(std::memory_order_relaxed);
                tid && platform::thread_waits_on_device(tid))
                ++n;
        return n;
    }

    // True when directories wait for a worker.
    bool work_waiting() {
        std::lock_guard<std::mutex> hold(queue_lock_);
        return !queue_.empty();
    }
    ~Pool() {  // also when the host's pump threw: no worker outlives the run
        stop();
        join();
    }

    // Rows' first directories; rows are taken in the order given, after the
    // directories already waiting.
    void add_rows(std::vector<Task>& rows) {
        if (rows.empty()) return;
        {
            std::lock_guard<std::mutex> hold(queue_lock_);
            for (Task& t : rows) {
                t.row->tasks.store(1, std::memory_order_relaxed);
                queue_.push_front(std::move(t));
            }
        }
        if (rows.size() > 1) queue_cv_.notify_all();
        else queue_cv_.notify_one();
        rows.clear();
    }

    void stop() {
        stop_.store(true, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> hold(queue_lock_);
            finished_ = true;
        }
        queue_cv_.notify_all();
    }
    void join() {
        {
            std::lock_guard<std::mutex> hold(queue_lock_);
            finished_ = true;
        }
        queue_cv_.notify_all();
        for (auto& t : workers_)
            if (t.joinable()) t.join();
        queue_.clear();  // what a stop left waiting lets go of its descriptors here
    }

    // Waits until `row` is complete or `until` has come.
    bool wait_row(RowWork& row, Clock::time_point until) {
        std::unique_lock<std::mutex> hold(done_lock_);
        awaited_ = &row;
        const bool done = done_cv_.wait_until(hold, until, [&] {
            return row.tasks.load(std::memory_order_acquire) == 0 || failed();
        });
        awaited_ = nullptr;
        return done;
    }

    // Every file counted so far, from the workers' own counters.
    void totals(std::int64_t& files, std::int64_t& bytes) const {
        files = bytes = 0;
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            files += counts_[i].files.load(std::memory_order_relaxed);
            bytes = saturating_add(bytes, counts_[i].bytes.load(std::memory_order_relaxed));
        }
    }

    bool failed() const { return failed_.load(std::memory_order_acquire); }
    // After join: what ended a worker, thrown again on the calling thread.
    void rethrow_failure() {
        if (failure_) std::rethrow_exception(failure_);
    }

    // The file a worker last noted, as dir + name; false when none is new.
    bool take_note(std::string& dir, std::string& name) {
        std::lock_guard<std::mutex> hold(note_lock_);
        if (!note_dir_) return false;
        dir = dir_path(note_dir_.get());
        name = note_name_;
        note_dir_ = DirRef();
        want_note_.store(true, std::memory_order_relaxed);
        return true;
    }

private:
    class Sink {
    public:
        Sink(Pool& pool, RowWork& row, WorkerCount& count) : pool_(pool), row_(row), count_(count) {}
        ~Sink() {
            try {
                hand_chunk();
                push();
                std::lock_guard<std::mutex> hold(row_.lock);
                row_.tally.add(std::move(part_));
            } catch (...) {  // short of memory: the row cannot be whole
                pool_.fail(std::current_exception());
            }
        }
        bool stopped() const { return pool_.stop_.load(std::memory_order_relaxed); }
        void file(const DirRef& dir, std::string_view name, const platform::EntryFacts& facts) {
            part_.file(facts, pool_.subtree_.options.hard_links_once);
            // Only this worker writes its counters: no read-modify-write.
            count_.files.store(count_.files.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            count_.bytes.store(saturating_add(count_.bytes.load(std::memory_order_relaxed), facts.size),
                               std::memory_order_relaxed);
            if (pool_.want_note_.load(std::memory_order_relaxed) && pool_.want_note_.exchange(false)) {
                std::lock_guard<std::mutex> hold(pool_.note_lock_);
                pool_.note_dir_ = dir;
                pool_.note_name_.assign(name);
            }
        }
        void subdir(PendingDir&& pending, bool /*depth_first: the queue is taken from its back*/) {
            row_.tasks.fetch_add(1, std::memory_order_relaxed);
            batch_.push_back(Task{std::move(pending), &row_, nullptr});
            if (batch_.size() >= kPushBatch) push();
        }
        void problem(const DirRef& dir, std::string_view name, int error) {
            pool_.problem(row_, dir_path(dir.get()).append(name), error,
                          name.empty() ? ProblemKind::Directory : ProblemKind::Entry);
        }

        // Past the first entries of a large folder, its files go out in
        // chunks while few chunks wait: memory stays bounded, and the lister
        // goes on by itself when the others are busy.
        bool hand_out(const DirRef& dir, const platform::DirSearch& search) {
            if (++entries_ <= kSplitAfter) return false;
            const unsigned char type = search.type();
            if (type == DT_DIR || type == DT_UNKNOWN) return false;
            if (!chunk_) {
                if (pool_.chunks_out_.load(std::memory_order_relaxed) >= pool_.most_chunks_) return false;
                chunk_ = std::make_unique<NameChunk>(dir, pool_.chunks_out_);
            }
            chunk_->names.emplace_back(search.name());
            chunk_->types.push_back(type);
            if (chunk_->names.size() >= kChunkNames) hand_chunk();
            return true;
        }

        // The last subdirectory found is listed next by the same thread,
        // without a trip through the queue: a chain stays on one thread.
        void keep_one(Task& next) {
            if (batch_.empty() || batch_.back().chunk) return;
            next = std::move(batch_.back());
            batch_.pop_back();
        }

    private:
        void hand_chunk() {
            if (!chunk_) return;
            row_.tasks.fetch_add(1, std::memory_order_relaxed);
            batch_.push_back(Task{PendingDir(), &row_, std::move(chunk_)});
            push();
        }
        void push() {
            if (batch_.empty()) return;
            {
                std::lock_guard<std::mutex> hold(pool_.queue_lock_);
                for (Task& t : batch_) pool_.queue_.push_back(std::move(t));
            }
            if (batch_.size() > 1) pool_.queue_cv_.notify_all();
            else pool_.queue_cv_.notify_one();
            batch_.clear();
        }
        Pool& pool_;
        RowWork& row_;
        WorkerCount& count_;
        std::int64_t entries_ = 0;  // of the folder listed
        std::unique_ptr<NameChunk> chunk_;
        RowTally part_;  // this listing's, added to the row's at its end
        std::vector<Task> batch_;
    };

    // A worker short of memory ends the run: its directory cannot be
    // counted, and the calling thread passes the failure on once every
    // worker has ended.
    void work_or_fail(WorkerCount& counted) {
        counted.tid.store(static_cast<int>(gettid()), std::memory_order_relaxed);
        try {
            work(counted);
        } catch (...) {
            fail(std::current_exception());
        }
    }
    void fail(std::exception_ptr failure) {
        {
            std::lock_guard<std::mutex> hold(done_lock_);
            if (!failure_) failure_ = std::move(failure);
            failed_.store(true, std::memory_order_release);
            done_cv_.notify_all();
        }
        stop();
    }

    void work(WorkerCount& counted) {
        platform::DirSearch search;
        Task task;
        for (;;) {
            if (!task.row) {
                std::unique_lock<std::mutex> hold(queue_lock_);
                queue_cv_.wait(hold, [&] { return !queue_.empty() || finished_; });
                if (stop_.load(std::memory_order_relaxed) || queue_.empty()) return;
                task = std::move(queue_.back());
                queue_.pop_back();
            }
            RowWork& row = *task.row;
            Task next;  // a subdirectory the listing keeps for this thread
            if (!stop_.load(std::memory_order_relaxed)) count(task, search, next, counted);
            task = std::move(next);
            if (row.tasks.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                // Only the row the calling thread waits for wakes it.
                std::lock_guard<std::mutex> hold(done_lock_);
                if (awaited_ == &row) done_cv_.notify_one();
            }
        }
    }

    void problem(RowWork& row, std::string path, int error, ProblemKind kind) {
        host_.read_problem(path, error, kind);
        std::lock_guard<std::mutex> hold(row.lock);
        row.tally.problem(std::move(path), error);
    }

    // A chunk of a folder's files, examined from the folder's descriptor.
    void examine(NameChunk& chunk, RowWork& row, WorkerCount& counted) {
        Sink sink(*this, row, counted);
        for (std::size_t i = 0; i < chunk.names.size() && !sink.stopped(); ++i) {
            const std::string& name = chunk.names[i];
            platform::EntryFacts facts;
            switch (platform::classify_entry(chunk.dir->fd, name.c_str(), chunk.types[i], subtree_.boundary,
                                             subtree_.wanted, facts)) {
            case platform::EntryKind::File:
                if (facts.error) sink.problem(chunk.dir, name, facts.error);
                sink.file(chunk.dir, name, facts);
                break;
            case platform::EntryKind::Directory:  // a file swapped for a folder since the listing
                sink.subdir(PendingDir(chunk.dir, name, DirIdentity{facts.dev, facts.inode}, false), false);
                break;
            case platform::EntryKind::OtherMount:
            case platform::EntryKind::Vanished: break;
            }
        }
    }

    void count(Task& task, platform::DirSearch& search, Task& next, WorkerCount& counted) {
        RowWork& row = *task.row;
        if (task.chunk) {
            examine(*task.chunk, row, counted);
            task.chunk.reset();
            return;
        }
        if (row.parent) {
            Sink sink(*this, row, counted);
            list_own_files(search, root_, own_, sink);
            return;
        }
        PendingDir& dir = task.dir;
        if (dir.id().inode && row.processed.contains(dir.id())) return;
        DirIdentity id;
        DirRef link = open_pending(dir, id, subtree_.boundary);
        if (!link) {
            const int error = errno;
            if (out_of_descriptors(error) && dir.waits() < kMostWaits) {
                // Waits at the far end of the queue, no longer holding its
                // parent's descriptor, until others have let theirs go.
                dir.add_wait();
                row.tasks.fetch_add(1, std::memory_order_relaxed);
                {
                    std::lock_guard<std::mutex> hold(queue_lock_);
                    queue_.push_front(std::move(task));
                }
                queue_cv_.notify_one();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return;
            }
            if (!vanished_error(error)) problem(row, dir.path(), error, ProblemKind::Directory);
            return;
        }
        if (row.processed.insert(id)) {
            Sink sink(*this, row, counted);
            list_directory(search, link, subtree_, sink);
            sink.keep_one(next);
            // Opened next by this thread: from this descriptor, past the budget
            // (a worker has room for two of its own).
            if (next.row) next.dir.hold_parent();
        }
        release_hold(link.get());
    }

    RunHost& host_;
    DirRef root_;
    WalkSettings subtree_;
    WalkSettings own_;
    FdBudget budget_;
    std::atomic<bool> stop_{false};

    std::mutex queue_lock_;
    std::condition_variable queue_cv_;
    std::deque<Task> queue_;  // rows enter at the front; their directories leave from the back
    bool finished_ = false;

    std::mutex done_lock_;
    std::condition_variable done_cv_;
    const RowWork* awaited_ = nullptr;  // guarded by done_lock_
    std::exception_ptr failure_;        // guarded by done_lock_
    std::atomic<bool> failed_{false};

    std::atomic<bool> want_note_{true};
    std::mutex note_lock_;
    DirRef note_dir_;
    std::string note_name_;

    std::atomic<int> chunks_out_{0};  // made and not yet examined
    int most_chunks_ = 2;
    int most_ = 0;                           // workers the pool may grow to
    std::unique_ptr<WorkerCount[]> counts_;  // one per worker
    std::vector<std::thread> workers_;       // last: started after everything they use
};

// The root's search, read a little at a time by the calling thread: each
// subdirectory becomes a row for the workers.
class RowLister {
public:
    RowLister(const DirRef& root, const platform::MountBoundary* boundary, const CountOptions& options)
        : root_(root), lister_(root, boundary, options) {}
    bool done() const { return lister_.done(); }
    std::int64_t entries() const { return lister_.entries(); }

    // Lists up to `limit` entries, or until `deadline` (a cold disk may take
    // milliseconds an entry); new rows go to `rows` and `pool`.
    void list(int limit, Clock::time_point deadline, bool stopped, std::deque<std::unique_ptr<RowWork>>& rows,
              Pool& pool) {
        for (int n = 0; n < limit && !lister_.done(); ++n) {
            if (n % 8 == 7 && Clock::now() >= deadline) break;
            const RootLister::Step step = lister_.next(stopped, found_);
            if (step != RootLister::Step::Row) continue;
            auto row = std::make_unique<RowWork>();
            row->name = found_.name;
            row->first_entry = found_.first_entry;
            row->id = found_.id;
            // A mount point below the root gets its row; it counts nothing.
            if (found_.directory)
                batch_.push_back(Task{PendingDir(root_, row->name, found_.id, true), row.get(), nullptr});
            rows.push_back(std::move(row));
        }
        pool.add_rows(batch_);
    }

private:
    DirRef root_;
    RootLister lister_;
    RootRow found_;
    std::vector<Task> batch_;
};

class ParallelRun {
public:
    ParallelRun(RunHost& host, const DirRef& root, const platform::MountBoundary* boundary, CountContext& context,
                int threads, RowWriter& writer)
        : host_(host),
          context_(context),
          writer_(writer),
          pool_(host, root, settings_for(context, boundary, true, nullptr),
                settings_for(context, nullptr, false, nullptr), threads, context.grow_threads_to,
                held_descriptors(context)),
          lister_(root, boundary, context.options),
          cores_(platform::usable_cores()) {}

    // False, with nothing written, when no worker could be started.
    bool run() {
        if (pool_.workers() == 0) return false;
        next_pump_ = Clock::now() + kPumpEvery;
        RowWork& parent = parent_;
        parent.name = kParentRowName;
        parent.parent = true;
        writer_.begin_row(parent.name, {});
        if (!host_.stop_flag()) {
            std::vector<Task> first;
            first.push_back(Task{PendingDir(), &parent, nullptr});
            pool_.add_rows(first);
        }
        wait_for(parent);
        write(parent);

        while (true) {
            if (rows_.empty()) {
                // After a stop only the search's first entry is still handled.
                if (lister_.done() || (host_.stop_flag() && lister_.entries() > 0)) break;
                lister_.list(host_.stop_flag() ? 1 : kEntriesPerTurn, next_pump_, host_.stop_flag(), rows_, pool_);
                pump_when_due();
                continue;
            }
            RowWork& row = *rows_.front();
            if (host_.stop_flag() && !row.first_entry) break;
            writer_.begin_row(row.name, row.id);
            if (host_.stop_flag()) {  // a one-thread run, stopped, counts it as nothing
                // Workers may still be listing it: none is left once joined,
                // so the row can go.
                pool_.stop();
                pool_.join();
                writer_.end_row(RowSums{}, false);
            } else {
                wait_for(row);
                write(row);
            }
            pass_note();
            host_.pump();
            rows_.pop_front();
        }
        pool_.stop();
        pool_.join();
        pass_note();  // the label names a file counted, however short the run
        return true;
    }

private:
    // Until the row is complete: list more of the root while rows may be
    // counted ahead, pump about every 15 ms, and pass a stop on. After a
    // stop the workers are joined, so the row's sums are final.
    void wait_for(RowWork& row) {
        while (row.tasks.load(std::memory_order_acquire) != 0) {
            if (pool_.failed()) {
                pool_.stop();
                pool_.join();
                pool_.rethrow_failure();
            }
            if (host_.stop_flag()) {
                pool_.stop();
                pool_.join();
                return;
            }
            if (!lister_.done() && rows_.size() < kRowsAhead)
                lister_.list(kEntriesPerTurn, next_pump_, false, rows_, pool_);
            else pool_.wait_row(row, next_pump_);
            pump_when_due();
        }
    }

    // While the workers mostly wait on the storage (the process's CPU time
    // well below the cores they could keep busy, and a quarter of them
    // asleep in the kernel for the device) and directories wait for them,
    // the pool doubles, up to its most. Warm, they are busy, and more
    // threads than cores would only cost; cores taken by other programs
    // leave the workers runnable, not asleep, so they grow nothing either.
    void grow_while_waiting() {
        if (pool_.workers() >= pool_.most_workers()) return;
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        const double cpu = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
        const Clock::time_point now = Clock::now();
        if (sampled_at_ == Clock::time_point{}) {
            sampled_at_ = now;
            sampled_cpu_ = cpu;
            return;
        }
        const double wall = std::chrono::duration<double>(now - sampled_at_).count();
        if (wall < kGrowLook) return;
        const double busy = (cpu - sampled_cpu_) / wall;  // cores kept busy
        sampled_at_ = now;
        sampled_cpu_ = cpu;
        if (busy < 0.5 * std::min(pool_.workers(), cores_) && pool_.work_waiting() &&
            4 * pool_.waiting_on_device() >= pool_.workers())
            pool_.grow(pool_.workers());
    }

    void pump_when_due() {
        if (Clock::now() < next_pump_) return;
        grow_while_waiting();
        pass_note();
        host_.pump();
        next_pump_ = Clock::now() + kPumpEvery;
    }

    // The file a worker noted last, to the host; the workers offer a new one
    // once it has been taken.
    void pass_note() {
        if (!host_.note_wanted()) return;
        if (pool_.take_note(note_dir_, note_name_)) host_.note_file(note_dir_, note_name_, 0);
        std::int64_t files = 0, bytes = 0;
        pool_.totals(files, bytes);
        host_.note_totals(files, bytes);
    }

    // Files with several links count in the first row, in search order,
    // that meets them.
    void write(RowWork& row) {
        RowSums sums;
        {
            std::lock_guard<std::mutex> hold(row.lock);
            sums = row.tally.settle(context_.links_seen);
        }
        writer_.end_row(sums, row.parent);
    }

    RunHost& host_;
    CountContext& context_;
    RowWriter& writer_;
    RowWork parent_;  // the rows before the pool, which must end first
    std::deque<std::unique_ptr<RowWork>> rows_;
    Pool pool_;
    RowLister lister_;
    Clock::time_point next_pump_;
    std::string note_dir_, note_name_;
    const int cores_;
    Clock::time_point sampled_at_{};
    double sampled_cpu_ = 0;
};

}  // namespace

void set_thread_starter(ThreadStarter starter) { thread_starter = starter; }

bool count_rows_in_parallel(RunHost& host, const DirRef& root, const platform::MountBoundary* boundary,
                            CountContext& context, int threads, RowWriter& writer) {
    ParallelRun run(host, root, boundary, context, threads, writer);
    return run.run();
}

}  // namespace analysis
