// One entry of a scan in the JSON export format ncdu and gdu share, and the
// events a scan is told by: the writer takes them, the reader gives them, so
// anything that reads a scan reads one from a file or from a count alike.
#pragma once

#include <cstdint>
#include <string>

namespace analysis {

// Why an entry was left out of the scan ("excluded" in the file).
enum class NcduExcluded : std::uint8_t {
    None,
    Pattern,   // "pattern": a name excluded by the options
    OtherFs,   // "otherfs": a mount point below the root
    KernFs,    // "kernfs": /proc, /sys and their kind
    FromLink,  // "frmlnk": reached through a followed link
};             // a reason not known here is read as Pattern, as ncdu reads it

// A directory's own facts or a file's. `dev` is always the entry's device: the
// file leaves it out where it is the parent's, and the reader puts it back.
struct NcduEntry {
    std::string name;  // raw bytes; the root's is its path
    std::int64_t asize = 0;
    std::int64_t dsize = 0;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::uint64_t nlink = 0;  // 0: not known
    bool hlnkc = false;       // a file with several links: known by (dev, ino)
    bool read_error = false;
    bool notreg = false;  // neither a directory nor a regular file
    NcduExcluded excluded = NcduExcluded::None;
    bool has_mtime = false;
    std::int64_t mtime = 0;
    bool operator==(const NcduEntry&) const = default;
};

// The file's own header object.
struct NcduMetadata {
    std::string progname;
    std::string progver;
    std::int64_t timestamp = 0;  // seconds since 1970; 0: none
};

// The events of one scan, in the file's order: the root's open_dir first,
// every open_dir closed by close_dir, files between them. What was left out
// (`excluded`), a directory too, is a file: the scan holds nothing below it.
class NcduSink {
public:
    virtual ~NcduSink() = default;
    virtual void metadata(const NcduMetadata&) {}
    virtual void open_dir(const NcduEntry& dir) = 0;
    virtual void file(const NcduEntry& file) = 0;
    virtual void close_dir() = 0;
};

// The file's spelling of a reason to leave out, or null for None.
const char* ncdu_excluded_text(NcduExcluded why);

}  // namespace analysis
