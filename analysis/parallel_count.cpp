// The count's one walk. The calling thread (the window's) lists the root
// and turns each subdirectory into a row. With worker threads it hands the
// rows to them and writes the rows in search order as they complete,
// pumping the host about every 15 ms meanwhile; with none it takes one task
// at a time itself, breadth first, and pumps per file. On a plain local
// tree it counts by itself, depth first, until there is work for a second
// thread, and only then starts the workers. Workers touch no
// host state but read_problem (through a relay the run closes as it ends);
// the stop flag reaches them as an atomic, and the file they last counted
// reaches the host through the calling thread.
//
// Every directory, once its listing (and the chunks of a large one) is
// done, goes to the outputs; the rows' tally is one of them, so each row's
// numbers are its own sums whichever thread counted what.
//
// Everything a worker can touch is owned by the pool, which each worker
// keeps alive: a worker stuck in a file-system call at a stop is left
// behind, and what it finds later is dropped.
#include "analysis/parallel_count.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "analysis/dir_listing.h"
#include "analysis/grid_texts.h"
#include "analysis/large_folder.h"
#include "analysis/work_queue.h"
#include "analysis/progress_notes.h"
#include "analysis/result_sort.h"
#include "analysis/growth_policy.h"
#include "analysis/root_lister.h"
#include "analysis/text_util.h"
#include "platform/machine.h"

namespace analysis {

namespace {

ThreadStarter thread_starter = nullptr;
std::size_t rows_ahead_set = 0, rows_ahead_of_parent_set = 0;
std::atomic<std::int64_t> slow_listing_set{0};  // nanoseconds; read by the workers

std::thread start_thread(std::function<void()> body) {
    if (thread_starter) return thread_starter(std::move(body));
    return std::thread(std::move(body));
}

using Clock = std::chrono::steady_clock;
constexpr auto kPumpEvery = std::chrono::milliseconds(15);
// Rows listed but not yet written: at least kRowsAhead, and more with more
// workers, up to the cores. The calling thread writes the rows in order and
// may lose its core to them; with too few rows ahead they then wait for it.
// On few cores more would only be more memory to go through.
constexpr std::size_t kRowsAhead = 1024;
constexpr std::size_t kRowsAheadPerWorker = 512;
constexpr std::size_t kMostRowsAhead = 8192;
// ... while the parent row, which waits for the root's whole listing, is
// counted: a wide root's rows go on meanwhile, on the workers it leaves idle.
constexpr std::size_t kRowsAheadOfParent = 12288;
constexpr int kEntriesPerTurn = 256;         // root entries listed between two looks at the clock
constexpr std::size_t kPushBatch = 32;       // subdirectories handed over at once
constexpr std::size_t kWriteTogether = 128;  // rows the calling thread wakes for at once
constexpr std::size_t kMostBundled = 16;     // rows a worker takes from the queue at once
constexpr std::int64_t kFilesPerPump = 64;   // entries the calling thread lists between looks at the clock
constexpr std::int64_t kStartAfter = 256;    // entries of a folder the calling thread lists before workers start
// A folder whose lister takes this long over kSlowLookEvery entries is
// handed out in chunks before its first kSplitAfter.
constexpr std::int64_t kSlowLookEvery = 64;
constexpr auto kSlowListing = std::chrono::milliseconds(4);
constexpr std::int64_t kTurnsPerPump = 4;  // its directories between looks at the clock: a cold one takes ms
// Workers note each file this long after the host last wanted a note.
constexpr auto kNotesKept = std::chrono::milliseconds(120);
// A directory short of descriptors is tried again from the far end of the
// queue, 1 ms later, at most this many times: at every thread count, since
// the host may hold descriptors too.
constexpr int kMostWaits = 200;
// Stopped workers not back by then are stuck in the kernel: left behind.
constexpr auto kLeaveAfter = std::chrono::milliseconds(100);

// A thread's own part of the count: its running totals, written by it alone
// and read at the pump, and its outputs' state. A cache line each, so that
// counting never contends.
struct alignas(64) WorkerSlot {
    std::atomic<std::int64_t> files{0};
    std::atomic<std::int64_t> bytes{0};
    std::atomic<int> tid{0};  // the worker's thread id, once it runs
    std::atomic<bool> ended{false};
    std::vector<std::unique_ptr<WorkerOutput>> outputs;
    platform::DirSearch search;
    std::vector<Task> batch;  // a listing's tasks on their way to the queue, kept for the next
    NoteSlot note;            // a worker's latest file
    DirRef noted_dir;         // the calling thread's progress text, made once per directory
    std::string noted_path;
};

// read_problem for the workers, closed when the run ends: a worker left
// behind finds no host.
class ProblemRelay {
public:
    explicit ProblemRelay(RunHost& host) : host_(&host) {}
    void read_problem(std::string_view path, int error, ProblemKind kind) {
        std::lock_guard<std::mutex> hold(lock_);
        if (host_) host_->read_problem(path, error, kind);
    }
    void close() {
        std::lock_guard<std::mutex> hold(lock_);
        host_ = nullptr;
    }

private:
    std::mutex lock_;
    RunHost* host_;
};

class Pool : public std::enable_shared_from_this<Pool> {
public:
    // `alone`: the calling thread counts by itself, pumping `host` per file.
    Pool(RunHost& host, const DirRef& root, const platform::MountBoundary* boundary, const CountContext& context,
         int most, bool alone, int held, std::vector<std::shared_ptr<DirOutput>> outputs)
        : alone_(alone ? &host : nullptr),
          host_(host),
          relay_(host),
          root_(root),
          outputs_(std::move(outputs)),
          budget_(alone ? held - held / 4 : held),
          spare_(held / 4 + 1),
          queue_(alone ? WorkQueue::Order::BreadthFirst : WorkQueue::Order::DepthFirst) {
        bool plain = false;
        if (boundary) {
            boundary_ = *boundary;
            if (root_) {
                enter_listed_directories(boundary_, root_->fd);
                plain = on_plain_directory_tree(root_->fd);
            }
        }
        subtree_ = settings_for(context, WalkReach::WholeSubtree, boundary ? &boundary_ : nullptr);
        own_ = settings_for(context, WalkReach::OwnFiles);
        bool dir_sizes = false;
        for (const auto& o : outputs_) {
            entries_ = entries_ || o->wants_entries();
            dir_sizes = dir_sizes || o->wants_dir_sizes();
        }
        if (entries_) {
            subtree_.wanted.identity = own_.wanted.identity = true;
            subtree_.wanted.mtime = own_.wanted.mtime = true;
        }
        // The directories' own sizes (an export's) come only from examining
        // them once open.
        subtree_.listed_identity = plain && boundary_.examined_names && !dir_sizes;
        // A directory met twice in a row is one with two names, or two with
        // one identity: neither on a plain tree, where every other mount is
        // refused (bind mounts are told apart by their mount ids).
        unique_dirs_ = plain && boundary_.has_mnt_id;
        // Only where no call waits on a server: a worker stuck in one is
        // left behind at a stop, the calling thread would not be.
        caller_counts_ = !alone && boundary && plain;
        links_once_ = context.options.hard_links_once;
        // Alone, a quarter of what may be held is for listing depth first,
        // and one more: a chain stays linear at any limit. Workers open the
        // directory they list next from its parent, past the budget.
        subtree_.budget = &budget_;
        if (alone) subtree_.spare = &spare_;
        most_ = alone ? 0 : std::max(most, 0);
        caller_at_ = most_;
        slots_ = std::make_unique<WorkerSlot[]>(static_cast<std::size_t>(most_) + 1);
        for (int i = 0; i <= most_; ++i) slots_[i].outputs.resize(outputs_.size());
        begin_outputs(caller_slot());
        if (root_) root_->key = new_key();
    }
    ~Pool() { queue_.clear(); }

