/*
 * Writes directory pieces to a spool file as they come, keeps in memory only where each lies and
 * what it belongs to, and replays them as one nested tree. add_dir and add_files both go through
 * add_pieces, which reserves a stretch with an atomic counter, writes it unlocked, then has
 * add_locked link it into the nodes under the mutex. The first failure stays in error_ and makes
 * write_to refuse. write_to checks the nodes, then hands the stretches to the writer depth first,
 * so it must follow the last add.
 */
#include "analysis/export_assembler.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace analysis {

namespace {

enum NodeFlags : std::uint8_t {
    kKnown = 1,  // its opening has come
    kReadError = 2,
    kOtherDev = 4,  // its device is in devs_
    kMore = 8,      // it has segments in more_
};

// The widths of Node's `at` and `head` bit-fields. add_locked refuses anything larger, as the high
// bits would be lost: a head of 70000 would be kept as 4464.
constexpr std::uint64_t kMostAt = (std::uint64_t{1} << 40) - 1;
constexpr std::uint32_t kMostHead = 0xffff;

// A file no other process can open: never named where O_TMPFILE works, else
// unlinked at once.
int open_spool(std::string dir) {
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        dir = tmp && *tmp ? tmp : "/tmp";
    }
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = dir + "/larchfield-export-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

// Returns 0 or the errno. pwrite may write less than asked, so the loop goes on from what was
// written; it takes its own offset and leaves the descriptor's alone, so threads can share `fd`.
int pwrite_all(int fd, const char* data, std::size_t size, std::uint64_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        at += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

ExportAssembler::ExportAssembler(const std::string& spool_dir) {
    fd_ = open_spool(spool_dir);
    if (fd_ < 0) error_ = errno;
}

ExportAssembler::~ExportAssembler() {
    if (fd_ >= 0) ::close(fd_);
}

int ExportAssembler::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

// Makes the chunk on first use, zero-filled, so a parent can be linked to before its own opening
// comes. Number 5000 is entry 904 of chunk 1. Growing chunks_ moves only the pointers, so a Node&
// stays valid across later calls. Needs mutex_ held.
ExportAssembler::Node& ExportAssembler::node(DirId id) {
    const std::size_t chunk = id >> kChunkBits;
    if (chunk >= chunks_.size()) chunks_.resize(chunk + 1);
    if (!chunks_[chunk]) chunks_[chunk] = std::make_unique<Node[]>(std::size_t{1} << kChunkBits);
    return chunks_[chunk][id & ((1u << kChunkBits) - 1)];
}

void ExportAssembler::add_pieces(std::string_view text, std::span<const Piece> pieces) {
    if (text.empty() || fd_ < 0) return;
    // Each batch has its own stretch of the file: written side by side.
    const std::uint64_t at = spooled_.fetch_add(text.size(), std::memory_order_relaxed);
    const int error = pwrite_all(fd_, text.data(), text.size(), at);
    std::lock_guard lock(mutex_);
    if (error || error_) {
        if (!error_) error_ = error;
        return;
    }
    std::uint64_t offset = 0;
    for (const Piece& p : pieces) {
        // `offset` never passes the text's end, so the subtraction cannot wrap; a piece claiming
        // more than is left ends the batch.
        if (p.size > text.size() - offset) break;
        if (p.size > 0) add_locked(p, at + offset);
        offset += p.size;
    }
}

void ExportAssembler::add_locked(const Piece& p, std::uint64_t at) {
    if (p.dir == kNoParent) return;
    Node& n = node(p.dir);
    if (p.head == 0) {
        std::vector<Segment>& more = more_[p.dir];
        // A large folder's chunks often come one after another.
        if (!more.empty() && more.back().at + more.back().size == at) more.back().size += p.size;
        else more.push_back({at, p.size});
        n.flags |= kMore;
        return;
    }
    // A second opening for the same directory is dropped, so known_ counts it once and it is never
    // linked twice among its siblings.
    if (n.flags & kKnown) return;
    if (at + p.head > kMostAt || p.head > kMostHead || p.size > UINT32_MAX || p.head > p.size) {
        error_ = EFBIG;
        return;
    }
    n.at = at;
    n.head = p.head;
    n.size = static_cast<std::uint32_t>(p.size);
    n.order = p.order;
    // Added to the flags, not assigned: files that came before the opening have already set kMore.
    n.flags |= kKnown | (p.read_error ? kReadError : 0);
    ++known_;
    if (!has_common_dev_) {
        // The first opening to arrive sets the common device; only directories that differ from it
        // cost an entry in devs_.
        common_dev_ = p.dev;
        has_common_dev_ = true;
    } else if (p.dev != common_dev_) {
        devs_[p.dir] = p.dev;
        n.flags |= kOtherDev;
    }
    if (p.parent == kNoParent) {
        if (root_ != kNoParent) two_roots_ = true;
        root_ = p.dir;
        return;
    }
    Node& parent = node(p.parent);
    // Pushed at the front, with 1 added so that a zeroed node has no children. Children 4 then 7
    // leave first_child 8, 7's next_sibling 5 and 4's 0; write_to sorts them later.
    n.next_sibling = parent.first_child;
    parent.first_child = p.dir + 1;
}

void ExportAssembler::add_dir(DirId id, DirId parent, const NcduEntry& info, std::uint32_t order) {
    std::string head;
    append_ncdu_head(head, info);
    Piece p;
    p.dir = id;
    p.head = static_cast<std::uint32_t>(head.size());
    p.size = head.size();
    p.parent = parent;
    p.order = order;
    p.dev = info.dev;
    p.read_error = info.read_error;
    add_pieces(head, std::span(&p, 1));
}

void ExportAssembler::add_files(DirId id, std::string_view piece) {
    Piece p;
    p.dir = id;
    p.size = piece.size();
    add_pieces(piece, std::span(&p, 1));
}

void ExportAssembler::set_read_error(DirId id) {
    std::lock_guard lock(mutex_);
    node(id).flags |= kReadError;
}

std::uint64_t ExportAssembler::dev_of(DirId id, const Node& n) const {
    return n.flags & kOtherDev ? devs_.at(id) : common_dev_;
}

std::string ExportAssembler::write_to(NcduWriter& writer) {
    std::lock_guard lock(mutex_);
    if (error_) return std::string("the export's temporary file failed: ") + std::strerror(error_);

    bool lost_parent = false;
    for (const auto& chunk : chunks_) {
        if (!chunk) continue;
        for (std::size_t i = 0; i < (std::size_t{1} << kChunkBits); ++i) {
            const Node& n = chunk[i];
            // Numbers that were never used are all zero and pass. An unknown node with children is
            // only noted, so that files without their directory, wherever they are, are reported
            // first.
            if (n.flags & kKnown) continue;
            if (n.flags & kMore) return "a directory's files came without the directory";
            if (n.first_child) lost_parent = true;
        }
    }
    if (lost_parent) return "a directory came without its parent";
    if (two_roots_) return "the export has two roots";
    if (root_ == kNoParent) return "the export has no root";

#ifdef __GLIBC__
    // What the count let go of back to the system, before the writer's threads take theirs.
    malloc_trim(0);
#endif
    // The files are read by the writer's threads while this one walks the
    // tree, all before the file could go.
    struct Written {
        NcduWriter& writer;
        ~Written() { writer.end_background(); }
    } written{writer};
    writer.begin_background();
    // Depth first with a stack of its own: a deep chain is no deeper a call.
    // Each directory's subdirectories wait in `kids`, sorted once, above its parent's.
    struct Frame {
        std::size_t begin, next;
    };
    std::vector<Frame> stack;
    std::vector<DirId> kids;
    std::size_t reached = 0;
    auto enter = [&](DirId id) {
        ++reached;
        const Node& n = node(id);
        writer.open_dir_from(fd_, n.at, n.head, dev_of(id, n), n.flags & kReadError);
        writer.append_from(fd_, n.at + n.head, n.size - n.head);
        if (n.flags & kMore)
            for (const Segment& s : more_.at(id)) writer.append_from(fd_, s.at, s.size);
        const std::size_t begin = kids.size();
        for (std::uint32_t c = n.first_child; c != 0; c = node(c - 1).next_sibling) kids.push_back(c - 1);
        std::sort(kids.begin() + static_cast<std::ptrdiff_t>(begin), kids.end(), [this](DirId a, DirId b) {
            const std::uint32_t x = node(a).order, y = node(b).order;
            return x != y ? x < y : a < b;
        });
        stack.push_back({begin, begin});
    };
    enter(root_);
    while (!stack.empty()) {
        Frame& f = stack.back();
        // A finished subdirectory cuts `kids` back to its own begin, so the top frame's children
        // always end at kids.size(). With root's [a, b] and a's [c], `kids` is [a, b, c] until a
        // closes, then [a, b] again.
        if (f.next == kids.size()) {
            writer.close_dir();
            kids.resize(f.begin);
            stack.pop_back();
            continue;
        }
        // `next` moves on before the call because enter pushes onto `stack`, which may move the
        // frames and leave `f` dangling.
        enter(kids[f.next++]);
    }
    // Each known directory has at most one parent link, so none is reached twice. A shortfall
    // means some hang off no root, such as 5 and 6 naming each other as parent.
    if (reached != known_) return "the export's directories do not make one tree";
    return {};
}

}  // namespace analysis
