#include "analysis/export_output.h"

#include <dirent.h>

#include <unordered_map>

namespace analysis {

namespace {

// A worker's pieces go to the assembler together, under one lock.
constexpr std::size_t kPieceFlushAt = 256 * 1024;

struct DirRecord {
    DirKey key = kNoDir, parent = kNoDir;
    std::uint32_t order = 0;
    std::string name;
    DirIdentity id;
    std::int64_t size = 0, allocated = 0;
    std::int64_t problems = 0;
    std::uint8_t flags = 0;
};

// A start's full path as ncdu names its root: no trailing '/' but the root's own.
std::string root_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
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
        DirRecord r;
        r.key = ev.key;
        r.parent = ev.parent;
        r.order = ev.order;
        r.name = ev.parent == kNoDir ? root_name(ev.name) : std::string(ev.name);
        r.id = ev.id;
        r.size = ev.own_size;
        r.allocated = ev.own_allocated;
        r.problems = ev.problems ? ev.problems->count : 0;
        r.flags = ev.flags;
        records.push_back(std::move(r));
    }

    void flush() {
        close_piece();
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
    NcduEntry file_;
};

std::unique_ptr<WorkerOutput> ExportOutput::begin_worker() { return std::make_unique<Worker>(assembler_); }

void ExportOutput::merge(std::unique_ptr<WorkerOutput> worker) {
    static_cast<Worker&>(*worker).flush();
    parts_.push_back(std::move(worker));
}

void ExportOutput::finish() {
    std::unordered_map<DirKey, std::int64_t> failed;
    std::unordered_map<DirKey, std::uint64_t> devs;
    for (const auto& p : parts_) {
        const auto& w = static_cast<const Worker&>(*p);
        for (const auto& [key, n] : w.failed_entries) failed[key] += n;
        for (const DirRecord& r : w.records)
            if (!(r.flags & (kDirOtherMount | kDirExcluded))) devs[r.key] = r.id.dev;
    }
    std::string piece;
    for (const auto& p : parts_) {
        for (const DirRecord& r : static_cast<const Worker&>(*p).records) {
            NcduEntry e;
            e.name = r.name;
            e.dev = r.id.dev;
            e.ino = r.id.inode;
            e.asize = r.size;
            e.dsize = r.allocated;
            const auto parent = devs.find(r.parent);
            const std::uint64_t parent_dev = parent == devs.end() ? e.dev : parent->second;
            if (r.flags & (kDirOtherMount | kDirExcluded)) {
                // Not entered: a file of its parent's, as ncdu writes it.
                e.excluded = r.flags & kDirOtherMount ? NcduExcluded::OtherFs : NcduExcluded::Pattern;
                if (e.excluded == NcduExcluded::Pattern) e.dev = parent_dev;
                piece.clear();
                append_ncdu_file(piece, e, parent_dev);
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