    bool alone() const { return alone_ != nullptr; }
    const platform::MountBoundary* walk_boundary() const { return &boundary_; }
    int workers() const { return started_; }
    int most_workers() const { return most_; }
    WorkerSlot& caller_slot() { return slots_[caller_at_]; }
    DirKey new_key() { return next_key_.fetch_add(1, std::memory_order_relaxed); }
    const RunHost* host_alone() const { return alone_; }

    // Starts up to `more` workers, within the most. Short of memory or of
    // processes, a thread may not start: the run goes on with those that did.
    void grow(int more) {
        for (int n = 0; n < more && started_ < most_; ++n) {
            const int i = started_;
            begin_outputs(slots_[i]);
            try {
                threads_.push_back(start_thread([pool = shared_from_this(), i] { pool->work_or_fail(i); }));
            } catch (const std::system_error&) {
                most_ = started_;
                break;
            }
            ++started_;
        }
        most_chunks_.store(2 * std::max(started_, 1), std::memory_order_relaxed);
    }

    // The workers' thread ids (0 for one not yet running).
    std::vector<int> worker_tids() const {
        std::vector<int> tids(static_cast<std::size_t>(started_));
        for (int i = 0; i < started_; ++i) tids[i] = slots_[i].tid.load(std::memory_order_relaxed);
        return tids;
    }

    // Whether workers note their files for the progress label.
    void want_notes(bool on) {
        if (notes_.load(std::memory_order_relaxed) != on) notes_.store(on, std::memory_order_relaxed);
    }

    // True when directories wait for a worker.
    bool work_waiting() { return !queue_.empty(); }

    // Rows' first directories; rows are taken in the order given, after the
    // directories already waiting.
    void add_rows(std::vector<Task>& rows) {
        // Workers start once a second row waits (where the calling thread
        // counts until then, see caller_turn; elsewhere the first), or the
        // root has been listed two turns (one). After the rows are handed over, so that a worker takes the first
        // at once rather than after every thread has started.
        bool start = false;
        if (held_ > 0) {
            const auto first_rows =
                std::count_if(rows.begin(), rows.end(), [](const Task& t) { return !t.row->parent; });
            rows_held_ += first_rows;
            start = caller_counts_ ? rows_held_ > 1 || ++adds_ > 2 : first_rows > 0 || ++adds_ > 1;
        }
        if (rows.empty()) {
            if (start) start_held();
            return;
        }
        for (Task& t : rows) t.row->tasks.store(1, std::memory_order_relaxed);
        // Many rows at once go in bundles, two for each worker at most (those
        // about to start too), so that every worker has some and none waits
        // long on the queue.
        const int workers = started_ + (start ? held_ : 0);
        const std::size_t per =
            alone() ? 1 : std::min(rows.size() / (2 * static_cast<std::size_t>(std::max(workers, 1))), kMostBundled);
        if (per > 1) {
            std::vector<Task> bundles;
            for (std::size_t i = 0; i < rows.size(); i += per) {
                Task b;
                b.bundle = std::make_unique<RowBundle>();
                const std::size_t end = std::min(rows.size(), i + per);
                b.bundle->rows.reserve(end - i);
                for (std::size_t j = i; j < end; ++j) b.bundle->rows.push_back(std::move(rows[j]));
                bundles.push_back(std::move(b));
            }
            rows.swap(bundles);
        }
        // Counting alone the one row is taken at once; workers take rows
        // after the directories already waiting.
        queue_.push(rows, alone() ? WorkQueue::End::Next : WorkQueue::End::Last);
        rows.clear();
        if (start) start_held();
    }

    // Where the calling thread counts, starts the `n` workers once there is
    // work for more than one thread: a chain is listed one directory at a
    // time, which it does as well as a worker, and a process of one thread
    // shares no descriptor table, so each system call on a descriptor costs
    // less. Elsewhere starts one now and the rest once the first rows wait
    // for them: starting a thread takes about 0.1 ms, and each takes a row
    // as it starts instead of every row waiting for the last.
    void grow_soon(int n) {
        if (caller_counts_) {
            held_ = n;
            return;
        }
        grow(1);
        held_ = workers() > 0 ? n - 1 : 0;
    }
    bool caller_counts() const { return caller_counts_; }

    void stop() {
        stop_.store(true, std::memory_order_relaxed);
        queue_.finish();
    }

    // Ends the workers: those back within kLeaveAfter are joined, any other
    // is stuck in the kernel and left behind with its results. What a stop
    // left waiting lets go of its descriptors here.
    void end_workers() {
        stop();
        if (workers_ended_) return;
        workers_ended_ = true;
        {
            std::unique_lock<std::mutex> hold(done_lock_);
            done_cv_.wait_for(hold, kLeaveAfter, [&] { return ended_ == started_; });
        }
        for (int i = 0; i < static_cast<int>(threads_.size()); ++i) {
            if (!threads_[i].joinable()) continue;
            if (slots_[i].ended.load(std::memory_order_acquire)) threads_[i].join();
            else threads_[i].detach();
        }
        relay_.close();  // a worker left behind tells the host nothing more
        queue_.clear();
        for (Task& t : caller_tasks_) t = Task();
    }

    // After end_workers: the outputs of every thread that ended, merged.
    void merge_outputs() {
        relay_.close();
        for (int i = 0; i <= caller_at_; ++i) {
            WorkerSlot& slot = slots_[i];
            if (i < started_ && !slot.ended.load(std::memory_order_acquire)) continue;
            for (std::size_t j = 0; j < outputs_.size(); ++j)
                if (slot.outputs[j]) outputs_[j]->merge(std::move(slot.outputs[j]));
        }
        for (const auto& o : outputs_) o->finish();
    }

    // Waits until `row` is complete or `until` has come.
    bool wait_row(RowWork& row, Clock::time_point until) {
        if (held_ > 0) start_held();
        std::unique_lock<std::mutex> hold(done_lock_);
        // Told before the row's count is looked at: a worker ending the row
        // then either sees it awaited or has ended it already.
        awaited_.store(&row, std::memory_order_seq_cst);
        const bool done = done_cv_.wait_until(hold, until, [&] {
            return row.tasks.load(std::memory_order_seq_cst) == 0 || failed();
        });
        awaited_.store(nullptr, std::memory_order_relaxed);
        return done;
    }

