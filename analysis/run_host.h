// What a usage run needs from whoever hosts it (the window, the terminal
// report, a test): the stop flag, the message pump, the progress text, the
// busy state, the root and the sort choice as the front end has them, and
// where read problems go. The run reaches its host through nothing else;
// what it counts with (CountOptions) is given to the run itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace analysis {

// The checked state of the five sort radio buttons at the moment of asking.
struct SortChoice {
    bool by_name = true;
    bool by_size = false;
    bool by_files = false;
    bool ascending = true;
    // By size means by the exact bytes rather than by the KB: for a front end
    // that shows the bytes (larchfield-report -h), so that the order follows
    // what it shows.
    bool exact_size = false;
};

// What a read problem was: a directory that could not be opened or read, or
// an entry listed in one that could not be examined.
enum class ProblemKind : unsigned char { Directory, Entry };

class RunHost {
public:
    virtual ~RunHost() = default;

    virtual bool stop_flag() const = 0;
    virtual void set_stop_flag(bool on) = 0;

    // Dispatches whatever is waiting; may run other handlers nested inside.
    virtual void pump() = 0;
    // False for a host whose pump never shows the rows nor lets a handler at
    // them (a terminal's, which draws a status line): a sort then moves the
    // rows once, at its end, rather than before every pump.
    virtual bool pump_shows_rows() const { return true; }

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

    // Full path of the directory the user chose; read once per run, as it
    // starts (a run held back behind a sort counts what is chosen then).
    virtual std::string root_directory() = 0;

    // Read when the run sorts, at its end: a click during the run counts.
    virtual SortChoice current_sort_choice() const = 0;

    // A directory that could not be opened or read, or an entry that could
    // not be examined (`error` is the errno); a vanished entry is not one.
    // May be called from the count's worker threads, several at once.
    virtual void read_problem(std::string_view /*path*/, int /*error*/, ProblemKind /*kind*/) {}
};

}  // namespace analysis
