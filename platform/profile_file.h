// An initialization ("profile") file of the usual form: "[section]" headers
// and "key=value" lines. It stands in for the old profile-string functions:
// names match without regard to ASCII case, a write changes only the one line
// it concerns, and the file on disk is only ever replaced whole, so that no
// failure (or crash) leaves half a file or loses a line someone else put there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Whether two names (or values) in the file are the same without regard to
// ASCII case, as the file's sections and keys are matched.
bool same_profile_name(std::string_view a, std::string_view b);

class ProfileFile {
public:
    // Reads the file at `path` once. A missing file reads as empty and is
    // created by the first write. A file that exists but cannot be read, is
    // not a regular file, or is larger than 1 MiB (far above any real one)
    // also reads as empty, but refuses every write: replacing it would lose
    // whatever it holds. Only the first 1 MiB and a byte are ever read.
    explicit ProfileFile(std::string path);

    const std::string& path() const { return path_; }

    // Files larger than this are neither read nor rewritten.
    static constexpr std::int64_t kMaxSize = std::int64_t{1} << 20;
    // The size of a file that exists and is over kMaxSize, so that no write
    // will replace it whatever is tried; nullopt for any other file.
    std::optional<std::int64_t> size_over_limit() const { return size_over_limit_; }

    // The value of the first line of `key` in a section named `section`
    // (file order, duplicates of the section included), with blanks and tabs
    // trimmed from both ends; nullopt when there is none. Bytes are returned
    // as they stand: the file need not be text.
    std::optional<std::string> find(std::string_view section, std::string_view key) const;

    // find's value cut to `max_len` bytes, or `default_value` (also cut)
    // when the key is missing. A key with nothing after "=" reads as "".
    std::string read_string(std::string_view section, std::string_view key, std::string_view default_value,
                            std::string::size_type max_len = std::string::npos) const;

    struct Edit {
        std::string section, key, value;
    };

    // Sets each key to its value, in order, and replaces the file on disk
    // once: a key's first line is rewritten where it stands ("key=value", its
    // line end kept); a new key goes after the last key of the section's first
    // header, and a new section at the end of the file. Every other byte
    // stays, a leading UTF-8 byte order mark included.
    //
    // The edits are applied to the file as it is now, read again under a lock
    // shared by every instance of the program (a lock file beside it, waited
    // for a second at most, and not again by the saves that follow soon
    // after); if the file still changes before the new one takes its place,
    // it is read and the edits applied again. The new file keeps the old
    // one's mode, owner and group. Temporary files that a killed save left
    // are removed.
    //
    // Everything happens inside the file's folder: a file that is a link is
    // followed (and stays a link) only when the link belongs to the user
    // saving (or to root) and the file it names to the user saving, and so
    // for a folder that is a link; the lock file is never followed through a
    // link.
    //
    // Returns false when nothing was written, and then neither the file nor
    // this object has changed: the folder or the file cannot be written, the
    // file could not be read, a link is not the user's own, the new file
    // would be over the size limit, or a name or a value holds a line break
    // or NUL (or a key an "=", or a section a "]"), which would break the
    // file's lines. Edits that change no byte touch nothing on disk and
    // succeed.
    bool write_strings(const std::vector<Edit>& edits);
    bool write_string(std::string_view section, std::string_view key, std::string_view value) {
        return write_strings({Edit{std::string(section), std::string(key), std::string(value)}});
    }

    // For tests: runs after the new file is written and just before it is
    // checked against the old one and renamed into place.
    static inline void (*before_replace_hook)(const std::string& target) = nullptr;

private:
    struct Line {
        std::string text;  // without its line end
        std::string end;   // "\n", "\r\n", "\r", or "" for a last line without one
        bool operator==(const Line&) const = default;
    };
    struct Content {
        bool byte_order_mark = false;
        std::vector<Line> lines;
        bool operator==(const Content&) const = default;
    };

    static Content parse(const std::string& bytes);
    static void apply(Content& content, const Edit& edit);

    std::string path_;
    Content content_;
    bool writable_ = true;
    std::optional<std::int64_t> size_over_limit_;
};

}  // namespace platform