    // The calling thread counting alone: one task, from the front. False
    // when none waits.
    bool run_one() {
        Task task;
        if (!queue_.take_next(task)) return false;
        RowWork* row = task.row;
        Task next;
        count(task, caller_slot(), next);
        finish_task(*row);
        return true;
    }

    // The calling thread counting while no worker runs: one directory, then
    // the subdirectory its listing kept, without the queue, at the next
    // call. False when workers run (the one kept is theirs then) or nothing
    // waits.
    bool caller_turn() {
        if (!caller_counts_) return false;
        // Two places, this directory's and the next's, used in turn: no
        // task is moved on the way down.
        Task& task = caller_tasks_[caller_now_];
        if (started_ > 0) {
            if (task.row) queue_.push(std::move(task), WorkQueue::End::Next);
            task = Task();
            return false;
        }
        if (!task.row && !queue_.take_next(task)) return false;
        if (task.bundle) {  // only when not one worker could start
            const std::unique_ptr<RowBundle> bundle = std::move(task.bundle);
            task = Task();
            for (Task& row : bundle->rows) run_chain(std::move(row), caller_slot());
            return true;
        }
        RowWork* row = task.row;
        Task& next = caller_tasks_[caller_now_ ^ 1];
        if (!stop_.load(std::memory_order_relaxed)) count(task, caller_slot(), next);
        task = Task();
        caller_now_ ^= 1;
        if (next.row && started_ > 0) {
            queue_.push(std::move(next), WorkQueue::End::Next);
            next = Task();
        }
        finish_task(*row);
        return true;
    }
    // Pumped by the calling thread while it lists a directory itself.
    void on_caller_pump(std::function<void()> pump) { caller_pump_ = std::move(pump); }

    // Every file counted so far, from the threads' own counters.
    void totals(std::int64_t& files, std::int64_t& bytes) const {
        files = bytes = 0;
        for (int i = 0; i <= caller_at_; ++i) {
            files += slots_[i].files.load(std::memory_order_relaxed);
            bytes = saturating_add(bytes, slots_[i].bytes.load(std::memory_order_relaxed));
        }
    }

    bool failed() const { return failed_.load(std::memory_order_acquire); }
    // After end_workers: what ended a worker, thrown again on the calling thread.
    void rethrow_failure() {
        std::exception_ptr failure;
        {
            std::lock_guard<std::mutex> hold(done_lock_);
            failure = failure_;
        }
        if (failure) std::rethrow_exception(failure);
    }

    // The file counted last by any worker, as dir + name; false when none
    // was noted.
    bool take_note(std::string& dir, std::string& name) {
        DirRef newest, d;
        std::uint64_t newest_stamp = 0, stamp = 0;
        std::string n;
        for (int i = 0; i <= caller_at_; ++i)
            if ((i < started_ || i == caller_at_) && slots_[i].note.read(d, n, stamp) &&
                (!newest || stamp > newest_stamp)) {
                newest = std::move(d);
                newest_stamp = stamp;
                name.swap(n);
            }
        if (!newest) return false;
        dir = dir_path(newest.get());
        return true;
    }


    // The root's own files, as the calling thread's listing of the root
    // finds them: they go to the workers in chunks, so that the root is
    // listed once, and the parent row is whole when that listing has ended
    // and every chunk is examined.
    std::shared_ptr<OpenFolder> begin_root_files(RowWork& parent) {
        auto folder = std::make_shared<OpenFolder>();  // its one part: the listing
        folder->place = DirPlace{root_->key, kNoDir, 0, parent.index};
        folder->id = root_id_;
        parent.tasks.store(1, std::memory_order_relaxed);
        return folder;
    }
    std::unique_ptr<NameChunk> root_chunk(const std::shared_ptr<OpenFolder>& folder) {
        return std::make_unique<NameChunk>(root_, folder, chunks_out_);
    }
    // While few chunks wait, to a worker; else the calling thread examines
    // it, which bounds the memory a root of a million files takes.
    void hand_root_chunk(RowWork& parent, std::unique_ptr<NameChunk> chunk) {
        {
            std::lock_guard<std::mutex> hold(chunk->folder->lock);
            ++chunk->folder->parts;
        }
        if (held_ > 0) start_held();
        if (chunks_out_.load(std::memory_order_relaxed) > most_chunks_.load(std::memory_order_relaxed)) {
            examine(*chunk, parent, caller_slot());
            return;
        }
        parent.tasks.fetch_add(1, std::memory_order_relaxed);
        queue_.push(Task{PendingDir(), &parent, std::move(chunk), 0, nullptr}, WorkQueue::End::Next);
    }
    // The listing's part ended, `error` the listing's own (0: none).
    void end_root_files(RowWork& parent, OpenFolder& folder, int error) {
        DirTally tally;
        if (error && error != ENOENT) {
            std::string path = dir_path(root_.get());
            relay_.read_problem(path, error, ProblemKind::Directory);
            tally.problems.add(std::move(path), error);
        }
        bool last = false;
        {
            std::lock_guard<std::mutex> hold(folder.lock);
            folder.tally.add(std::move(tally));
            last = --folder.parts == 0;
        }
        if (last) give_root(folder);
        finish_task(parent);
    }
    // After a stop, once the workers have ended: chunks still waiting are
    // never examined, so what the others found is the parent row's.
    void settle_root_files(OpenFolder& folder) {
        std::lock_guard<std::mutex> hold(folder.lock);
        if (folder.parts <= 0) return;
        // A worker left behind in the kernel never makes it whole again.
        folder.parts = std::numeric_limits<int>::min() / 2;
        give_root(folder);
    }
    // The parent row's files, whole or as a stop left them, to the outputs.
    void give_root(const OpenFolder& folder) {
        give(caller_slot(), folder.place, root_->name, folder.id, folder.tally, 0, root_.get());
    }

    // A directory that is not entered (a mount point, a name left out),
    // told from the calling thread.
    void pass_by(const DirRef& parent, const std::string& name, DirIdentity id, std::uint32_t order, int row,
                 std::uint8_t flags) {
        DirEvent ev;
        ev.key = new_key();
        ev.parent = parent ? parent->key : kNoDir;
        ev.order = order;
        ev.row = row;
        ev.name = name;
        ev.id = id;
        ev.flags = flags;
        give(caller_slot(), ev);
    }

private:
    void start_held() {
        const int n = held_;
        held_ = 0;
        grow(n);
    }
    // From the calling thread's own listing: one worker fewer, so that with
    // it every core has one thread; the last starts once it waits.
    void start_beside_caller() {
        const int n = held_ > 1 ? held_ - 1 : held_;
        held_ -= n;
        grow(n);
    }
    void begin_outputs(WorkerSlot& slot) {
        for (std::size_t j = 0; j < outputs_.size(); ++j) slot.outputs[j] = outputs_[j]->begin_worker();
    }
    void give(WorkerSlot& slot, const DirEvent& ev) {
        for (const auto& out : slot.outputs)
            if (out) out->directory(ev);
    }
    // `dir` the directory listed, null for one that could not be opened.
    void give(WorkerSlot& slot, const DirPlace& place, std::string_view name, DirIdentity id, const DirTally& t,
              std::uint8_t flags, const DirLink* dir = nullptr) {
        DirEvent ev;
        if (dir) {
            ev.own_size = dir->own_size;
            ev.own_allocated = dir->own_allocated;
        }
        ev.key = place.key;
        ev.parent = place.parent;
        ev.order = place.order;
        ev.row = place.row;
        ev.name = name;
        ev.id = id;
        ev.files = t.files;
        ev.bytes = saturated(t.bytes);
        ev.allocated = saturated(t.allocated);
        ev.bytes_saturated = t.bytes > static_cast<unsigned __int128>(INT64_MAX);
        ev.allocated_saturated = t.allocated > static_cast<unsigned __int128>(INT64_MAX);
        ev.links = t.links;
        ev.problems = t.problems.count ? &t.problems : nullptr;
        ev.flags = flags;
        give(slot, ev);
    }

