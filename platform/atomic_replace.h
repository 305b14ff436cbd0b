// A small file read whole and replaced whole, so that no failure (or crash)
// leaves half a file, on a file system that other programs, other instances
// and other users may change at any moment: links are trusted only when the
// user saving owns them, instances take turns by a lock beside the file, the
// new file is written beside the old one and exchanged with it, and a version
// that someone else put in the place meanwhile is kept and built on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The bytes of the file at `path`, links followed. A missing file reads as
// empty. False for a file that exists but cannot be read, is not a regular
// file (nothing else is even opened for reading: a device or a FIFO may act
// on it), or is larger than `max_size`; only `max_size` bytes and one more
// are ever read.
bool read_whole_file(const std::string& path, std::int64_t max_size, std::string& bytes);

// What a replace makes of the file as it is now (empty when there is none):
// its new bytes, or nullopt when they would be the same.
using Rewrite = std::function<std::optional<std::string>(const std::string& current)>;

// Replaces the file at `path` by what `rewrite` makes of it, once.
//
// The file is read again under a lock shared by every instance of the
// program (a lock file beside it, waited for a second at most, and not again
// by the saves that follow soon after); if the file still changes before the
// new one takes its place, it is read and `rewrite` called again. The new
// file keeps the old one's mode, owner and group. Temporary files that a
// killed save left are removed.
//
// Everything happens inside the file's folder: a file that is a link is
// followed (and stays a link) only when the link belongs to the user saving
// (or to root) and the file it names to the user saving, and so for a folder
// that is a link; the lock file is never followed through a link.
//
// `before_replace`, when set, runs after the new file is written and just
// before it is checked against the old one and renamed into place (tests).
//
// False when nothing was written, and then the file has not changed: the
// folder or the file cannot be written or read, a link is not the user's
// own, or the new bytes are over `max_size`. A rewrite to the same bytes
// touches nothing on disk and succeeds.
bool replace_file(const std::string& path, std::int64_t max_size, const Rewrite& rewrite,
                  void (*before_replace)(const std::string& target) = nullptr);

}  // namespace platform
