/*
 * Spells paths purely as text, without asking the file system. child_path leans on
 * with_trailing_slash for its single separator, while normalized_path splits a path into names and
 * rebuilds it from those alone.
 */
#include "platform/path.h"

#include <algorithm>
#include <vector>

namespace platform {

std::string with_trailing_slash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string child_path(std::string parent, std::string_view name) {
    std::string path = with_trailing_slash(std::move(parent));
    path += name;
    return path;
}

std::string normalized_path(const std::string& path, const std::string& base) {
    const std::string full = (!path.empty() && path[0] == '/') ? path : base + "/" + path;
    // These are views into `full`, which must stay alive and unchanged until `out` is built.
    std::vector<std::string_view> names;
    const std::string_view all(full);
    std::size_t pos = 0;
    while (pos <= all.size()) {
        const std::size_t end = std::min(all.find('/', pos), all.size());
        const std::string_view name = all.substr(pos, end - pos);
        if (name == "..") {
            // At the root nothing is left to take back, so a surplus ".." is dropped:
            // "a/../../../b" from "/x" gives "/b".
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        pos = end + 1;
    }
    if (names.empty()) return "/";
    std::string out;
    for (std::string_view n : names) {
        out += '/';
        out += n;
    }
    return out;
}

bool breaks_lines(std::string_view text) { return text.find_first_of(kLineBreaks) != std::string_view::npos; }

}  // namespace platform