    class Sink {
    public:
        // The listing of `dir`, or (with `chunk_of`) some of a folder's files.
        Sink(Pool& pool, WorkerSlot& slot, RowWork& row, const DirRef& dir, DirPlace place, DirIdentity id,
             std::shared_ptr<OpenFolder> chunk_of = nullptr)
            : pool_(pool),
              slot_(slot),
              row_(row),
              dir_(dir),
              place_(place),
              id_(id),
              folder_(std::move(chunk_of)),
              batch_(slot.batch),
              caller_(pool.caller_counts_ && &slot == &pool.caller_slot()) {
            batch_.clear();
        }
        ~Sink() {
            try {
                finish();
            } catch (...) {  // short of memory: the row cannot be whole
                pool_.fail(std::current_exception());
            }
        }
        bool stopped() const {
            if (pool_.alone_) return pool_.alone_->stop_flag();
            return pool_.stop_.load(std::memory_order_relaxed) || (caller_ && pool_.host_.stop_flag());
        }
        void file(const DirRef& dir, std::string_view name, const platform::EntryFacts& facts, unsigned char type) {
            tally_.file(facts, pool_.links_once_);
            // Only this thread writes its counters: no read-modify-write.
            const std::int64_t files = slot_.files.load(std::memory_order_relaxed) + 1;
            const std::int64_t bytes = saturating_add(slot_.bytes.load(std::memory_order_relaxed), facts.size);
            slot_.files.store(files, std::memory_order_relaxed);
            slot_.bytes.store(bytes, std::memory_order_relaxed);
            if (pool_.entries_) {
                const EntryEvent ev{place_.key,  name,        type,        facts.apparent, facts.allocated,
                                    facts.inode, facts.links, facts.mtime, facts.error};
                for (const auto& out : slot_.outputs)
                    if (out) out->entry(ev);
            }
            if (RunHost* host = pool_.alone_) {
                // A progress text costs a walk up the chain: built only for
                // a pump that shows it, and once per directory.
                if (host->note_wanted()) {
                    if (slot_.noted_dir.get() != dir.get()) {
                        slot_.noted_path = dir_path(dir.get());
                        slot_.noted_dir = dir;
                    }
                    host->note_file(slot_.noted_path, name, facts.size);
                    host->note_totals(files, bytes);
                }
                host->pump();
                return;
            }
            // Until the first pump, and while the host shows them; and each
            // worker's first file, whatever the pumps said before it.
            if (pool_.notes_.load(std::memory_order_relaxed) || slot_.note.empty()) slot_.note.note(dir, name);
            if (caller_ && ++files_ % kFilesPerPump == 0 && pool_.caller_pump_) pool_.caller_pump_();
        }
        void subdir(PendingDir&& pending, std::uint32_t order, bool depth_first) {
            row_.tasks.fetch_add(1, std::memory_order_relaxed);
            Task task{std::move(pending), &row_, nullptr, order, nullptr};
            if (pool_.alone_) {
                // Breadth first, as the window's one-thread count always went;
                // depth first once the budget is spent.
                pool_.queue_.push(std::move(task), depth_first ? WorkQueue::End::Next : WorkQueue::End::Last);
                return;
            }
            batch_.push_back(std::move(task));
            if (batch_.size() >= kPushBatch) push();
            if (caller_ && ++files_ % kFilesPerPump == 0 && pool_.caller_pump_) pool_.caller_pump_();
        }
        void problem(const DirRef& dir, std::string_view name, int error) {
            std::string path = dir_path(dir.get()).append(name);
            pool_.relay_.read_problem(path, error, name.empty() ? ProblemKind::Directory : ProblemKind::Entry);
            tally_.problems.add(std::move(path), error);
        }
        void passed_by(const DirRef& dir, std::string_view name, const platform::EntryFacts& facts, std::uint32_t order,
                       std::uint8_t flags) {
            DirEvent ev;
            ev.key = pool_.new_key();
            ev.parent = dir->key;
            ev.order = order;
            ev.row = place_.row;
            ev.name = name;
            ev.id = DirIdentity{facts.dev, facts.inode};
            ev.flags = flags;
            pool_.give(slot_, ev);
        }

        // Past the first entries of a large folder, its files go out in
        // chunks while few chunks wait: memory stays bounded, and the lister
        // goes on by itself when the others are busy.
        bool hand_out(const DirRef& dir, const platform::DirSearch& search, std::uint32_t order) {
            if (pool_.alone_) return false;
            // A large folder on the calling thread: the workers start while
            // it examines the first entries, ready for the chunks.
            if (caller_ && entries_ == kStartAfter && pool_.started_ == 0) pool_.start_beside_caller();
            if (++entries_ <= kSplitAfter && !listed_slowly()) return false;
            const unsigned char type = search.type();
            if (type == DT_DIR || type == DT_UNKNOWN) return false;
            if (!chunk_) {
                if (pool_.chunks_out_.load(std::memory_order_relaxed) >=
                    pool_.most_chunks_.load(std::memory_order_relaxed))
                    return false;
                if (!folder_) {
                    folder_ = std::make_shared<OpenFolder>();
                    folder_->place = place_;
                    folder_->id = id_;
                }
                {
                    std::lock_guard<std::mutex> hold(folder_->lock);
                    ++folder_->parts;
                }
                chunk_ = std::make_unique<NameChunk>(dir, folder_, pool_.chunks_out_);
            }
            chunk_->add(search.name(), type, order);
            if (chunk_->size() >= kChunkNames) hand_chunk();
            // A million names handed out take a cold second: pumped as well.
            if (caller_ && ++files_ % kFilesPerPump == 0 && pool_.caller_pump_) pool_.caller_pump_();
            return true;
        }

        // The last subdirectory found is listed next by the same thread,
        // without a trip through the queue: a chain stays on one thread.
        void keep_one(Task& next) {
            if (batch_.empty() || batch_.back().chunk) return;
            next = std::move(batch_.back());
            batch_.pop_back();
        }

