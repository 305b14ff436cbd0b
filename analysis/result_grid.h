// The result grid: each row's facts (RowInfo) and the three cells that show
// them, which a usage run fills and the sort reorders. Whoever needs a row's
// numbers or kind reads its RowInfo; the cells are the view.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/text_util.h"

namespace analysis {

// The grid's two fixed rows, and where its data rows begin.
inline constexpr int kTitleRow = 0;
inline constexpr int kTotalsRow = 1;
inline constexpr int kFirstDataRow = 2;

// The places in a count that could not be read: how many, and the first one
// met.
struct RowProblems {
    std::int64_t count = 0;
    std::string first_path;
    int first_error = 0;
    void add(std::string path, int error) {
        if (count == 0) {
            first_path = std::move(path);
            first_error = error;
        }
        count = saturating_add(count, 1);
    }
    // Another count's problems join these; the first one met stays first.
    void add(RowProblems other) {
        if (other.count == 0) return;
        if (count == 0) {
            first_path = std::move(other.first_path);
            first_error = other.first_error;
        }
        count = saturating_add(count, other.count);
    }
};

enum class RowKind : unsigned char {
    None,          // no facts: a row a run has named but not counted yet, or one written as texts alone
    Subdirectory,  // a subdirectory, counted over its whole subtree
    Parent,        // " <..Parent..>", whatever a subdirectory is called
    Aborted,       // one of the two "*** Aborted !!" rows a stop leaves
    Totals,        // "Total of all Dirs"
};

// What a row stands for; it moves with the row in a sort. A grid of 100,000
// rows holds as many: what few rows have is held apart, behind a pointer.
struct RowInfo {
    std::int64_t bytes = -1;  // exact byte sum of a counted row; -1 for any other row
    // The numbers the size and files cells show; -1 where they show none
    // ("??", the aborted text, an empty cell). A counted row's KB are its
    // bytes / 1024; the totals' are the sum of the rows' KB.
    std::int64_t kb = -1;
    std::int64_t files = -1;
    // The folder the count met (for the parent row, the counted root itself),
    // so that acting on a row acts on that folder and no other; 0 when
    // unknown. Its device is dev().
    std::uint64_t ino = 0;

    // Places in the row's count that could not be read (a directory that
    // could not be opened or read, an entry that could not be examined); the
    // first one met is kept to tell the user where and why.
    std::int64_t problem_count() const { return rare_ ? rare_->problems.count : 0; }
    const std::string& first_problem_path() const;
    int first_problem_error() const { return rare_ ? rare_->problems.first_error : 0; }
    RowProblems problem_list() const { return rare_ ? rare_->problems : RowProblems{}; }
    void set_problems(const RowProblems& list);

    std::uint64_t dev() const { return (rare_ ? std::uint64_t{rare_->dev_high} << 32 : 0) | dev_low_; }
    void set_dev(std::uint64_t dev);

    // A device number as Linux gives one fits in 32 bits; a wider one (read
    // from a file) keeps its high half with the rare facts.
    std::uint32_t dev_low_ = 0;
    // The small fields last, together.
    RowKind kind = RowKind::None;
    // The byte sum went past what `bytes` holds: `bytes` is the largest
    // number, not the sum, and the KB are its share.
    bool saturated = false;
    // A subdirectory row that is another file system mounted below the
    // counted root: not entered, so its numbers are zeros, not its size.
    bool other_file_system = false;

    bool counted() const { return kind == RowKind::Subdirectory || kind == RowKind::Parent; }
    // The totals row's numbers are known once the run has written them.
    bool totals_known() const { return kind == RowKind::Totals && kb >= 0 && files >= 0; }
    // The bytes the row stands for: its exact sum where it has one, else its
    // KB's worth (stopping at the largest number); 0 for a row with neither.
    std::int64_t size_bytes() const;

    struct RareFacts {
        RowProblems problems;
        std::uint32_t dev_high = 0;
        bool none() const { return problems.count == 0 && dev_high == 0; }
    };
    // Null while the row has none; copied deeply, so that each row keeps its own.
    class Rare {
    public:
        Rare() = default;
        Rare(const Rare& other) : facts_(other.facts_ ? std::make_unique<RareFacts>(*other.facts_) : nullptr) {}
        Rare(Rare&&) noexcept = default;
        Rare& operator=(const Rare& other) { return *this = Rare(other); }
        Rare& operator=(Rare&&) noexcept = default;
        const RareFacts* operator->() const { return facts_.get(); }
        explicit operator bool() const { return facts_ != nullptr; }
        RareFacts& make() {
            if (!facts_) facts_ = std::make_unique<RareFacts>();
            return *facts_;
        }
        void drop_if_none() {
            if (facts_ && facts_->none()) facts_.reset();
        }

