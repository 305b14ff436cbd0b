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

#include "platform/ini_text.h"

namespace platform {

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

    using Edit = IniEdit;

    // Sets each key to its value, in order (IniText::apply), and replaces the
    // file on disk once (replace_file: under a lock, through trusted links
    // only, built again on a version someone else put there meanwhile). Every
    // byte the edits do not concern stays, a leading UTF-8 byte order mark
    // included.
    //
    // Returns false when nothing was written, and then neither the file nor
    // this object has changed: the folder or the file cannot be written, the
    // file could not be read, a link is not the user's own, the new file
    // would be over the size limit, or an edit is not valid_edit. Edits that
    // change no byte touch nothing on disk and succeed.
    bool write_strings(const std::vector<Edit>& edits);
    bool write_string(std::string_view section, std::string_view key, std::string_view value) {
        return write_strings({Edit{std::string(section), std::string(key), std::string(value)}});
    }

    // For tests: runs after the new file is written and just before it is
    // checked against the old one and renamed into place.
    static inline void (*before_replace_hook)(const std::string& target) = nullptr;

private:
    std::string path_;
    IniText content_;
    bool writable_ = true;
    std::optional<std::int64_t> size_over_limit_;
};

}  // namespace platform