        // The directory's sums to the outputs, once it is whole.
        void finish() {
            if (finished_) return;
            finished_ = true;
            hand_chunk();
            push();
            if (!folder_) {
                pool_.give(slot_, place_, dir_->name, id_, tally_, 0, dir_.get());
                return;
            }
            bool last = false;
            {
                std::lock_guard<std::mutex> hold(folder_->lock);
                folder_->tally.add(std::move(tally_));
                last = --folder_->parts == 0;
            }
            if (last) pool_.give(slot_, folder_->place, dir_->name, folder_->id, folder_->tally, 0, dir_.get());
        }

    private:
        // A folder read cold takes about 150 us an entry: examining its first
        // kSplitAfter alone would leave the others idle for a third of a
        // second. A warm one takes about 1 us, and never looks slow.
        bool listed_slowly() {
            if (slow_ || entries_ % kSlowLookEvery != 0) return slow_;
            const Clock::time_point now = Clock::now();
            if (entries_ == kSlowLookEvery) began_ = now;
            else {
                const std::chrono::nanoseconds set(slow_listing_set.load(std::memory_order_relaxed));
                slow_ = now - began_ >= (set.count() ? set : std::chrono::nanoseconds(kSlowListing));
            }
            return slow_;
        }
        void hand_chunk() {
            if (!chunk_) return;
            row_.tasks.fetch_add(1, std::memory_order_relaxed);
            batch_.push_back(Task{PendingDir(), &row_, std::move(chunk_), 0, nullptr});
            push();
        }
        void push() {
            if (batch_.empty()) return;
            pool_.queue_.push(batch_, WorkQueue::End::Next);
            // Work for another thread: the calling thread starts the workers.
            if (caller_ && pool_.started_ == 0) pool_.start_beside_caller();
        }
        Pool& pool_;
        WorkerSlot& slot_;
        RowWork& row_;
        const DirRef& dir_;
        DirPlace place_;
        DirIdentity id_;
        std::shared_ptr<OpenFolder> folder_;  // set once its files went out in chunks
        bool finished_ = false;
        std::int64_t entries_ = 0;  // of the folder listed
        bool slow_ = false;
        Clock::time_point began_;  // at its kSlowLookEvery'th entry
        std::unique_ptr<NameChunk> chunk_;
        DirTally tally_;
        std::vector<Task>& batch_;  // the slot's: no allocation per directory
        const bool caller_;         // the calling thread's listing, while no worker runs
        std::int64_t files_ = 0;
    };

public:
    static RowRef new_row() { return std::make_shared<RowWork>(); }
    // Rows made by the hundred, for a root of many subdirectories: one
    // allocation for each block, which lives while any of its rows does.
    class RowMaker {
    public:
        RowRef next() {
            if (!block_ || used_ == kRowsPerBlock) {
                block_ = std::make_shared<std::array<RowWork, kRowsPerBlock>>();
                used_ = 0;
            }
            return RowRef(block_, &(*block_)[used_++]);
        }

    private:
        static constexpr std::size_t kRowsPerBlock = 128;
        std::shared_ptr<std::array<RowWork, kRowsPerBlock>> block_;
        std::size_t used_ = 0;
    };
    // A row written with tasks left (a stop): a worker left behind may
    // still reach it.
    void keep_row(RowRef row) {
        if (row->tasks.load(std::memory_order_acquire) != 0) kept_rows_.push_back(std::move(row));
    }

private:
    void finish_task(RowWork& row) {
        if (row.tasks.fetch_sub(1, std::memory_order_seq_cst) == 1 && !alone() &&
            awaited_.load(std::memory_order_seq_cst) == &row) {
            // Only the row the calling thread waits for wakes it; the rows
            // it does not wait for take no lock. The lock is only passed
            // through, so that the waiter is either asleep or sees the row
            // done: woken while it was held, the waiter would at once sleep
            // on it again, two switches on a busy core.
            { std::lock_guard<std::mutex> hold(done_lock_); }
            done_cv_.notify_one();
        }
    }