    private:
        std::unique_ptr<RareFacts> facts_;
    };
    Rare rare_{};
};

// A number of KB in bytes, stopping at the largest number; 0 for none.
std::int64_t bytes_of_kb(std::int64_t kb);

// A subdirectory's or the parent row's facts from its count.
RowInfo counted_row(RowKind kind, std::int64_t files, std::int64_t bytes, bool saturated = false);
// The totals row's facts; -1 for numbers not known yet ("??").
RowInfo totals_row(std::int64_t kb, std::int64_t files);

// The kind of size a run counted its rows with, as its options had it.
struct CountedSize {
    bool disk_usage = false;       // allocated bytes, not the apparent size
    bool hard_links_once = false;  // a file with several links counted in the first row only
};

class ResultGrid;
// The totals of the data rows as they stand: the sums of the counted rows'
// KB, bytes and files (the KB those of the rows' KB, not of the bytes), and
// every row's problems, the first in row order. A run writes them into the
// totals row once its rows are counted; meanwhile they are what it has
// counted so far.
RowInfo sum_of_rows(const ResultGrid& grid);

class ResultGrid {
public:
    static constexpr int ColCount = 3;
    static constexpr int FixedRows = kFirstDataRow;

    // Cells are stored apart from RowCount: any row may be written, and a
    // shrinking row count never drops a text, so rows written beyond it show
    // again once it grows back.
    const std::string& Cell(int col, int row) const;
    void SetCell(int col, int row, std::string text);
    void swap_rows(int a, int b);
    // Rows first .. first + from.size() - 1 in a new order: row first + k
    // takes what row first + from[k] held, texts and RowInfo together.
    void reorder_rows(int first, const std::vector<int>& from);

    // A hint that `row` is read soon: whoever goes through many sorted rows
    // would otherwise wait on memory for each, as they lie anywhere.
    void prefetch(int row) const;
    // The first half of that, further ahead: where the row lies, which
    // prefetch itself must read.
    void prefetch_place(int row) const;

    // Set by the run for the rows it writes; a row never given one reads as {}.
    const RowInfo& info(int row) const;
    void set_row_info(int row, RowInfo info);

    // The one test for the "*** Aborted !!" rows.
    bool aborted(int row) const { return info(row).kind == RowKind::Aborted; }
    // What the totals row holds: "??" (no numbers) while a run counts.
    const RowInfo& totals() const { return info(kTotalsRow); }

    int RowCount() const { return row_count_; }
    void SetRowCount(int rows);

    // The size the rows were counted with, set by the run that wrote them
    // (a later change of the options does not change it); none for rows
    // written otherwise.
    const std::optional<CountedSize>& counted_size() const { return counted_size_; }
    void set_counted_size(std::optional<CountedSize> size);

    // Bumped by every change (a write of the text a cell already holds is
    // none), so a view can tell whether it must redraw.
    std::uint64_t revision() const { return revision_; }

private:
    // Rows live on their own so that the sort exchanges two numbers, not
    // six strings; a row never written has none. They are made in blocks
    // and live as long as the grid. A folder of 100,000 subdirectories
    // makes as many rows, so a row is kept small: the size and files texts,
    // which repeat from row to row, are held once each, shared by the rows
    // that show them.
    struct Row {
        std::string name;
        std::array<std::uint32_t, ColCount - 1> texts{};  // a shared text's number + 1; 0: empty
        RowInfo info;
    };
    struct SharedText {
        std::string text;
        std::size_t uses = 0;  // the cells that show it
    };
    const Row* written(int row) const;  // null for a row never written
    Row& writable(int row);
    std::uint32_t shared_text(std::string text);
    void let_go(std::uint32_t text);
    // A row's place among those made, + 1; 0 for none.
    using RowNumber = std::uint32_t;
    RowNumber& place(int row);  // where the row's number is kept, made as needed
    // The rows' numbers, in pages: a grid of 100,000 rows grows without a
    // second copy of them, nor room for as many again.
    std::vector<std::unique_ptr<RowNumber[]>> pages_;
    std::vector<std::unique_ptr<Row[]>> blocks_;
    std::size_t used_in_block_ = 0;
    std::deque<SharedText> texts_;  // a deque: a text never moves, so the index may name it
    std::vector<std::uint32_t> unused_texts_;
    std::unordered_map<std::string_view, std::uint32_t> text_numbers_;
    int row_count_ = 5;
    std::optional<CountedSize> counted_size_;
    std::uint64_t revision_ = 0;
};

}  // namespace analysis
