// The export's text: the spelling of names and numbers is ncdu's own, so that
// its reader and gdu's take the file, and ours reads back the same bytes.
#include "analysis/ncdu_writer.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace analysis {

namespace {

// Spells directory and file events as nested JSON arrays and writes them to a descriptor. Text
// collects in buf_, while pieces that lie in other files are merely noted in parts_, which keeps
// the order of both, until flush() joins them. devs_ holds one device for each open directory, so
// it serves as the nesting depth and as the device that entries inherit. After begin_background()
// a flush hands buf_ and parts_ over as a numbered batch, which threads put together side by side
// but write in number order. finish() closes the document and gives the first error.
constexpr std::size_t kFlushAt = 64 * 1024;
// Bounds the list itself: many tiny file pieces would make it long well before their bytes reach
// the flush size.
constexpr std::size_t kMostParts = 4096;
// Threads of its own gather larger batches, a few at a time.
constexpr std::size_t kBackgroundFlushAt = 128 * 1024;
constexpr std::size_t kBackgroundParts = 16 * 1024;
constexpr int kGatherers = 4;
// Comes to 8: one batch in the hands of each of the 4 threads, and as many again waiting.
constexpr std::size_t kBatchesOut = 2 * kGatherers;

template <class T>
void append_number(std::string& out, T value) {
    // A 64-bit integer takes at most 20 characters, sign included, so to_chars has room and its
    // error code needs no look.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

// The key goes in unescaped, so it must need no escapes. The leading comma relies on a field
// already standing in the object, which append_ncdu_head's name provides.
void append_key(std::string& out, const char* key) {
    out += ",\"";
    out += key;
    out += "\":";
}

template <class T>
void append_field(std::string& out, const char* key, T value) {
    append_key(out, key);
    append_number(out, value);
}

}  // namespace

// nullptr makes append_ncdu_object leave the field out; the return after the switch covers a value
// that is none of the enumerators.
const char* ncdu_excluded_text(NcduExcluded why) {
    switch (why) {
    case NcduExcluded::None: return nullptr;
    case NcduExcluded::Pattern: return "pattern";
    case NcduExcluded::OtherFs: return "otherfs";
    case NcduExcluded::KernFs: return "kernfs";
    case NcduExcluded::FromLink: return "frmlnk";
    }
    return nullptr;
}

void append_ncdu_string(std::string& out, std::string_view raw) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    // Runs that need no escape go in at once: most names are one.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
        // below 0x20; unsigned, they stay in the plain run.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7f && c != '"' && c != '\\') continue;
        // For a, newline, b: at i = 1 the run "a" goes out, plain becomes 2, the escape follows,
        // and the append after the loop adds "b".
        out.append(raw.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (b < 0x20 || b == 0x7f) {
                out += "\\u00";
                out += kHex[b >> 4];
                out += kHex[b & 15];
            }
        }
    }
    out.append(raw.data() + plain, raw.size() - plain);
    out += '"';
}

void append_ncdu_head(std::string& out, const NcduEntry& e) {
    out += "{\"name\":";
    append_ncdu_string(out, e.name);
    if (e.asize > 0) append_field(out, "asize", e.asize);
    if (e.dsize > 0) append_field(out, "dsize", e.dsize);
}

void append_ncdu_object(std::string& out, const NcduEntry& e, std::uint64_t parent_dev, bool is_dir, bool with_dev) {
    append_ncdu_head(out, e);
    // A reader takes a missing device to be the enclosing directory's: under device 5, an entry on
    // 5 says nothing and one on 7 gets "dev":7.
    if (with_dev || e.dev != parent_dev) append_field(out, "dev", e.dev);
    // More than one link is enough to be marked hlnkc, even with the flag unset. With the flag set
    // and a link count of 0, the inode is written and nlink left out.
    if (!is_dir && (e.hlnkc || e.nlink > 1)) {
        append_field(out, "ino", e.ino);
        out += ",\"hlnkc\":true";
        if (e.nlink > 0) append_field(out, "nlink", e.nlink);
    }
    if (e.read_error) out += ",\"read_error\":true";
    if (const char* why = ncdu_excluded_text(e.excluded)) {
        append_key(out, "excluded");
        out += '"';
        out += why;
        out += '"';
    }
    if (e.notreg && !is_dir) out += ",\"notreg\":true";
    if (e.has_mtime) append_field(out, "mtime", e.mtime);
    out += '}';
}

