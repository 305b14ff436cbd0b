// An export put together from per-directory pieces: a parallel count finishes
// its directories in any order, each one's files already spelt by the thread
// that examined them. The pieces wait in an unlinked temporary file, so memory
// holds the directories only; the nesting is added at the end, in tree order.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/ncdu_entry.h"
#include "analysis/ncdu_writer.h"

namespace analysis {

class ExportAssembler {
public:
    using DirId = std::uint64_t;
    static constexpr DirId kNoParent = UINT64_MAX;

    // The pieces wait in `spool_dir` (empty: $TMPDIR, else /tmp).
    explicit ExportAssembler(const std::string& spool_dir = {});
    ~ExportAssembler();
    ExportAssembler(const ExportAssembler&) = delete;
    ExportAssembler& operator=(const ExportAssembler&) = delete;

    // 0, or the errno of the temporary file that could not be made or written.
    int error() const;

    // Any thread, any order. The root is the one directory with kNoParent;
    // `order` places it among its parent's subdirectories (ties by name).
    void add_dir(DirId id, DirId parent, NcduEntry info, std::uint64_t order = 0);
    struct DirAdd {
        DirId id;
        DirId parent;
        NcduEntry info;
        std::uint64_t order;
    };
    // Several add_dir at once, under one lock; `dirs` is left empty.
    void add_dirs(std::vector<DirAdd>& dirs);
    // Files of directory `id`, spelt by append_ncdu_file for its device; a
    // directory may have several pieces.
    void add_files(DirId id, std::string_view piece);
    // Several directories' pieces at once, one after another in `text`: each
    // (directory, length) in `pieces` takes that many bytes. One lock for all.
    void add_pieces(std::string_view text, std::span<const std::pair<DirId, std::size_t>> pieces);

    // The whole tree into `writer`, each directory's subdirectories in their
    // order: an empty text, or one line saying what went wrong. Once, after
    // the last add; the caller then finishes the writer.
    std::string write_to(NcduWriter& writer);

private:
    struct Segment {
        std::uint64_t offset;
        std::uint64_t size;
    };
    struct Node {
        DirId parent = kNoParent;
        bool known = false;  // add_dir has come
        std::uint64_t order = 0;
        NcduEntry info;
        std::vector<Segment> pieces;
        std::vector<DirId> children;
    };

    void add_locked(DirId id, std::string_view piece);
    void add_dir_locked(DirId id, DirId parent, NcduEntry info, std::uint64_t order);
    void spool_flush();
    // What was read of the temporary file last.
    struct ReadWindow {
        std::string bytes;
        std::uint64_t at = 0;
        std::size_t size = 0;
    };
    int copy_pieces(const Node& node, NcduWriter& writer, ReadWindow& window);

    mutable std::mutex mutex_;
    std::unordered_map<DirId, Node> nodes_;
    int fd_ = -1;
    int error_ = 0;
    std::string spool_buf_;
    std::uint64_t spooled_ = 0;  // bytes of the file written out so far
};

}  // namespace analysis
