// An initialization ("profile") file of the usual form: "[section]" headers
// and "key=value" lines. It stands in for the old profile-string functions:
// names match without regard to ASCII case, a write changes only the one line
// it concerns, and the file on disk is only ever replaced whole, so that no
// failure (or crash) leaves half a file or loses a line someone else put there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ProfileFile {
public:
    // Reads the file at `path` once. A missing file reads as empty and is
    // created by the first write. A file that exists but cannot be read, or
    // is not a regular file, also reads as empty, but refuses every write:
    // replacing it would lose whatever it holds.
    explicit ProfileFile(std::string path);

    const std::string& Path() const { return path_; }

    // The value of the first line of `key` in a section named `section`
    // (file order, duplicates of the section included), with blanks and tabs
    // trimmed from both ends; nullopt when there is none. Bytes are returned
    // as they stand: the file need not be text.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    // Find's value cut to `max_len` bytes, or `default_value` (also cut)
    // when the key is missing. A key with nothing after "=" reads as "".
    std::string ReadString(std::string_view section, std::string_view key, std::string_view default_value,
                           std::string::size_type max_len = std::string::npos) const;

    // Sets `key` to `value` and replaces the file on disk at once: the key's
    // first line is rewritten where it stands ("key=value", its line end
    // kept); a new key goes after the last key of the section's first header,
    // and a new section at the end of the file. Every other byte stays.
    //
    // Returns false when the key was not written, and then neither the file
    // nor this object has changed: the folder or the file cannot be written,
    // the file could not be read at load, or a name or the value holds a line
    // break or NUL (or the key an "=", or the section a "]"), which would
    // break the file's lines. A write that changes no byte touches nothing on
    // disk and succeeds.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);

private:
    struct Line {
        std::string text;  // without its line end
        std::string end;   // "\n", "\r\n", or "" for a last line without one
    };

    bool Commit(const std::vector<Line>& lines) const;
    std::string NewLineEnd() const;

    std::string path_;
    std::vector<Line> lines_;
    bool writable_ = true;
};

}  // namespace platform