NcduWriter::NcduWriter(int fd, const NcduMetadata& meta)
    : fd_(fd), meta_(meta), flush_at_(kFlushAt), most_parts_(kMostParts) {
    // Entries are appended before the size is checked, so the buffer overshoots the threshold by
    // the last one; the extra room usually takes it without reallocating.
    buf_.reserve(kFlushAt + 4096);
}

// Threads must be joined before they are destroyed. Without background threads, text still held is
// dropped here: ending the document and writing it out is finish()'s work.
NcduWriter::~NcduWriter() { end_background(); }

// Leaves the outer array open for finish() to close. As the header precedes every entry, each
// entry can begin with a comma.
void NcduWriter::header() {
    if (started_) return;
    started_ = true;
    buf_ += "[1,2,{\"progname\":";
    append_ncdu_string(buf_, meta_.progname);
    buf_ += ",\"progver\":";
    append_ncdu_string(buf_, meta_.progver);
    buf_ += ",\"timestamp\":";
    append_number(buf_, meta_.timestamp);
    buf_ += '}';
}

void NcduWriter::open_dir(const NcduEntry& dir) {
    if (finished_) return;
    header();
    buf_ += ",\n[";
    // An empty devs_ means the root, which states its device even when that is 0, the value
    // current_dev() gives before it.
    append_ncdu_object(buf_, dir, current_dev(), true, devs_.empty());
    // Pushed after the object is spelt, since until then current_dev() must still be the parent's.
    devs_.push_back(dir.dev);
    if (buf_.size() >= flush_at_) flush();
}

void NcduWriter::open_dir_spelt(std::string_view head, std::uint64_t dev, bool read_error) {
    if (finished_) return;
    header();
    if (buf_.size() + head.size() >= flush_at_) flush();
    buf_ += ",\n[";
    buf_ += head;
    close_head(dev, read_error);
}

void NcduWriter::open_dir_from(int fd, std::uint64_t at, std::size_t head, std::uint64_t dev, bool read_error) {
    if (finished_) return;
    header();
    buf_ += ",\n[";
    add_from(fd, at, head);
    close_head(dev, read_error);
    if (pending_ + buf_.size() >= flush_at_ || parts_.size() >= most_parts_) flush();
}

void NcduWriter::close_head(std::uint64_t dev, bool read_error) {
    // The same fields, in the same order, as append_ncdu_object gives a directory.
    if (devs_.empty() || dev != current_dev()) append_field(buf_, "dev", dev);
    if (read_error) buf_ += ",\"read_error\":true";
    buf_ += '}';
    devs_.push_back(dev);
}

void NcduWriter::file(const NcduEntry& file) {
    if (finished_ || devs_.empty()) return;
    append_ncdu_file(buf_, file, current_dev());
    if (buf_.size() >= flush_at_) flush();
}

void NcduWriter::close_dir() {
    // A close without an open directory is ignored, which keeps the brackets balanced.
    if (finished_ || devs_.empty()) return;
    buf_ += ']';
    devs_.pop_back();
    if (buf_.size() >= flush_at_) flush();
}

void NcduWriter::append_piece(std::string_view text) {
    if (finished_ || devs_.empty()) return;
    if (buf_.size() + text.size() >= flush_at_) flush();
    // A piece too large to be worth copying goes straight out, unless a
    // batch may be on its way.
    if (text.size() >= kFlushAt && !background_) {
        // Nothing held is overtaken: without a background flush_at_ is kFlushAt, so a text this
        // large has just made the line above flush.
        write_all(text);
    } else {
        buf_ += text;
    }
}