    // A worker short of memory ends the run: its directory cannot be
    // counted, and the calling thread passes the failure on once every
    // worker has ended.
    void work_or_fail(int i) {
        WorkerSlot& slot = slots_[i];
        slot.tid.store(static_cast<int>(gettid()), std::memory_order_relaxed);
        try {
            work(slot);
        } catch (...) {
            fail(std::current_exception());
        }
        std::lock_guard<std::mutex> hold(done_lock_);
        slot.ended.store(true, std::memory_order_release);
        ++ended_;
        done_cv_.notify_all();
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

    void work(WorkerSlot& slot) {
        for (;;) {
            Task task;
            if (!queue_.wait_next(task, stop_)) return;
            if (!task.bundle) {
                run_chain(std::move(task), slot);
                continue;
            }
            const std::unique_ptr<RowBundle> bundle = std::move(task.bundle);
            for (Task& row : bundle->rows) run_chain(std::move(row), slot);
        }
    }

    // A task, then the subdirectory each listing keeps for this thread.
    void run_chain(Task task, WorkerSlot& slot) {
        while (task.row) {
            RowWork* row = task.row;
            Task next;
            if (!stop_.load(std::memory_order_relaxed)) count(task, slot, next);
            task = std::move(next);
            finish_task(*row);
        }
    }

    // A chunk of a folder's files, examined from the folder's descriptor.
    void examine(NameChunk& chunk, RowWork& row, WorkerSlot& slot) {
        Sink sink(*this, slot, row, chunk.dir, chunk.folder->place, chunk.folder->id, chunk.folder);
        std::size_t at = 0;
        for (std::size_t i = 0; i < chunk.size() && !sink.stopped(); ++i) {
            const std::string_view name = chunk.name_at(at);
            platform::EntryFacts facts;
            switch (platform::classify_entry(chunk.dir->fd, name.data(), chunk.types[i], subtree_.boundary,
                                             subtree_.wanted, facts)) {
            case platform::EntryKind::File:
                if (facts.error) sink.problem(chunk.dir, name, facts.error);
                sink.file(chunk.dir, name, facts, chunk.types[i]);
                break;
            case platform::EntryKind::Directory:  // a file swapped for a folder since the listing
                if (row.parent) break;            // the parent row counts files only
                sink.subdir(PendingDir(chunk.dir, std::string(name), DirIdentity{facts.dev, facts.inode},
                                       OpenFrom::Ancestors),
                            chunk.orders[i], false);
                break;
            case platform::EntryKind::OtherMount:
                if (!row.parent) sink.passed_by(chunk.dir, name, facts, chunk.orders[i], kDirOtherMount);
                break;
            case platform::EntryKind::Vanished: break;
            }
        }
    }

    void count(Task& task, WorkerSlot& slot, Task& next) {
        RowWork& row = *task.row;
        if (task.chunk) {
            examine(*task.chunk, row, slot);
            task.chunk.reset();
            return;
        }
        if (row.parent) {
            Sink sink(*this, slot, row, root_, DirPlace{root_->key, kNoDir, 0, row.index}, root_id_);
            list_own_files(slot.search, root_, own_, sink);
            return;
        }
        PendingDir& dir = task.dir;
        if (!unique_dirs_ && dir.id().inode && row.processed.contains(dir.id())) return;
        DirIdentity id;
        const DirKey parent = dir.parent() ? dir.parent()->key : kNoDir;
        DirRef link = open_pending(dir, id, subtree_.boundary, subtree_.listed_identity);
        if (!link) {
            const int error = errno;
            if (out_of_descriptors(error) && dir.waits() < kMostWaits) {
                // Waits at the far end of the queue, no longer holding its
                // parent's descriptor, until others have let theirs go.
                dir.add_wait();
                row.tasks.fetch_add(1, std::memory_order_relaxed);
                queue_.push(std::move(task), WorkQueue::End::Last);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return;
            }
            if (error == EXDEV && dir.parent() && !dir.id().inode) {
                // Entered by its listing alone, and another file system's:
                // passed by, as one examined first would have been.
                DirEvent ev;
                ev.key = new_key();
                ev.parent = parent;
                ev.order = task.order;
                ev.row = row.index;
                ev.name = dir.name();
                ev.id = id;
                ev.flags = kDirOtherMount;
                give(slot, ev);
                return;
            }
            if (vanished_error(error)) return;
            DirTally failed;
            std::string path = dir.path();
            relay_.read_problem(path, error, ProblemKind::Directory);
            failed.problems.add(std::move(path), error);
            give(slot, DirPlace{new_key(), parent, task.order, row.index}, dir.name(), dir.id(), failed, kDirNotRead);
            return;
        }
        if (unique_dirs_ || row.processed.insert(id)) {
            link->key = new_key();
            {
                Sink sink(*this, slot, row, link, DirPlace{link->key, parent, task.order, row.index}, id);
                list_directory(slot.search, link, subtree_, sink);
                // Kept before finish() hands the rest to the queue.
                if (!alone()) sink.keep_one(next);
                sink.finish();
            }
            // Opened next by this thread: from this descriptor, past the budget
            // (a worker has room for two of its own).
            if (next.row) next.dir.hold_parent();
        }
        release_hold(link.get());
    }

public:
    DirIdentity root_id_;

private:
    RunHost* alone_;  // the calling thread counts alone for this host
    RunHost& host_;   // the calling thread's only
    ProblemRelay relay_;
    DirRef root_;
    platform::MountBoundary boundary_;
    WalkSettings subtree_;
    WalkSettings own_;
    std::vector<std::shared_ptr<DirOutput>> outputs_;
    bool entries_ = false;
    bool links_once_ = false;
    bool unique_dirs_ = false;    // no row's processed set is needed
    bool caller_counts_ = false;  // the calling thread counts while no worker runs
    std::atomic<bool> stop_{false};
    std::atomic<bool> notes_{true};
    // What every worker writes per directory, each on a line of its own:
    // beside the settings read per entry it would make them miss too.
    alignas(64) FdBudget budget_;
    alignas(64) FdBudget spare_;
    alignas(64) std::atomic<DirKey> next_key_{0};

    alignas(64) WorkQueue queue_;

    alignas(64) std::mutex done_lock_;
    std::condition_variable done_cv_;
    std::atomic<const RowWork*> awaited_{nullptr};  // written under done_lock_
    std::exception_ptr failure_;                    // guarded by done_lock_
    int ended_ = 0;                                 // guarded by done_lock_
    std::atomic<bool> failed_{false};


    alignas(64) std::atomic<int> chunks_out_{0};  // made and not yet examined
    std::atomic<int> most_chunks_{2};             // grows with the workers
    int most_ = 0;                                // workers the pool may grow to
    // The calling thread's slot, past every worker's: most_ shrinks where
    // one cannot start.
    int caller_at_ = 0;
    int started_ = 0;                   // workers started: slots_[0, started_)
    int held_ = 0;                      // workers to start once rows wait
    int adds_ = 0;                      // add_rows calls while workers are held
    std::int64_t rows_held_ = 0;        // rows added while workers are held
    std::array<Task, 2> caller_tasks_;  // the calling thread's directory, and the one it lists next
    int caller_now_ = 0;
    std::function<void()> caller_pump_;
    bool workers_ended_ = false;
    std::unique_ptr<WorkerSlot[]> slots_;  // one per worker, and the calling thread's last
    std::vector<RowRef> kept_rows_;
    std::vector<std::thread> threads_;
};

// The root's search, read a little at a time by the calling thread: each
// subdirectory becomes a row, and while the parent row is counted the
// root's own files go to it.
class RowLister {
public:
    RowLister(const DirRef& root, const platform::MountBoundary* boundary, const CountOptions& options)
        : root_(root), lister_(root, boundary, options) {}
    // Done once the search is, and every subdirectory it found is a row.
    bool done() const { return lister_.done() && waiting_.empty(); }
    std::int64_t entries() const { return lister_.entries(); }

    // The root's own files are the parent row's: found by this listing, so
    // that the root is read once. The row waits for the whole listing.
    void count_parent_files(RowWork& parent, Pool& pool) {
        parent_ = &parent;
        parent_files_ = pool.begin_root_files(parent);
        if (lister_.done()) end_parent_files(pool, false);
    }
    bool lists_parent_files() const { return parent_ != nullptr; }
    // Once the parent row is written: after a stop, what its chunks found.
    void settle_parent_files(Pool& pool) {
        if (parent_) end_parent_files(pool, true);
        if (parent_files_) pool.settle_root_files(*parent_files_);
        parent_files_.reset();
    }

    // Lists up to `limit` entries, or until `deadline` (a cold disk may take
    // milliseconds an entry); up to `room` new rows go to `rows` and `pool`,
    // subdirectories past them wait here, in order, while the parent row
    // needs the listing to go on. Counting alone, it stops at the first row:
    // the rows are counted as found.
    void list(int limit, Clock::time_point deadline, bool stopped, std::size_t room, std::deque<RowRef>& rows,
              int& next_index, Pool& pool) {
        int n = 0;
        for (; n < limit && room > 0 && !waiting_.empty(); ++n, --room) {
            std::uint32_t order = 0;
            waiting_.pop(waited_, order);
            make_row(waited_, order, rows, next_index, pool);
            if (pool.alone()) break;
        }
        for (; n < limit && !lister_.done() && (room > 0 || parent_); ++n) {
            if (n % 8 == 7 && Clock::now() >= deadline) break;
            const RootLister::Step step = lister_.next(stopped, found_);
            if (step == RootLister::Step::File) {
                if (parent_) add_parent_file(pool);
                continue;
            }
            if (step != RootLister::Step::Row) continue;
            const auto order = static_cast<std::uint32_t>(lister_.entries());
            if (names_) names_->add(found_.name);
            if (room == 0 || !waiting_.empty()) {  // in the order found
                waiting_.push(found_, order);
                continue;
            }
            --room;
            make_row(found_, order, rows, next_index, pool);
            if (pool.alone()) break;
        }
        if (parent_ && lister_.done()) end_parent_files(pool, stopped);
        if (names_ && lister_.done()) {
            names_->start();
            names_ = nullptr;
        }
        pool.add_rows(batch_);
    }
    // Each row's name goes to `names` as the listing finds it.
    void name_rows(NameOrder* names) { names_ = names; }

private:
    void make_row(RootRow& found, std::uint32_t order, std::deque<RowRef>& rows, int& next_index, Pool& pool) {
        RowRef row = rows_made_.next();
        row->index = next_index++;
        row->name.swap(found.name);
        row->first_entry = found.first_entry;
        row->other_file_system = !found.directory;
        row->id = found.id;
        // A mount point below the root gets its row; it counts nothing.
        if (found.directory) {
            PendingDir dir(root_, row->name, found.id, OpenFrom::ParentDescriptor);
            dir.set_listed_inode(found.listed_inode);
            batch_.push_back(Task{std::move(dir), row.get(), nullptr, order, nullptr});
        } else {
            pool.pass_by(root_, row->name, found.id, order, row->index, kDirOtherMount);
        }
        rows.push_back(std::move(row));
    }

