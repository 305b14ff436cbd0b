// The export's text: the spelling of names and numbers is ncdu's own, so that
// its reader and gdu's take the file, and ours reads back the same bytes.
#include "analysis/ncdu_writer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace analysis {

namespace {

constexpr std::size_t kFlushAt = 64 * 1024;
constexpr std::size_t kCopyBelow = 256;
constexpr std::size_t kMostParts = 1024;  // IOV_MAX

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
    // Runs that need no escape go in at once: most names are one.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7f && c != '"' && c != '\\') continue;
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

void NcduWriter::open_dir_spelt(std::string_view head, std::uint64_t dev, bool read_error) {
    if (finished_) return;
    header();
    if (buf_.size() + head.size() >= kFlushAt) flush();
    buf_ += ",\n[";
    buf_ += head;
    // The same fields, in the same order, as append_ncdu_object gives a directory.
    if (devs_.empty() || dev != current_dev()) append_field(buf_, "dev", dev);
    if (read_error) buf_ += ",\"read_error\":true";
    buf_ += '}';
    devs_.push_back(dev);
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

void NcduWriter::append_borrowed(std::string_view text) {
    // A short text costs less copied than written on its own.
    if (text.size() < kCopyBelow) {
        append_piece(text);
        return;
    }
    if (finished_ || devs_.empty()) return;
    note_buffer();
    parts_.push_back({text.data(), text.size()});
    borrowed_ += text.size();
    if (borrowed_ + buf_.size() >= kFlushAt || parts_.size() >= kMostParts) flush();
}

void NcduWriter::note_buffer() {
    if (buf_.size() > buf_noted_) parts_.push_back({nullptr, buf_.size() - buf_noted_});
    buf_noted_ = buf_.size();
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
    if (parts_.empty()) {
        write_all(buf_);
        buf_.clear();
        return;
    }
    note_buffer();
    std::vector<iovec> iov;
    iov.reserve(parts_.size());
    std::size_t from = 0;
    for (const Part& p : parts_) {
        if (p.data) {
            iov.push_back({const_cast<char*>(p.data), p.size});
        } else {
            iov.push_back({buf_.data() + from, p.size});
            from += p.size;
        }
    }
    std::size_t i = 0;
    while (i < iov.size() && error_ == 0) {
        const ssize_t n = ::writev(fd_, iov.data() + i, static_cast<int>(std::min(iov.size() - i, kMostParts)));
        if (n < 0) {
            if (errno != EINTR) error_ = errno;
            continue;
        }
        auto left = static_cast<std::size_t>(n);
        while (i < iov.size() && iov[i].iov_len <= left) left -= iov[i++].iov_len;
        if (left > 0) {
            iov[i].iov_base = static_cast<char*>(iov[i].iov_base) + left;
            iov[i].iov_len -= left;
        }
    }
    buf_.clear();
    parts_.clear();
    buf_noted_ = 0;
    borrowed_ = 0;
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