// Just the place is noted, so the descriptor must stay open and the bytes unchanged until the
// batch is read.
void NcduWriter::append_from(int fd, std::uint64_t at, std::uint64_t size) {
    if (finished_ || devs_.empty()) return;
    add_from(fd, at, size);
    if (pending_ + buf_.size() >= flush_at_ || parts_.size() >= most_parts_) flush();
}

void NcduWriter::add_from(int fd, std::uint64_t at, std::uint64_t size) {
    if (size == 0) return;
    // The buffer's text so far comes before this piece, so it has to become a part first.
    note_buffer();
    parts_.push_back({fd, at, size});
    pending_ += size;
}

// Turns what buf_ gained since the last call into a part: with 3 bytes noted and 20 held, a part
// of 17. The sizes of the buffer parts thus add up to buf_noted_, which lets gather() walk buf_
// front to back.
void NcduWriter::note_buffer() {
    if (buf_.size() > buf_noted_) parts_.push_back({-1, 0, buf_.size() - buf_noted_});
    buf_noted_ = buf_.size();
}

namespace {

// Pieces read at once when they follow one another in their file, up to this.
constexpr std::uint64_t kMostRun = 1 << 20;

int pread_all(int fd, char* into, std::size_t size, std::uint64_t at) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, into + got, size - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 bytes means the file ends before the piece does; that sets no errno, so EIO
        // stands for it.
        if (n <= 0) return n < 0 ? errno : EIO;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

// The batch's text in one piece: 0, or the errno of a read. A directory's
// opening and its files follow one another in their file: one read.
int NcduWriter::gather(const std::string& buf, const std::vector<Part>& parts, std::string& scratch,
                       std::string& text) {
    text.clear();
    std::size_t from = 0;
    std::size_t i = 0;
    while (i < parts.size()) {
        const Part& first = parts[i];
        if (first.fd < 0) {
            text.append(buf, from, first.size);
            from += first.size;
            ++i;
            continue;
        }
        std::size_t last = i;
        std::uint64_t end = first.at + first.size;
        for (std::size_t k = i + 1; k < parts.size(); ++k) {
            const Part& p = parts[k];
            // Buffer text between two file pieces does not end the run: the copying loop below
            // puts it back in its place.
            if (p.fd < 0) continue;
            // With 40 bytes at 100, some buffer text, then 60 bytes at 140 of the same file, end
            // goes from 140 to 200: one read of 100 bytes, the second piece copied from offset 40.
            // The limit applies to joining; a single larger piece is still read whole.
            if (p.fd != first.fd || p.at != end || end - first.at + p.size > kMostRun) break;
            end += p.size;
            last = k;
        }
        scratch.resize(static_cast<std::size_t>(end - first.at));
        if (const int error = pread_all(first.fd, scratch.data(), scratch.size(), first.at)) return error;
        for (; i <= last; ++i) {
            const Part& p = parts[i];
            if (p.fd < 0) {
                text.append(buf, from, p.size);
                from += p.size;
            } else {
                text.append(scratch, static_cast<std::size_t>(p.at - first.at), static_cast<std::size_t>(p.size));
            }
        }
    }
    return 0;
}

void NcduWriter::write_text(int fd, std::string_view text, int& error) {
    std::size_t done = 0;
    // An error already set keeps anything from being written; short writes go on from where they
    // stopped.
    while (done < text.size() && error == 0) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
}

void NcduWriter::write_all(std::string_view text) { write_text(fd_, text, error_); }

// Batches gathered into one text each by a few threads at once, and written
// in their order: reading the pieces back costs more than writing them.
struct NcduWriter::Background {
    struct Batch {
        std::uint64_t number;
        std::string buf;
        std::vector<Part> parts;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Batch> waiting;
    std::uint64_t handed = 0;   // batches handed so far
    std::uint64_t written = 0;  // the next one to write waits for this
    std::size_t busy = 0;       // taken, not yet written
    bool ending = false;
    int error = 0;
    std::vector<std::thread> threads;