    void add_parent_file(Pool& pool) {
        if (!chunk_) chunk_ = pool.root_chunk(parent_files_);
        chunk_->add(lister_.name(), lister_.type(), static_cast<std::uint32_t>(lister_.entries()));
        if (chunk_->size() >= kChunkNames) pool.hand_root_chunk(*parent_, std::move(chunk_));
    }
    // The listing's part of the parent row ends; after a stop the names
    // not yet handed out are dropped, as a listing drops the rest.
    void end_parent_files(Pool& pool, bool stopped) {
        if (chunk_ && !stopped) pool.hand_root_chunk(*parent_, std::move(chunk_));
        chunk_.reset();
        pool.end_root_files(*parent_, *parent_files_, lister_.done() ? lister_.error() : 0);
        parent_ = nullptr;
    }

    DirRef root_;
    RootLister lister_;
    RootRow found_;
    std::vector<Task> batch_;
    Pool::RowMaker rows_made_;
    RowWork* parent_ = nullptr;  // while the listing holds the parent row open
    NameOrder* names_ = nullptr;
    std::shared_ptr<OpenFolder> parent_files_;
    std::unique_ptr<NameChunk> chunk_;
    WaitingRows waiting_;
    RootRow waited_;
};

class ParallelRun {
public:
    ParallelRun(RunHost& host, const CountRows& rows, const platform::MountBoundary* boundary, CountContext& context,
                CountThreads threads, std::vector<std::shared_ptr<DirOutput>> outputs)
        : host_(host),
          rows_wanted_(rows),
          outputs_(outputs),
          cores_(platform::usable_cores()),
          growth_(system_growth_watch(), cores_) {
        // Counting alone is asked for by no workers, or forced when not one
        // could be started (where the calling thread counts until workers
        // start, it counts what they would have).
        const int held = held_descriptors(context);
        pool_ =
            std::make_shared<Pool>(host, rows.root, boundary, context, std::max(threads.workers, threads.most_workers),
                                   threads.workers <= 0, held, outputs);
        if (threads.workers > 0) {
            pool_->grow_soon(threads.workers);
            if (!pool_->caller_counts() && pool_->workers() == 0)
                pool_ = std::make_shared<Pool>(host, rows.root, boundary, context, 0, true, held, std::move(outputs));
            else pool_->on_caller_pump([this] { pump_when_due(); });
        }
        if (rows.root) {
            platform::MountBoundary mount;
            std::uint64_t inode = 0;
            if (platform::examine_open_directory(rows.root->fd, mount, inode, &rows.root->own_size,
                                                 &rows.root->own_allocated))
                pool_->root_id_ = DirIdentity{static_cast<std::uint64_t>(mount.dev), inode};
        }
        // Workers' rows take their identity from the directory they open, so
        // the root's listing need not examine its subdirectories first;
        // counting alone, a row's name and identity come before its count.
        if (rows.root && rows.subdirectory_rows) {
            lister_.emplace(rows.root, pool_->alone() || !boundary ? boundary : pool_->walk_boundary(),
                            context.options);
            if (rows.name_order && !pool_->alone() && rows.start.empty()) {
                if (rows.parent_row) rows.name_order->add(kParentRowName);
                lister_->name_rows(rows.name_order);
            }
        }
    }
    ~ParallelRun() {  // also when the host's pump threw: no worker is left counting for the run
        pool_->on_caller_pump(nullptr);
        pool_->end_workers();
        for (RowRef& row : rows_) pool_->keep_row(std::move(row));
    }

    void run() {
        next_pump_ = Clock::now() + kPumpEvery;
        notes_asked_ = next_pump_ - kPumpEvery - kNotesKept;
        growth_.start();
        next_look_ = look_after();
        if (rows_wanted_.parent_row) {
            RowRef parent = Pool::new_row();
            parent->index = next_index_++;
            parent->name = kParentRowName;
            parent->parent = true;
            begin_row(*parent);
            if (!host_.stop_flag()) {
                if (lister_ && !pool_->alone()) {
                    lister_->count_parent_files(*parent, *pool_);
                } else {
                    std::vector<Task> first;
                    first.push_back(Task{PendingDir(), parent.get(), nullptr, 0, nullptr});
                    pool_->add_rows(first);
                }
            }
            of_parent_ = rows_ahead_of_parent_set ? rows_ahead_of_parent_set : kRowsAheadOfParent;
            wait_for(*parent);
            of_parent_ = 0;
            if (lister_) lister_->settle_parent_files(*pool_);
            end_row(*parent, true);
            pool_->keep_row(parent);
        }
        if (!rows_wanted_.start.empty()) {
            RowRef row = Pool::new_row();
            row->index = next_index_++;
            row->name = rows_wanted_.start;
            if (!host_.stop_flag()) {
                std::vector<Task> first;
                first.push_back(Task{PendingDir(DirRef(), rows_wanted_.start, DirIdentity{}, OpenFrom::Ancestors),
                                     row.get(), nullptr, 0, nullptr});
                pool_->add_rows(first);
            }
            rows_.push_back(std::move(row));
        }

        while (true) {
            if (rows_.empty()) {
                // After a stop only the search's first entry is still handled.
                if (!lister_ || lister_->done() || (host_.stop_flag() && lister_->entries() > 0)) break;
                lister_->list(host_.stop_flag() ? 1 : kEntriesPerTurn, next_turn(), host_.stop_flag(), room(), rows_,
                              next_index_, *pool_);
                pump_when_due();
                continue;
            }
            // Workers kept fed: the root is listed on while the rows ahead
            // run low, not only once the calling thread has caught up. Each
            // row written pumps, so the listing has a pump's time of its own.
            if (!pool_->alone() && lister_ && !lister_->done() && !host_.stop_flag() && rows_.size() < rows_ahead() / 2)
                lister_->list(kEntriesPerTurn, Clock::now() + kPumpEvery, false, room(), rows_, next_index_, *pool_);
            RowWork& row = *rows_.front();
            if (host_.stop_flag() && !row.first_entry) break;
            begin_row(row);
            if (host_.stop_flag()) {  // a one-thread run, stopped, counts it as nothing
                // Workers may still be listing it: none is left counting
                // once they are ended.
                pool_->end_workers();
                end_row(row, false);
            } else {
                wait_for(row);
                end_row(row, true);
            }
            pass_note();
            if (lister_) host_.pump();  // a row of the root's search, as each has always pumped
            if (rows_.front() != last_start_row_ && row.tasks.load(std::memory_order_acquire) == 0)
                row.processed.release();
            pool_->keep_row(rows_.front());
            rows_.pop_front();
        }
        pool_->end_workers();
        pass_note();  // the label names a file counted, however short the run
        pool_->merge_outputs();
    }

