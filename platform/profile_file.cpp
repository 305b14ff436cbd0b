#include "profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace platform {

namespace {

std::string_view Trim(std::string_view s) {
    constexpr std::string_view blanks = " \t";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool Same_Name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The name of a "[name]" line; nullopt for any other line.
std::optional<std::string_view> Header_Name(std::string_view text) {
    const auto t = Trim(text);
    if (t.empty() || t.front() != '[') return std::nullopt;
    const auto close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// A "key=value" line; comments (";"), headers and lines without "=" are none.
std::optional<KeyLine> Key_Line(std::string_view text) {
    const auto t = Trim(text);
    if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyLine{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

bool Breaks_Lines(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

bool Write_All(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A fresh file beside `target`, made with O_EXCL so that nothing else is hit.
int Create_Temp_Beside(const std::string& target, std::string& temp) {
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        temp = folder + "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" +
               std::to_string(tick % 1000000007) + ".tmp";
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {
    // O_NONBLOCK: a FIFO put where the file should be must not hang the program.
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        writable_ = errno == ENOENT;
        return;
    }
    std::string content;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[65536];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    if (!ok) {
        writable_ = false;
        return;
    }

    std::size_t pos = 0;
    while (pos < content.size()) {
        const auto nl = content.find('\n', pos);
        if (nl == std::string::npos) {
            lines_.push_back({content.substr(pos), ""});
            break;
        }
        Line line{content.substr(pos, nl - pos), "\n"};
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.end = "\r\n";
        }
        lines_.push_back(std::move(line));
        pos = nl + 1;
    }
}

std::optional<std::string> ProfileFile::Find(std::string_view section, std::string_view key) const {
    bool in_section = false;
    for (const Line& line : lines_) {
        if (const auto name = Header_Name(line.text)) {
            in_section = Same_Name(*name, section);
        } else if (in_section) {
            const auto entry = Key_Line(line.text);
            if (entry && Same_Name(entry->key, key)) return std::string(entry->value);
        }
    }
    return std::nullopt;
}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key, std::string_view default_value,
                                    std::string::size_type max_len) const {
    std::string value = Find(section, key).value_or(std::string(default_value));
    if (value.size() > max_len) value.resize(max_len);
    return value;
}

std::string ProfileFile::NewLineEnd() const {
    for (const Line& line : lines_)
        if (!line.end.empty()) return line.end;
    return "\n";
}

bool ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (!writable_) return false;
    if (Breaks_Lines(section) || section.find(']') != std::string_view::npos) return false;
    if (key.empty() || Breaks_Lines(key) || key.find('=') != std::string_view::npos || Trim(key) != key ||
        key.front() == ';' || key.front() == '[')
        return false;
    if (Breaks_Lines(value)) return false;

    // The key's first line, and the line a new key would follow: the last key
    // (or the header) of the section's first header.
    constexpr auto none = std::string::npos;
    std::size_t at = none, after = none;
    bool in_section = false, in_first = false, seen_section = false;
    for (std::size_t i = 0; i < lines_.size() && at == none; ++i) {
        if (const auto name = Header_Name(lines_[i].text)) {
            in_section = Same_Name(*name, section);
            in_first = in_section && !seen_section;
            seen_section = seen_section || in_section;
            if (in_first) after = i;
        } else if (in_section) {
            const auto entry = Key_Line(lines_[i].text);
            if (!entry) continue;
            if (in_first) after = i;
            if (Same_Name(entry->key, key)) at = i;
        }
    }

    std::vector<Line> lines = lines_;
    const std::string text = std::string(key) + "=" + std::string(value);
    const std::string end = NewLineEnd();
    if (at != none) {
        lines[at].text = text;
    } else if (after != none) {
        if (lines[after].end.empty()) lines[after].end = end;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after) + 1, Line{text, end});
    } else {
        if (!lines.empty() && lines.back().end.empty()) lines.back().end = end;
        lines.push_back({"[" + std::string(section) + "]", end});
        lines.push_back({text, end});
    }

    auto same = [](const Line& a, const Line& b) { return a.text == b.text && a.end == b.end; };
    if (std::equal(lines.begin(), lines.end(), lines_.begin(), lines_.end(), same)) return true;
    if (!Commit(lines)) return false;
    lines_ = std::move(lines);
    return true;
}

// Writes `lines` beside the file, flushes them to disk, and renames them over
// it: the file is either the old one or the new one, never a mix.
bool ProfileFile::Commit(const std::vector<Line>& lines) const {
    std::string target = path_;
    // A settings file that is a link (dotfile managers do this) stays one:
    // the file it names is the one replaced.
    struct stat st {};
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
        return false;  // a read-only file is not replaced behind its owner's back

    std::string temp;
    const int fd = Create_Temp_Beside(target, temp);
    if (fd < 0) return false;
    std::string content;
    for (const Line& line : lines) content += line.text + line.end;
    bool ok = !exists || fchmod(fd, st.st_mode & 07777) == 0;
    ok = ok && Write_All(fd, content) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

}  // namespace platform
