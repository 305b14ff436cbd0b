#include "analysis/export_assembler.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace analysis {

namespace {

constexpr std::size_t kSpoolBuffer = 1 << 20;
constexpr std::size_t kCopyChunk = 64 * 1024;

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

bool write_all(int fd, const char* data, std::size_t size, int& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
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

void ExportAssembler::add_dir(DirId id, DirId parent, NcduEntry info, std::uint64_t order) {
    std::lock_guard lock(mutex_);
    add_dir_locked(id, parent, std::move(info), order);
}

void ExportAssembler::add_dirs(std::vector<DirAdd>& dirs) {
    {
        std::lock_guard lock(mutex_);
        for (DirAdd& d : dirs) add_dir_locked(d.id, d.parent, std::move(d.info), d.order);
    }
    dirs.clear();
}

void ExportAssembler::add_dir_locked(DirId id, DirId parent, NcduEntry info, std::uint64_t order) {
    Node& node = nodes_[id];
    node.parent = parent;
    node.order = order;
    node.known = true;
    node.info = std::move(info);
}

void ExportAssembler::add_files(DirId id, std::string_view piece) {
    if (piece.empty()) return;
    std::lock_guard lock(mutex_);
    add_locked(id, piece);
}

void ExportAssembler::add_pieces(std::string_view text, std::span<const std::pair<DirId, std::size_t>> pieces) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, size] : pieces) {
        if (size > text.size()) break;
        if (size > 0) add_locked(id, text.substr(0, size));
        text.remove_prefix(size);
    }
}

void ExportAssembler::add_locked(DirId id, std::string_view piece) {
    if (fd_ < 0 || error_) return;
    const std::uint64_t offset = spooled_ + spool_buf_.size();
    std::vector<Segment>& pieces = nodes_[id].pieces;
    // A directory handed out in chunks often has them one after another.
    if (!pieces.empty() && pieces.back().offset + pieces.back().size == offset) {
        pieces.back().size += piece.size();
    } else {
        pieces.push_back({offset, piece.size()});
    }
    if (spool_buf_.size() + piece.size() > kSpoolBuffer) spool_flush();
    if (piece.size() > kSpoolBuffer) {
        if (write_all(fd_, piece.data(), piece.size(), error_)) spooled_ += piece.size();
    } else {
        spool_buf_ += piece;
    }
}

void ExportAssembler::spool_flush() {
    if (write_all(fd_, spool_buf_.data(), spool_buf_.size(), error_)) spooled_ += spool_buf_.size();
    spool_buf_.clear();
}

int ExportAssembler::copy_pieces(const Node& node, NcduWriter& writer, ReadWindow& window) {
    for (const Segment& s : node.pieces) {
        std::uint64_t done = 0;
        while (done < s.size) {
            const std::uint64_t at = s.offset + done;
            if (at < window.at || at >= window.at + window.size) {
                // Pieces are spooled as workers finish them, not in tree
                // order: read what is asked, no more.
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, s.size - done));
                window.bytes.resize(kCopyChunk);
                const ssize_t n = ::pread(fd_, window.bytes.data(), want, static_cast<off_t>(at));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return n < 0 ? errno : EIO;
                window.at = at;
                window.size = static_cast<std::size_t>(n);
            }
            const std::size_t from = static_cast<std::size_t>(at - window.at);
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(window.size - from, s.size - done));
            writer.append_piece(std::string_view(window.bytes.data() + from, take));
            done += take;
        }
    }
    return 0;
}

std::string ExportAssembler::write_to(NcduWriter& writer) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0 && !error_) spool_flush();
    if (error_) return std::string("the export's temporary file failed: ") + std::strerror(error_);

    DirId root = kNoParent;
    for (auto& [id, node] : nodes_) {
        if (!node.known) return "a directory's files came without the directory";
        if (node.parent == kNoParent) {
            if (root != kNoParent) return "the export has two roots";
            root = id;
            continue;
        }
        const auto parent = nodes_.find(node.parent);
        if (parent == nodes_.end() || !parent->second.known) return "a directory came without its parent";
        parent->second.children.push_back(id);
    }
    if (root == kNoParent) return "the export has no root";
    for (auto& [id, node] : nodes_) {
        std::sort(node.children.begin(), node.children.end(), [this](DirId a, DirId b) {
            const Node& x = nodes_.at(a);
            const Node& y = nodes_.at(b);
            return x.order != y.order ? x.order < y.order : x.info.name < y.info.name;
        });
    }

    // Depth first with a stack of its own: a deep chain is no deeper a call.
    ReadWindow window;
    std::vector<std::pair<const Node*, std::size_t>> stack;
    std::size_t reached = 0;
    auto enter = [&](const Node& node) -> int {
        ++reached;
        writer.open_dir(node.info);
        stack.emplace_back(&node, 0);
        return copy_pieces(node, writer, window);
    };
    int failed = enter(nodes_.at(root));
    while (!stack.empty() && !failed) {
        auto& [node, next] = stack.back();
        if (next == node->children.size()) {
            writer.close_dir();
            stack.pop_back();
            continue;
        }
        failed = enter(nodes_.at(node->children[next++]));
    }
    if (failed) return std::string("the export's temporary file failed: ") + std::strerror(failed);
    if (reached != nodes_.size()) return "the export's directories do not make one tree";
    return {};
}

}  // namespace analysis
