#include "analysis/export_output.h"

#include <dirent.h>

#include <unordered_map>

namespace analysis {

namespace {

// A worker's pieces go to the assembler together, under one lock.
constexpr std::size_t kPieceFlushAt = 64 * 1024;
constexpr std::size_t kDirsAtOnce = 256;

// A directory not added at once: one left out, or one with problems, whose
// own read error is known once every entry that could not be examined is.
struct DirRecord {
    DirKey key = kNoDir, parent = kNoDir;
    std::uint32_t order = 0;
    NcduEntry entry;
    std::int64_t problems = 0;
    std::uint8_t flags = 0;
};

// A start's full path as ncdu names its root: no trailing '/' but the root's own.
std::string root_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

NcduEntry dir_entry(const DirEvent& ev) {
    NcduEntry e;
    e.name = ev.parent == kNoDir ? root_name(ev.name) : std::string(ev.name);
    e.dev = ev.id.dev;
    e.ino = ev.id.inode;
    e.asize = ev.own_size;
    e.dsize = ev.own_allocated;
    return e;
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
        if (text_.size() >= kPieceFlushAt) flush();
    }

    void directory(const DirEvent& ev) override {
        const bool passed_by = ev.flags & (kDirOtherMount | kDirExcluded);
        if (!passed_by && !ev.problems) {
            // Most directories: whole, so added with the next pieces.
            dirs_.push_back(
                {ev.key, ev.parent == kNoDir ? ExportAssembler::kNoParent : ev.parent, dir_entry(ev), ev.order});
            if (dirs_.size() >= kDirsAtOnce) flush();
            return;
        }
        DirRecord r;
        r.key = ev.key;
        r.parent = ev.parent;
        r.order = ev.order;
        r.entry = dir_entry(ev);
        r.problems = ev.problems ? ev.problems->count : 0;
        r.flags = ev.flags;
        records.push_back(std::move(r));
    }

    void flush() {
        close_piece();
        if (!dirs_.empty()) assembler_->add_dirs(dirs_);
        if (!pieces_.empty()) assembler_->add_pieces(text_, pieces_);
        text_.clear();
        pieces_.clear();
        piece_at_ = 0;
    }

    std::vector<DirRecord> records;
    std::unordered_map<DirKey, std::int64_t> failed_entries;  // few: only entries that could not be examined

private:
    // The directory's files spelt since the last piece ended make its piece.
    void close_piece() {
        const std::size_t size = text_.size() - piece_at_;
        if (size > 0) pieces_.emplace_back(dir_, size);
        piece_at_ = text_.size();
    }

    std::shared_ptr<ExportAssembler> assembler_;
    DirKey dir_ = kNoDir;
    std::string text_;  // pieces one after another
    std::size_t piece_at_ = 0;
    std::vector<std::pair<ExportAssembler::DirId, std::size_t>> pieces_;
    std::vector<ExportAssembler::DirAdd> dirs_;
    NcduEntry file_;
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
    std::string piece;
    for (const auto& p : parts_) {
        for (DirRecord& r : static_cast<Worker&>(*p).records) {
            NcduEntry& e = r.entry;
            if (r.flags & (kDirOtherMount | kDirExcluded)) {
                // Not entered: a file of its parent's, as ncdu writes it; a
                // mount point says its device, a name left out is on its parent's.
                const bool other = r.flags & kDirOtherMount;
                e.excluded = other ? NcduExcluded::OtherFs : NcduExcluded::Pattern;
                e.asize = e.dsize = 0;
                if (!other) e.dev = e.ino = 0;
                piece.assign(",\n");
                append_ncdu_object(piece, e, 0, false, other);
                assembler_->add_files(r.parent, piece);
                continue;
            }
            // The directory itself could not be opened or read, beside any
            // of its entries that could not be examined.
            const auto f = failed.find(r.key);
            e.read_error = (r.flags & kDirNotRead) || r.problems > (f == failed.end() ? 0 : f->second);
            assembler_->add_dir(r.key, r.parent == kNoDir ? ExportAssembler::kNoParent : r.parent, std::move(e),
                                r.order);
        }
    }
    parts_.clear();
}

}  // namespace analysis
