// What a usage run needs from whoever hosts it (the window, the terminal
// report, a test): the stop flag, the message pump, the progress text, the
// busy state, the sort choice and the two directory lists. The run reaches
// its host through nothing else.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analysis/dir_link.h"

namespace analysis {

// Directories waiting to be counted (taken from the front, appended at the
// back) and those already counted by the current call, known by identity.
// Used by the one-thread walk; the worker threads keep their own.
struct DirLists {
    std::deque<PendingDir> pending;
    std::unordered_set<DirIdentity, DirIdentityHash> processed;

    void clear_pending() { pending.clear(); }
    void clear_processed() { processed.clear(); }
};

// The checked state of the five sort radio buttons at the moment of asking.
struct SortChoice {
    bool by_name = true;
    bool by_size = false;
    bool by_files = false;
    bool ascending = true;
};

// What the terminal report may ask of a count beyond the window's numbers.
// The window always counts with the defaults.
struct CountOptions {
    bool disk_usage = false;           // allocated bytes (st_blocks * 512), not the apparent size
    bool hard_links_once = false;      // a file with several links counts in the first row that meets it
    std::vector<std::string> exclude;  // fnmatch patterns on an entry's name: not counted, not entered
    int threads = 0;                   // 0: the default for the root's disk
};

class RunHost {
public:
    virtual ~RunHost() = default;

    virtual bool stop_flag() const = 0;
    virtual void set_stop_flag(bool on) = 0;

    // Dispatches whatever is waiting; may run other handlers nested inside.
    virtual void pump() = 0;

    // The file last counted is dir + name, of `size` bytes; hosts keep it and
    // show it when they next draw, so this must stay cheap.
    virtual void note_file(std::string_view dir, std::string_view name, std::int64_t size) = 0;

    // True when the next pump shows the file noted last: only then does the
    // run build a file's path for note_file, and give its running totals.
    // Asked on the run's own thread, as often as per file, so it must be cheap.
    virtual bool note_wanted() { return true; }
    // Every file the run has counted so far and their bytes, all rows
    // together (a file with several links may be among them twice until its
    // row is written); given with the notes.
    virtual void note_totals(std::int64_t /*files*/, std::int64_t /*bytes*/) {}

    // Busy state: cursor, buttons, progress label.
    virtual void enter_busy() {}
    virtual void show_progress() {}
    virtual void leave_busy() {}

    // Full path of the directory the user chose; read once per run.
    virtual std::string root_directory() = 0;

    virtual SortChoice current_sort_choice() const = 0;

    // Only the calling thread's one-thread walk uses these.
    virtual DirLists& dir_lists() = 0;

    virtual const CountOptions& count_options() const {
        static const CountOptions defaults;
        return defaults;
    }

    // A directory that could not be opened or read, or an entry that could
    // not be examined (`error` is the errno); a vanished entry is not one.
    // May be called from the count's worker threads, several at once.
    virtual void read_problem(std::string_view /*path*/, int /*error*/) {}
};

}  // namespace analysis
