// The mounted volumes that stand in for drives: real file systems from the
// kernel's mount table, each device once, "/" always among them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Volume {
    std::string mount_path;  // raw bytes, octal escapes decoded
    std::string device;      // the mount source: "/dev/sda1", "host:/export", "overlay" ...
    std::string fs_type;
};

// The volumes of this process's mount table (/proc/self/mountinfo), sorted
// by mount path. Never empty: "/" is listed even when the table cannot be read.
std::vector<Volume> list_volumes();

// The same from a mountinfo text. A kernel pseudo file system names a source
// without a '/' and is left out; so is a mount whose mount point is not a
// directory (a file bind mount), as `is_directory` tells. A device mounted
// more than once is listed once, at its shortest mount path; of mounts
// stacked on one mount point only the last, the visible one, counts.
std::vector<Volume> parse_mount_info(std::string_view mountinfo,
                                     const std::function<bool(const std::string&)>& is_directory);

// The last name of every mount point of a mountinfo text, sorted, each
// once ("/" has none): the names a walk examines before it opens them, so
// that it never sets off an automount.
std::vector<std::string> mount_point_names(std::string_view mountinfo);
// The same for this process's mount table; false when it cannot be read.
bool current_mount_point_names(std::vector<std::string>& names);

// The mount path of the listed volume that holds `path`: the longest mount
// path that is `path` itself or a whole-name prefix of it; "/" when none is.
std::string volume_holding(const std::string& path, const std::vector<Volume>& volumes);

}  // namespace platform
