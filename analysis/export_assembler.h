// An export put together from per-directory pieces: a parallel count finishes
// its directories in any order, each one's opening and files already spelt by
// the thread that examined them. The pieces wait in an unlinked temporary
// file, so memory holds a few words per directory and never a name or a
// file; the nesting is added at the end, in tree order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/ncdu_entry.h"
#include "analysis/ncdu_writer.h"

namespace analysis {

class ExportAssembler {
public:
    // Dense from 0, as a count numbers its directories.
    using DirId = std::uint32_t;
    static constexpr DirId kNoParent = UINT32_MAX;

    // The pieces wait in `spool_dir` (empty: $TMPDIR, else /tmp).
    explicit ExportAssembler(const std::string& spool_dir = {});
    ~ExportAssembler();
    ExportAssembler(const ExportAssembler&) = delete;
    ExportAssembler& operator=(const ExportAssembler&) = delete;

    // 0, or the errno of the temporary file that could not be made or written.
    int error() const;

    // `size` bytes of a batch's text. With `head` > 0 they are directory
    // `dir`'s opening, `head` bytes spelt by append_ncdu_head, then files of
    // it; the rest says where it goes. The root is the one directory with
    // kNoParent; `order` places one among its parent's subdirectories (ties
    // by number). With `head` 0 they are only files of `dir`, spelt by
    // append_ncdu_file, and the rest is not read: a directory may have any
    // number of those, before or after its opening.
    struct Piece {
        DirId dir = kNoParent;
        std::uint32_t head = 0;
        std::uint64_t size = 0;
        DirId parent = kNoParent;
        std::uint32_t order = 0;
        std::uint64_t dev = 0;
        bool read_error = false;
    };
    // Any thread, any order: the text is written out at once, without the
    // lock, which is held only to note where the pieces went.
    void add_pieces(std::string_view text, std::span<const Piece> pieces);

    // One directory, its opening spelt here: its name, sizes, device and read error.
    void add_dir(DirId id, DirId parent, const NcduEntry& info, std::uint32_t order = 0);
    void add_files(DirId id, std::string_view piece);
    // Known only once the count has ended, for a directory already added.
    void set_read_error(DirId id);

    // The whole tree into `writer`, each directory's subdirectories in their
    // order: an empty text, or one line saying what went wrong. Once, after
    // the last add; the caller then finishes the writer.
    std::string write_to(NcduWriter& writer);

private:
    static constexpr unsigned kChunkBits = 12;
    // Packed: at most a few words a directory, for trees of millions.
    struct Node {
        std::uint64_t at : 40;    // its opening's place in the temporary file
        std::uint64_t head : 16;  // the opening's length; its files follow
        std::uint64_t flags : 8;
        std::uint32_t size;          // the opening and the files after it
        std::uint32_t order;         // among its parent's subdirectories
        std::uint32_t first_child;   // number + 1; 0: none
        std::uint32_t next_sibling;  // number + 1; 0: none
    };
    struct Segment {
        std::uint64_t at;
        std::uint64_t size;
    };

    Node& node(DirId id);
    void add_locked(const Piece& piece, std::uint64_t at);
    std::uint64_t dev_of(DirId id, const Node& n) const;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Node[]>> chunks_;  // directory `id` is chunks_[id >> kChunkBits]
    // The few directories whose files came in more than the piece after
    // their opening, and those not on the device most are.
    std::unordered_map<DirId, std::vector<Segment>> more_;
    std::unordered_map<DirId, std::uint64_t> devs_;
    std::uint64_t common_dev_ = 0;
    bool has_common_dev_ = false;
    DirId root_ = kNoParent;
    bool two_roots_ = false;
    std::size_t known_ = 0;
    int fd_ = -1;
    int error_ = 0;
    std::atomic<std::uint64_t> spooled_{0};  // the temporary file's length, reserved as pieces come
};

}  // namespace analysis