    void gather(int fd) {
        std::string text, scratch;
        std::unique_lock hold(lock);
        for (;;) {
            changed.wait(hold, [this] { return !waiting.empty() || ending; });
            // Ending counts only once the queue is empty, so batches already handed over are still
            // written.
            if (waiting.empty()) return;
            Batch batch = std::move(waiting.front());
            waiting.pop_front();
            ++busy;
            hold.unlock();
            int failed = NcduWriter::gather(batch.buf, batch.parts, scratch, text);
            hold.lock();
            // This wait ends because batches are taken in number order: every lower number is
            // already with some thread.
            changed.wait(hold, [&] { return written == batch.number; });
            if (error == 0) {
                // Written without the lock, so that others can take and hand over batches
                // meanwhile; the order holds because written has not moved on yet.
                hold.unlock();
                if (failed == 0) write_text(fd, text, failed);
                hold.lock();
                if (error == 0) error = failed;
            }
            // Counted after a failure too, or the thread with the next number would wait forever.
            ++written;
            --busy;
            changed.notify_all();
        }
    }
};

void NcduWriter::begin_background() {
    if (background_) return;
    auto bg = std::make_unique<Background>();
    try {
        // The threads keep a plain pointer to the Background, which stays valid when the
        // unique_ptr is moved into background_.
        for (int i = 0; i < kGatherers; ++i) bg->threads.emplace_back([b = bg.get(), fd = fd_] { b->gather(fd); });
    } catch (const std::system_error&) {
        if (bg->threads.empty()) return;  // written here, as it comes
    }
    background_ = std::move(bg);
    flush_at_ = kBackgroundFlushAt;
    most_parts_ = kBackgroundParts;
}

void NcduWriter::end_background() {
    if (!background_) return;
    // Has to come while background_ is still set, so that the text held goes out as the last
    // batch, behind those before it.
    flush();
    Background& b = *background_;
    {
        std::lock_guard hold(b.lock);
        b.ending = true;
    }
    b.changed.notify_all();
    for (std::thread& t : b.threads) t.join();
    // With the threads joined, their error can be read without the lock.
    if (error_ == 0) error_ = b.error;
    background_.reset();
    flush_at_ = kFlushAt;
    most_parts_ = kMostParts;
}

void NcduWriter::flush() {
    if (parts_.empty() && !background_) {
        write_all(buf_);
        buf_.clear();
        return;
    }
    note_buffer();
    if (background_) {
        Background& b = *background_;
        {
            std::unique_lock hold(b.lock);
            // The caller waits here while 8 batches are out, which bounds memory when the output
            // is slower than the scan.
            b.changed.wait(hold, [&b] { return b.waiting.size() + b.busy < kBatchesOut; });
            // Taking over the threads' error stops further batches from being queued.
            if (b.error && !error_) error_ = b.error;
            // Numbered and queued under one lock, so the queue's order is the numbers' order.
            if (!parts_.empty() && error_ == 0) b.waiting.push_back({b.handed++, std::move(buf_), std::move(parts_)});
        }
        b.changed.notify_all();
    } else if (error_ == 0) {
        std::string scratch, text;
        error_ = gather(buf_, parts_, scratch, text);
        if (error_ == 0) write_all(text);
    }
    // Needed after a move as well, which leaves the contents unspecified. After an error the text
    // is dropped here, so it does not pile up.
    buf_.clear();
    parts_.clear();
    buf_noted_ = 0;
    pending_ = 0;
}

int NcduWriter::finish() {
    if (!finished_) {
        header();
        while (!devs_.empty()) close_dir();
        buf_ += "]\n";
        // Set after the closing loop, since close_dir() does nothing once it is true.
        finished_ = true;
        flush();
        // Waits for the threads' writes, so that error_ is final when returned; a second finish()
        // just returns it again.
        end_background();
    }
    return error_;
}

}  // namespace analysis
