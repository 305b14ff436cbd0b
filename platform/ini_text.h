// The text of an initialization ("profile") file: "[section]" headers and
// "key=value" lines, each kept with its own line end, so that a change
// rewrites only the line it concerns and leaves every other byte as it was.
// Names match without regard to ASCII case. Only text: no file is touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Whether two names (or values) in the file are the same without regard to
// ASCII case, as the file's sections and keys are matched.
bool same_profile_name(std::string_view a, std::string_view b);

struct IniEdit {
    std::string section, key, value;
};

// False for an edit that would break the file's lines: a name or a value
// holding a line break or NUL, a key holding "=" (or empty, blank-edged, or
// starting as a comment or a header does), a section holding "]".
bool valid_edit(const IniEdit& edit);

class IniText {
public:
    // Lines end at "\n", "\r\n" or a lone "\r"; a leading UTF-8 byte order
    // mark is kept apart.
    static IniText parse(const std::string& bytes);

    // The value of the first line of `key` in a section named `section`
    // (file order, duplicates of the section included), with blanks and tabs
    // trimmed from both ends; nullopt when there is none.
    std::optional<std::string> find(std::string_view section, std::string_view key) const;

    // Sets `edit.key` to its value: the key's first line is rewritten where
    // it stands ("key=value", its line end kept); a new key goes after the
    // last key of the section's first header, and a new section at the end.
    void apply(const IniEdit& edit);

    // The file's bytes, the byte order mark first if it had one.
    std::string bytes() const;

    bool operator==(const IniText&) const = default;

private:
    struct Line {
        std::string text;  // without its line end
        std::string end;   // "\n", "\r\n", "\r", or "" for a last line without one
        bool operator==(const Line&) const = default;
    };
    bool byte_order_mark_ = false;
    std::vector<Line> lines_;
};

}  // namespace platform
