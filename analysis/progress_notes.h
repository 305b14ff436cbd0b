// The file counted last, for the progress label, without string work per
// file beyond a copy of its name: each worker publishes its latest file in
// a slot of its own (a seqlock over the name's bytes, and a time stamp), and
// the pump picks the newest of all. The directory changes only between
// listings, under a lock the pump takes too, so that the name read always
// belongs to the directory read with it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "analysis/dir_link.h"

namespace analysis {

// A time stamp cheap enough per file, and ordered across threads.
std::uint64_t note_stamp();

class NoteSlot {
public:
    // The worker's, per file.
    void note(const DirRef& dir, std::string_view name) {
        if (dir.get() != dir_seen_) {
            std::lock_guard<std::mutex> hold(dir_lock_);
            dir_ = dir;
            dir_seen_ = dir.get();
        }
        const std::uint64_t s = seq_.load(std::memory_order_relaxed);
        // Odd while writing. Each word's store is a release, so none comes
        // before the odd count; the reader's loads are acquires, so none of
        // its words is read after its second look at the count.
        seq_.store(s + 1, std::memory_order_relaxed);
        const std::size_t length = std::min(name.size(), kMostBytes);
        for (std::size_t at = 0; at < length; at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, name.data() + at, std::min<std::size_t>(8, length - at));
            words_[at / 8].store(word, std::memory_order_release);
        }
        length_.store(static_cast<std::uint32_t>(length), std::memory_order_release);
        stamp_.store(note_stamp(), std::memory_order_release);
        seq_.store(s + 2, std::memory_order_release);
    }

    // The worker's: true until its first note.
    bool empty() const { return dir_seen_ == nullptr; }

    // The pump's: false when nothing was noted.
    bool read(DirRef& dir, std::string& name, std::uint64_t& stamp) {
        std::lock_guard<std::mutex> hold(dir_lock_);
        if (!dir_) return false;
        for (int tries = 0; tries < 1000; ++tries) {
            const std::uint64_t before = seq_.load(std::memory_order_acquire);
            if (before & 1) continue;  // the worker is writing: a few words
            const std::uint32_t length = length_.load(std::memory_order_acquire);
            std::array<std::uint64_t, kMostBytes / 8> words;
            for (std::size_t at = 0; at < length; at += 8)
                words[at / 8] = words_[at / 8].load(std::memory_order_acquire);
            stamp = stamp_.load(std::memory_order_acquire);
            if (seq_.load(std::memory_order_relaxed) != before) continue;
            name.assign(reinterpret_cast<const char*>(words.data()), length);
            dir = dir_;
            return true;
        }
        return false;
    }

private:
    static constexpr std::size_t kMostBytes = 256;  // a name has at most 255
    const DirLink* dir_seen_ = nullptr;             // the worker's own
    std::mutex dir_lock_;
    DirRef dir_;
    std::atomic<std::uint64_t> seq_{0};
    std::atomic<std::uint32_t> length_{0};
    std::atomic<std::uint64_t> stamp_{0};
    std::array<std::atomic<std::uint64_t>, kMostBytes / 8> words_{};
};

}  // namespace analysis
