// The count's work: the directories (and chunks of a large folder's files)
// waiting, each with the row it counts in. Counting alone, the calling
// thread takes them breadth first, in the order the window's count has
// always gone; workers take the newest first (depth first, so that the
// directories waiting stay few), and a row's first directory waits behind
// those of the rows before it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "analysis/dir_link.h"
#include "analysis/large_folder.h"

namespace analysis {

// Directories of one row already counted, by identity. Per row:
// identities repeat across rows on some file systems (/proc). The row's
// first directory is inserted before any other of the row exists (its
// listing makes them), so it needs no lock; the rest go to shards, made
// once a second directory comes, so that a row of one directory costs no
// more and workers on a large row rarely wait for each other.
class ProcessedSet {
public:
    ProcessedSet() = default;
    ProcessedSet(const ProcessedSet&) = delete;
    ProcessedSet& operator=(const ProcessedSet&) = delete;
    ~ProcessedSet() { delete shards_.load(std::memory_order_acquire); }

    bool insert(const DirIdentity& id) {
        if (!has_first_) {
            first_ = id;
            has_first_ = true;
            return true;
        }
        if (id == first_) return false;
        Shard& s = shard(id);
        std::lock_guard<std::mutex> hold(s.lock);
        return s.ids.insert(id).second;
    }
    bool contains(const DirIdentity& id) {
        if (!has_first_) return false;
        if (id == first_) return true;
        Shards* shards = shards_.load(std::memory_order_acquire);
        if (!shards) return false;
        Shard& s = (*shards)[DirIdentityHash()(id) % kShards];
        std::lock_guard<std::mutex> hold(s.lock);
        return s.ids.contains(id);
    }
    // Lets go of the identities of a row no worker looks at any more: a
    // row's own lives as long as the rows made with it.
    void release() { delete shards_.exchange(nullptr, std::memory_order_acq_rel); }
    void move_to(std::unordered_set<DirIdentity, DirIdentityHash>& out) {
        if (has_first_) out.insert(first_);
        Shards* shards = shards_.load(std::memory_order_acquire);
        if (!shards) return;
        for (Shard& s : *shards) {
            std::lock_guard<std::mutex> hold(s.lock);
            out.insert(s.ids.begin(), s.ids.end());
            s.ids.clear();
        }
    }

private:
    static constexpr std::size_t kShards = 16;
    struct Shard {
        std::mutex lock;
        std::unordered_set<DirIdentity, DirIdentityHash> ids;
    };
    using Shards = std::array<Shard, kShards>;
    Shard& shard(const DirIdentity& id) {
        Shards* shards = shards_.load(std::memory_order_acquire);
        if (!shards) {
            auto* made = new Shards;
            if (shards_.compare_exchange_strong(shards, made, std::memory_order_acq_rel)) shards = made;
            else delete made;
        }
        return (*shards)[DirIdentityHash()(id) % kShards];
    }
    bool has_first_ = false;
    DirIdentity first_;
    std::atomic<Shards*> shards_{nullptr};
};

struct RowWork {
    int index = 0;
    std::string name;
    DirIdentity id;  // a subdirectory row's, as the root's search found it
    bool parent = false;
    bool first_entry = false;            // the root search's first entry, handled even after a stop
    bool other_file_system = false;      // a mount point below the root: a row that counts nothing
    std::atomic<std::int64_t> tasks{0};  // directories of the row waiting or being listed
    ProcessedSet processed;
};
using RowRef = std::shared_ptr<RowWork>;

struct RowBundle;

struct Task {
    PendingDir dir;
    RowWork* row = nullptr;            // alive while it has tasks: the run's, or the pool's once left to it
    std::unique_ptr<NameChunk> chunk;  // set: these files of a folder, not a folder
    std::uint32_t order = 0;           // its place in its parent's listing
    // Set (and `row` null): rows' first directories, taken together and
    // counted one after another, so that a root of many small rows costs
    // the queue a turn for some rows, not for each.
    std::unique_ptr<RowBundle> bundle;
};

struct RowBundle {
    std::vector<Task> rows;
};

class WorkQueue {
public:
    enum class Order { BreadthFirst, DepthFirst };
    // Where a task goes: taken next, or after everything waiting.
    enum class End { Next, Last };
    explicit WorkQueue(Order order) : next_at_front_(order == Order::BreadthFirst) {}

    void push(Task&& task, End end) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            put(std::move(task), end);
            wake = sleeping_ > 0;
        }
        if (wake) cv_.notify_one();
    }
    // Wakes only as many sleeping workers as there are tasks: a crowd woken
    // for a few tasks only fights over the lock, and a busy pool is woken
    // not at all.
    void push(std::vector<Task>& tasks, End end) {
        if (tasks.empty()) return;
        int sleeping = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            for (Task& t : tasks) put(std::move(t), end);
            sleeping = sleeping_;
        }
        const auto n = static_cast<int>(tasks.size());
        if (n >= sleeping) {
            if (sleeping > 0) cv_.notify_all();
        } else {
            for (int i = 0; i < n; ++i) cv_.notify_one();
        }
        tasks.clear();
    }
    // The next task, if one waits.
    bool take_next(Task& task) {
        std::lock_guard<std::mutex> hold(lock_);
        return take(task);
    }
    // Waits for a task; false once finished or stopped.
    bool wait_next(Task& task, const std::atomic<bool>& stop) {
        std::unique_lock<std::mutex> hold(lock_);
        while (tasks_.empty() && !finished_) {
            ++sleeping_;
            cv_.wait(hold);
            --sleeping_;
        }
        if (stop.load(std::memory_order_relaxed)) return false;
        return take(task);
    }
    bool empty() {
        std::lock_guard<std::mutex> hold(lock_);
        return tasks_.empty();
    }
    // No more tasks will be waited for.
    void finish() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            finished_ = true;
        }
        cv_.notify_all();
    }
    // What a stop left waiting lets go of its descriptors.
    void clear() {
        std::deque<Task> gone;
        std::lock_guard<std::mutex> hold(lock_);
        gone.swap(tasks_);
    }

private:
    void put(Task&& task, End end) {
        if ((end == End::Next) == next_at_front_) tasks_.push_front(std::move(task));
        else tasks_.push_back(std::move(task));
    }
    bool take(Task& task) {
        if (tasks_.empty()) return false;
        if (next_at_front_) {
            task = std::move(tasks_.front());
            tasks_.pop_front();
        } else {
            task = std::move(tasks_.back());
            tasks_.pop_back();
        }
        return true;
    }
    const bool next_at_front_;
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<Task> tasks_;
    bool finished_ = false;
    int sleeping_ = 0;  // workers waiting in wait_next
};

}  // namespace analysis
