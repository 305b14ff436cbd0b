#include "analysis/export_output.h"

#include <dirent.h>

#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace analysis {

namespace {

// A worker's text goes to the assembler in batches: one write, one lock.
constexpr std::size_t kFlushAt = 64 * 1024;
constexpr std::size_t kPiecesAtOnce = 256;

// A start's full path as ncdu names its root: no trailing '/' but the root's own.
std::string_view root_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

class ExportOutput::Worker : public WorkerOutput {
public:
    explicit Worker(std::shared_ptr<ExportAssembler> assembler) : assembler_(std::move(assembler)) {}
    ~Worker() override { flush(); }

    void entry(const EntryEvent& ev) override {
        if (ev.dir != dir_) {
            close_piece();
            dir_ = ev.dir;
        }
        // One entry reused: its name keeps its room from file to file.
        file_.name.assign(ev.name);
        file_.asize = ev.bytes;
        file_.dsize = ev.allocated;
        file_.ino = ev.inode;
        file_.nlink = ev.links > 1 ? ev.links : 0;
        file_.hlnkc = ev.links > 1;
        file_.read_error = ev.error != 0;
        file_.notreg = ev.type != DT_REG && ev.type != DT_UNKNOWN;
        file_.has_mtime = ev.error == 0;
        file_.mtime = ev.mtime;
        // Files are on their directory's device: left out, as the reader puts it back.
        append_ncdu_file(text_, file_, file_.dev);
        if (ev.error) ++failed_entries[ev.dir];
        if (text_.size() >= kFlushAt) flush();
    }

    void directory(const DirEvent& ev) override {
        NcduEntry& e = dir_entry_;
        e.name.assign(ev.parent == kNoDir ? root_name(ev.name) : ev.name);
        e.dev = ev.id.dev;
        if (ev.flags & (kDirOtherMount | kDirExcluded)) {
            // Not entered: a file of its parent's, as ncdu writes it; a
            // mount point says its device, a name left out is on its parent's.
            const bool other = ev.flags & kDirOtherMount;
            e.excluded = other ? NcduExcluded::OtherFs : NcduExcluded::Pattern;
            e.asize = e.dsize = 0;
            if (!other) e.dev = 0;
            close_piece();
            dir_ = ev.parent;
            text_ += ",\n";
            append_ncdu_object(text_, e, 0, false, other);
            close_piece();
            dir_ = kNoDir;
            e.excluded = NcduExcluded::None;
        } else {
            e.asize = ev.own_size;
            e.dsize = ev.own_allocated;
            head_.clear();
            append_ncdu_head(head_, e);
            // The opening goes before the files of it this worker still
            // holds, so that most directories are one piece.
            if (dir_ != ev.key) {
                close_piece();
                dir_ = ev.key;
            }
            text_.insert(piece_at_, head_);
            ExportAssembler::Piece p;
            p.dir = ev.key;
            p.head = static_cast<std::uint32_t>(head_.size());
            p.size = text_.size() - piece_at_;
            p.parent = ev.parent == kNoDir ? ExportAssembler::kNoParent : ev.parent;
            p.order = ev.order;
            p.dev = ev.id.dev;
            // Its own read error is known once every entry that could not
            // be examined is: told at the end.
            p.read_error = ev.flags & kDirNotRead;
            if (ev.problems && !p.read_error) problems.emplace_back(ev.key, ev.problems->count);
            pieces_.push_back(p);
            piece_at_ = text_.size();
            dir_ = kNoDir;
        }
        if (text_.size() >= kFlushAt || pieces_.size() >= kPiecesAtOnce) flush();
    }

    void flush() {
        close_piece();
        if (!pieces_.empty()) assembler_->add_pieces(text_, pieces_);
        text_.clear();
        pieces_.clear();
        piece_at_ = 0;
    }

    // Directories with problems, and how many.
    std::vector<std::pair<DirKey, std::int64_t>> problems;
    std::unordered_map<DirKey, std::int64_t> failed_entries;  // few: only entries that could not be examined

private:
    // The directory's files spelt since the last piece ended make a piece.
    void close_piece() {
        const std::size_t size = text_.size() - piece_at_;
        if (size > 0) {
            ExportAssembler::Piece p;
            p.dir = dir_;
            p.size = size;
            pieces_.push_back(p);
        }
        piece_at_ = text_.size();
    }

    std::shared_ptr<ExportAssembler> assembler_;
    DirKey dir_ = kNoDir;
    std::string text_;  // pieces one after another
    std::size_t piece_at_ = 0;
    std::vector<ExportAssembler::Piece> pieces_;
    std::string head_;
    NcduEntry file_, dir_entry_;
};

std::unique_ptr<WorkerOutput> ExportOutput::begin_worker() { return std::make_unique<Worker>(assembler_); }

void ExportOutput::merge(std::unique_ptr<WorkerOutput> worker) {
    static_cast<Worker&>(*worker).flush();
    parts_.push_back(std::move(worker));
}

void ExportOutput::finish() {
    std::unordered_map<DirKey, std::int64_t> failed;
    for (const auto& p : parts_)
        for (const auto& [key, n] : static_cast<const Worker&>(*p).failed_entries) failed[key] += n;
    // The directory itself could not be read, beside any of its entries
    // that could not be examined.
    for (const auto& p : parts_)
        for (const auto& [key, count] : static_cast<const Worker&>(*p).problems) {
            const auto f = failed.find(key);
            if (count > (f == failed.end() ? 0 : f->second)) assembler_->set_read_error(key);
        }
    parts_.clear();
}

}  // namespace analysis
