// The export's text: the spelling of names and numbers is ncdu's own, so that
// its reader and gdu's take the file, and ours reads back the same bytes.
#include "analysis/ncdu_writer.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace analysis {

namespace {

constexpr std::size_t kFlushAt = 64 * 1024;

template <class T>
void append_number(std::string& out, T value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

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
    for (const char c : raw) {
        const auto b = static_cast<unsigned char>(c);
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
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void append_ncdu_object(std::string& out, const NcduEntry& e, std::uint64_t parent_dev, bool is_dir, bool with_dev) {
    out += "{\"name\":";
    append_ncdu_string(out, e.name);
    if (e.asize > 0) append_field(out, "asize", e.asize);
    if (e.dsize > 0) append_field(out, "dsize", e.dsize);
    if (with_dev || e.dev != parent_dev) append_field(out, "dev", e.dev);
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

NcduWriter::NcduWriter(int fd, const NcduMetadata& meta) : fd_(fd), meta_(meta) { buf_.reserve(kFlushAt + 4096); }

NcduWriter::~NcduWriter() = default;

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
    append_ncdu_object(buf_, dir, current_dev(), true, devs_.empty());
    devs_.push_back(dir.dev);
    if (buf_.size() >= kFlushAt) flush();
}

void NcduWriter::file(const NcduEntry& file) {
    if (finished_ || devs_.empty()) return;
    append_ncdu_file(buf_, file, current_dev());
    if (buf_.size() >= kFlushAt) flush();
}

void NcduWriter::close_dir() {
    if (finished_ || devs_.empty()) return;
    buf_ += ']';
    devs_.pop_back();
    if (buf_.size() >= kFlushAt) flush();
}

void NcduWriter::append_piece(std::string_view text) {
    if (finished_ || devs_.empty()) return;
    if (buf_.size() + text.size() >= kFlushAt) flush();
    // A piece too large to be worth copying goes straight out.
    if (text.size() >= kFlushAt) {
        write_all(text);
    } else {
        buf_ += text;
    }
}

void NcduWriter::write_all(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size() && error_ == 0) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno != EINTR) error_ = errno;
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
}

void NcduWriter::flush() {
    write_all(buf_);
    buf_.clear();
}

int NcduWriter::finish() {
    if (!finished_) {
        header();
        while (!devs_.empty()) close_dir();
        buf_ += "]\n";
        finished_ = true;
        flush();
    }
    return error_;
}

}  // namespace analysis
