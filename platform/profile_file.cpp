#include "platform/profile_file.h"

#include <sys/stat.h>

#include <utility>

#include "platform/atomic_replace.h"

namespace platform {

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {
    std::string bytes;
    writable_ = read_whole_file(path_, kMaxSize, bytes);
    if (writable_) {
        content_ = IniText::parse(bytes);
        return;
    }
    // Only to say why: the file read or not is the one read_whole_file saw.
    struct stat st {};
    if (stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kMaxSize) size_over_limit_ = st.st_size;
}

std::optional<std::string> ProfileFile::find(std::string_view section, std::string_view key) const {
    return content_.find(section, key);
}

std::string ProfileFile::read_string(std::string_view section, std::string_view key, std::string_view default_value,
                                     std::string::size_type max_len) const {
    std::string value = find(section, key).value_or(std::string(default_value));
    if (value.size() > max_len) value.resize(max_len);
    return value;
}

// The edits are applied to the file as it is at the save, not as it was
// read: lines someone else wrote since are kept.
bool ProfileFile::write_strings(const std::vector<Edit>& edits) {
    if (!writable_) return false;
    for (const Edit& e : edits)
        if (!valid_edit(e)) return false;
    IniText after;
    const bool written = replace_file(
        path_, kMaxSize,
        [&](const std::string& current) -> std::optional<std::string> {
            const IniText before = IniText::parse(current);
            after = before;
            for (const Edit& e : edits) after.apply(e);
            if (after == before) return std::nullopt;
            return after.bytes();
        },
        before_replace_hook);
    if (written) content_ = std::move(after);
    return written;
}

}  // namespace platform
