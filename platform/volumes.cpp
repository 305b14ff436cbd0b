/*
 * Turns the text of the kernel's mount table into a list of volumes or of mount point names, and
 * finds the volume a path lies on. The functions that read /proc/self/mountinfo load it whole and
 * hand the text on, so the parsing works on any string. Lines that do not fit the format are
 * passed over. The volume list takes two steps: all lines are gathered first, because a later one
 * can hide an earlier one, and then one mount is picked for each device.
 */
#include "platform/volumes.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/dir_search.h"

namespace platform {
namespace {

struct MountLine {
    std::string device_number;  // "major:minor": the same for every mount of one device
    std::string mount_path;
    std::string fs_type;
    std::string source;
};

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// The kernel writes space, tab, newline and backslash in names as \ooo.
std::string decode(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is copied as it stands. "\040" gives (0
        // << 6) | (4 << 3) | 0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) &&
            is_octal(field[i + 3])) {
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos >= line.size()) break;
        const std::size_t end = std::min(line.find(' ', pos), line.size());
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

// "id parent major:minor root mount-point options [optional...] - type source super-options"
bool parse_line(std::string_view line, MountLine& out) {
    const std::vector<std::string_view> f = split_fields(line);
    if (f.size() < 6) return false;
    // Fields 0 to 5 are fixed; the optional ones run from 6 up to a lone "-". In "36 35 8:1 / /mnt
    // rw - ext4 /dev/sda1 rw" the dash is field 6, so the type is field 7 and the source field 8.
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 2 >= f.size()) return false;
    out.device_number = std::string(f[2]);
    out.mount_path = decode(f[4]);
    out.fs_type = decode(f[dash + 1]);
    out.source = decode(f[dash + 2]);
    // `out` may be filled even when this is false, so callers use it only on true.
    return !out.mount_path.empty() && out.mount_path[0] == '/';
}

}  // namespace

std::vector<Volume> parse_mount_info(std::string_view mountinfo,
                                     const std::function<bool(const std::string&)>& is_directory) {
    // A later mount on the same mount point hides the earlier one.
    std::vector<MountLine> lines;
    std::map<std::string, std::size_t> visible;  // mount path -> index in lines
    std::size_t pos = 0;
    while (pos < mountinfo.size()) {
        const std::size_t end = std::min(mountinfo.find('\n', pos), mountinfo.size());
        MountLine m;
        if (parse_line(mountinfo.substr(pos, end - pos), m)) {
            // lines.size() is the index this line is about to get. The path has to be used as the
            // key before the next statement moves it away.
            visible[m.mount_path] = lines.size();
            lines.push_back(std::move(m));
        }
        pos = end + 1;
    }

    // Each device at its shortest mount path; on a tie the earlier mount.
    std::map<std::string, std::size_t> by_device;  // device number -> index in lines
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const MountLine& m = lines[i];
        // `visible` holds the last index for each path, so another index means this mount is
        // covered. "/" is added below without these tests.
        if (visible[m.mount_path] != i || m.mount_path == "/") continue;
        if (m.source.find('/') == std::string::npos) continue;  // proc, sysfs, tmpfs, ...
        if (!is_directory(m.mount_path)) continue;
        auto [it, fresh] = by_device.try_emplace(m.device_number, i);
        if (!fresh && m.mount_path.size() < lines[it->second].mount_path.size()) it->second = i;
    }

    std::vector<Volume> volumes;
    Volume root{"/", "", ""};
    std::string root_device;
    // With no "/" line the root keeps a blank device and type, and the empty root_device matches
    // no parsed device number, so nothing is dropped below.
    if (auto it = visible.find("/"); it != visible.end()) {
        const MountLine& m = lines[it->second];
        root = Volume{"/", m.source, m.fs_type};
        root_device = m.device_number;
    }
    volumes.push_back(root);
    for (const auto& [device, i] : by_device) {
        if (device == root_device) continue;  // a bind mount of part of "/"
        volumes.push_back(Volume{lines[i].mount_path, lines[i].source, lines[i].fs_type});
    }
    std::sort(volumes.begin(), volumes.end(),
              [](const Volume& a, const Volume& b) { return a.mount_path < b.mount_path; });
    return volumes;
}

std::vector<Volume> list_volumes() {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    // A table that cannot be opened reads as empty text, which still yields "/".
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parse_mount_info(text, [](const std::string& path) { return directory_exists(path); });
}

std::vector<std::string> mount_point_names(std::string_view mountinfo) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < mountinfo.size()) {
        const std::size_t end = std::min(mountinfo.find('\n', pos), mountinfo.size());
        MountLine m;
        if (parse_line(mountinfo.substr(pos, end - pos), m)) {
            // Trailing slashes are not part of the name: in "/mnt/usb/" `slash` is 7 and `start`
            // is 5, which gives the three bytes "usb". A path of slashes alone has no name.
            const std::size_t slash = m.mount_path.find_last_not_of('/');
            if (slash != std::string::npos) {
                const std::size_t start = m.mount_path.rfind('/', slash) + 1;
                names.push_back(m.mount_path.substr(start, slash + 1 - start));
            }
        }
        pos = end + 1;
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool current_mount_point_names(std::vector<std::string>& names) {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    if (!in) return false;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (text.empty()) return false;
    names = mount_point_names(text);
    return true;
}

std::string volume_holding(const std::string& path, const std::vector<Volume>& volumes) {
    std::string best = "/";
    for (const Volume& v : volumes) {
        const std::string& m = v.mount_path;
        // Only a longer match can replace `best`, so the order of `volumes` does not matter. For
        // "/home" the path "/home/x" has '/' at index 5 and matches, while "/homework" has 'w'
        // there and does not.
        if (m.size() <= best.size() || path.compare(0, m.size(), m) != 0) continue;
        if (path.size() == m.size() || path[m.size()] == '/' || m.back() == '/') best = m;
    }
    return best;
}

}  // namespace platform
