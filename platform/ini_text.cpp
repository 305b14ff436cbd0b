/*
 * Holds an INI file as a list of lines, each with its text and its own line end, so that an edit
 * leaves the other lines' text as it was. Parsing only cuts the bytes into lines; what a line
 * means is worked out again at each lookup or edit by the same two helpers, one for headers and
 * one for keys. Joining texts and ends gives the file back, byte for byte if nothing was edited.
 */
#include "platform/ini_text.h"

#include "platform/path.h"

namespace platform {

namespace {

std::string_view trim(std::string_view s) {
    constexpr std::string_view blanks = " \t";
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The name of a "[name]" line; nullopt for any other line.
std::optional<std::string_view> header_name(std::string_view text) {
    const auto t = trim(text);
    if (t.empty() || t.front() != '[') return std::nullopt;
    // Text after the bracket is ignored. A line with no closing bracket is no header, so the
    // section before it goes on.
    const auto close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(t.substr(1, close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// A "key=value" line; comments (";"), headers and lines without "=" are none.
std::optional<KeyLine> key_line(std::string_view text) {
    const auto t = trim(text);
    if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
    // Only the first "=" divides: "a=b=c" is key "a" with value "b=c".
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyLine{trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

bool same_profile_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, whatever the locale; other bytes must match exactly.
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Checks that an edit, once written as lines, reads back under the same names. An edit should pass
// here before apply, which writes its strings unchecked. A "]" would end the section name early, a
// "=" would cut the key short, and outer blanks would be trimmed off the key on reading, so it
// would never match.
bool valid_edit(const IniEdit& e) {
    if (breaks_lines(e.section) || e.section.find(']') != std::string::npos) return false;
    const std::string_view key = e.key;
    if (key.empty() || breaks_lines(key) || key.find('=') != std::string_view::npos || trim(key) != key ||
        key.front() == ';' || key.front() == '[')
        return false;
    return !breaks_lines(e.value);
}

IniText IniText::parse(const std::string& bytes) {
    IniText content;
    std::string_view rest = bytes;
    // Left in place, the mark would hide a header on the first line, since trim does not remove
    // it. bytes() puts it back.
    if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        content.byte_order_mark_ = true;
        rest.remove_prefix(kByteOrderMark.size());
    }
    // A line ends at "\n", "\r\n" or a lone "\r".
    while (!rest.empty()) {
        const auto at = rest.find_first_of("\r\n");
        if (at == std::string_view::npos) {
            content.lines_.push_back({std::string(rest), ""});
            break;
        }
        // "\r\n" must count as one end, or each such line would be followed by an empty one. For
        // "a\r\nb", at is 1 and two bytes are taken, leaving "b".
        const std::size_t end_size = rest[at] == '\r' && at + 1 < rest.size() && rest[at + 1] == '\n' ? 2 : 1;
        content.lines_.push_back({std::string(rest.substr(0, at)), std::string(rest.substr(at, end_size))});
        rest.remove_prefix(at + end_size);
    }
    return content;
}

std::optional<std::string> IniText::find(std::string_view section, std::string_view key) const {
    // Keys above the first header belong to no section and are not found.
    bool in_section = false;
    for (const Line& line : lines_) {
        if (const auto name = header_name(line.text)) {
            in_section = same_profile_name(*name, section);
        } else if (in_section) {
            const auto entry = key_line(line.text);
            if (entry && same_profile_name(entry->key, key)) return std::string(entry->value);
        }
    }
    return std::nullopt;
}

// Replaces the key's first line in any section of that name, the same line find() reads; failing
// that, adds the key to the first such section, or a new section at the end.
void IniText::apply(const IniEdit& edit) {
    std::vector<Line>& lines = lines_;
    // The key's first line, and the line a new key would follow: the last key
    // (or the header) of the section's first header.
    constexpr auto none = std::string::npos;
    std::size_t at = none, after = none;
    bool in_section = false, in_first = false, seen_section = false;
    for (std::size_t i = 0; i < lines.size() && at == none; ++i) {
        if (const auto name = header_name(lines[i].text)) {
            in_section = same_profile_name(*name, edit.section);
            in_first = in_section && !seen_section;
            seen_section = seen_section || in_section;
            if (in_first) after = i;
        } else if (in_section) {
            const auto entry = key_line(lines[i].text);
            if (!entry) continue;
            // Blank lines and comments do not move this point, so a new key lands right after the
            // last key, ahead of the blank line before the next header.
            if (in_first) after = i;
            if (same_profile_name(entry->key, edit.key)) at = i;
        }
    }

    const std::string text = edit.key + "=" + edit.value;
    std::string end = "\n";  // the file's own line end
    for (const Line& line : lines)
        if (!line.end.empty()) {
            end = line.end;
            break;
        }
    if (at != none) {
        // Only the text changes; the line keeps its own end.
        lines[at].text = text;
    } else if (after != none) {
        // A last line without an end needs one first, or the new key would be joined to its text.
        if (lines[after].end.empty()) lines[after].end = end;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after) + 1, Line{text, end});
    } else {
        if (!lines.empty() && lines.back().end.empty()) lines.back().end = end;
        lines.push_back({"[" + edit.section + "]", end});
        lines.push_back({text, end});
    }
}

std::string IniText::bytes() const {
    std::string data = byte_order_mark_ ? std::string(kByteOrderMark) : std::string();
    for (const Line& line : lines_) data += line.text + line.end;
    return data;
}

}  // namespace platform