    // The row a Count_Dir_Tree of one subtree counted.
    void take_processed(std::unordered_set<DirIdentity, DirIdentityHash>& out) {
        if (last_start_row_) last_start_row_->processed.move_to(out);
    }

private:
    void begin_row(RowWork& row) {
        for (const auto& o : outputs_) o->begin_row(row.index, row.name, row.id, row.other_file_system);
    }
    void end_row(RowWork& row, bool counted) {
        for (const auto& o : outputs_) o->end_row(row.index, row.parent, counted);
        if (!rows_wanted_.start.empty() && !row.parent) last_start_row_ = rows_.front();
    }

    // Until the row is complete: list more of the root while rows may be
    // counted ahead, pump about every 15 ms, and pass a stop on. After a
    // stop the workers are ended, so the row's sums are final.
    void wait_for(RowWork& row) {
        while (row.tasks.load(std::memory_order_acquire) != 0) {
            if (host_.stop_flag()) {
                pool_->end_workers();
                return;
            }
            if (pool_->alone()) {
                const bool ran = pool_->run_one();
                if (pool_->failed()) pool_->rethrow_failure();
                if (!ran) return;
                continue;
            }
            if (pool_->failed()) {
                pool_->end_workers();
                pool_->rethrow_failure();
            }
            // The parent row waits for the whole listing, wherever the rows are.
            if (lister_ && !lister_->done() && (rows_.size() < ahead() || lister_->lists_parent_files()))
                lister_->list(kEntriesPerTurn, next_turn(), false, room(), rows_, next_index_, *pool_);
            else if (pool_->caller_turn()) {
                // Its own directories: a look at the clock every few (its
                // listings look every kFilesPerPump entries).
                if (++caller_turns_ % kTurnsPerPump != 0) continue;
            } else pool_->wait_row(awaited(row), next_turn());
            pump_when_due();
        }
        if (pool_->failed()) {
            pool_->end_workers();
            pool_->rethrow_failure();
        }
    }

    // The rows the root's listing may add now.
    std::size_t room() const { return rows_.size() < ahead() ? ahead() - rows_.size() : 0; }

    // The row to wake for when `front`, the next to write, is not complete:
    // a row some way behind it, unless that one is complete already, so
    // that rows counted in step are written a batch at a time rather than
    // with a wake-up each.
    RowWork& awaited(RowWork& front) {
        if (rows_.size() < 2 || rows_.front().get() != &front) return front;
        RowWork& later = *rows_[std::min(rows_.size(), kWriteTogether) - 1];
        return later.tasks.load(std::memory_order_acquire) != 0 ? later : front;
    }

    // The pool doubles while its workers mostly wait on the storage.
    void grow_while_waiting() {
        Pool& pool = *pool_;
        if (pool.workers() == 0 || pool.workers() >= pool.most_workers()) return;
        const std::vector<int> tids = pool.worker_tids();
        if (const int more = growth_.more_workers(tids, pool.most_workers(), [&] { return pool.work_waiting(); }))
            pool.grow(more);
    }

    // Early in a run the growth rule looks more often than the pump comes.
    Clock::time_point next_turn() const { return std::min(next_pump_, next_look_); }
    Clock::time_point look_after() const {
        return Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(growth_.look_every()));
    }

    // Also from the calling thread's own listing: a folder of a million
    // files, read cold, is listed there and wants more workers.
    void pump_when_due() {
        if (pool_->alone()) return;
        const Clock::time_point now = Clock::now();
        if (now >= next_look_) {
            grow_while_waiting();
            next_look_ = look_after();
        }
        if (now < next_pump_) return;
        // Noted per file while the host asked for a note lately: the
        // window asks at every pump, a terminal's status line about every
        // 100 ms, a report without one never.
        if (host_.note_wanted()) notes_asked_ = now;
        pool_->want_notes(now - notes_asked_ < kNotesKept);
        pass_note();
        host_.pump();
        next_pump_ = Clock::now() + kPumpEvery;
    }

    // The file counted last, to the host. Counting alone, the files are
    // noted as counted.
    void pass_note() {
        if (pool_->alone() || !host_.note_wanted()) return;
        if (pool_->take_note(note_dir_, note_name_)) host_.note_file(note_dir_, note_name_, 0);
        std::int64_t files = 0, bytes = 0;
        pool_->totals(files, bytes);
        host_.note_totals(files, bytes);
    }

    RunHost& host_;
    CountRows rows_wanted_;
    std::vector<std::shared_ptr<DirOutput>> outputs_;
    std::shared_ptr<Pool> pool_;
    std::optional<RowLister> lister_;
    std::deque<RowRef> rows_;
    RowRef last_start_row_;
    int next_index_ = 0;
    std::size_t rows_ahead() const {
        if (rows_ahead_set) return rows_ahead_set;
        // Workers past the cores wait on the storage, and leave the calling
        // thread its core.
        const auto workers = static_cast<std::size_t>(std::clamp(pool_->workers(), 1, std::max(cores_, 1)));
        return std::clamp(kRowsAheadPerWorker * workers, kRowsAhead, kMostRowsAhead);
    }
    std::size_t ahead() const { return of_parent_ ? of_parent_ : rows_ahead(); }
    std::size_t of_parent_ = 0;  // while the parent row waits for the root's whole listing
    Clock::time_point next_pump_;
    Clock::time_point next_look_;    // the growth rule's
    Clock::time_point notes_asked_;  // the last pump that wanted a note
    std::string note_dir_, note_name_;
    const int cores_;
    GrowthPolicy growth_;
    std::int64_t caller_turns_ = 0;
};

}  // namespace

void set_thread_starter(ThreadStarter starter) { thread_starter = starter; }

void set_slow_listing(std::chrono::nanoseconds after) { slow_listing_set.store(after.count()); }

void set_rows_ahead(std::size_t rows, std::size_t of_parent) {
    rows_ahead_set = rows;
    rows_ahead_of_parent_set = of_parent;
}

void count_rows(RunHost& host, const CountRows& rows, const platform::MountBoundary* boundary, CountContext& context,
                CountThreads threads, std::vector<std::shared_ptr<DirOutput>> outputs) {
    ParallelRun run(host, rows, boundary, context, threads, std::move(outputs));
    run.run();
    if (rows.processed) run.take_processed(*rows.processed);
}

CountThreads count_threads_for(bool fixed, int start, int most, int room) {
    if (start <= 1 && (fixed || room <= 1)) return CountThreads{};
    const int cap = std::max(room, 1);
    return CountThreads{std::clamp(start, 1, cap), std::clamp(std::max(start, most), 1, cap)};
}

}  // namespace analysis
