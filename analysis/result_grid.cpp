/*
 * Stores grid rows sparsely and works out the figures they carry. A row index leads through a page
 * of row numbers to a slot in a block, so moving a row means moving its number while the row
 * itself stays put. Column 0 is kept in the row; other columns hold numbers of shared, use-counted
 * texts. In these numbers 0 means nothing there, and the rest are one above the index they stand
 * for. Reads of rows never written give empty values and create nothing, and changes to the grid
 * raise revision_.
 */
#include "analysis/result_grid.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace analysis {

namespace {
// Cell and info return references, so the answer for an absent text or row must outlive the call.
const std::string kEmpty;
const RowInfo kNoInfo;

// Only the column has an upper bound here: a row past the row count passes, and reads as empty if
// never written.
void check_cell(int col, int row) {
    if (col < 0 || col >= ResultGrid::ColCount || row < 0) throw std::out_of_range("Grid index out of range");
}
}  // namespace

// Saturates instead of overflowing: 9007199254740991 KB is the largest value still multiplied, and
// one more gives INT64_MAX.
std::int64_t bytes_of_kb(std::int64_t kb) {
    if (kb <= 0) return 0;
    return kb > INT64_MAX / 1024 ? INT64_MAX : kb * 1024;
}

// Negative bytes mean that no exact size is held, so the KB figure stands in; 0 bytes is an exact
// size.
std::int64_t RowInfo::size_bytes() const { return bytes >= 0 ? bytes : bytes_of_kb(kb); }

const std::string& RowInfo::first_problem_path() const { return rare_ ? rare_->problems.first_path : kEmpty; }

void RowInfo::set_problems(const RowProblems& list) {
    if (list.count == 0 && !rare_) return;
    // An empty list is stored as a fresh RowProblems, so nothing else the passed list holds is
    // kept.
    rare_.make().problems = list.count ? list : RowProblems{};
    rare_.drop_if_none();
}

void RowInfo::set_dev(std::uint64_t dev) {
    dev_low_ = static_cast<std::uint32_t>(dev);
    const auto high = static_cast<std::uint32_t>(dev >> 32);
    // A zero high half may be skipped only while rare_ is unset; otherwise an older dev_high would
    // stay and join the new low half.
    if (high == 0 && !rare_) return;
    rare_.make().dev_high = high;
    rare_.drop_if_none();
}

RowInfo counted_row(RowKind kind, std::int64_t files, std::int64_t bytes, bool saturated) {
    RowInfo info;
    info.kind = kind;
    info.bytes = bytes;
    info.kb = bytes / 1024;
    info.files = files;
    info.saturated = saturated;
    return info;
}

RowInfo totals_row(std::int64_t kb, std::int64_t files) {
    RowInfo info;
    info.kind = RowKind::Totals;
    info.kb = kb;
    info.files = files;
    return info;
}

// Adds KB figures already rounded down, so the total agrees with the rows: two rows of 1536 bytes
// give 1 + 1 = 2 KB, although their 3072 bytes would make 3.
RowInfo sum_of_rows(const ResultGrid& grid) {
    RowInfo sum = totals_row(0, 0);
    sum.bytes = 0;
    RowProblems problems;
    for (int row = kFirstDataRow; row < grid.RowCount(); ++row) {
        const RowInfo& info = grid.info(row);
        // Taken before the counted() test, so problems of rows left out of the sums still reach
        // the total.
        if (info.problem_count() > 0) problems.add(info.problem_list());
        if (!info.counted()) continue;
        const std::int64_t bytes = info.size_bytes();
        // Tested before the addition, while the overflow can still be seen. Neither operand is
        // negative, so the subtraction cannot overflow.
        sum.saturated = sum.saturated || info.saturated || bytes > INT64_MAX - sum.bytes;
        sum.bytes = saturating_add(sum.bytes, bytes);
        // Past what a number holds the bytes stop, and the KB with them.
        sum.kb = std::min(saturating_add(sum.kb, std::max<std::int64_t>(info.kb, 0)), sum.bytes / 1024);
        sum.files = saturating_add(sum.files, std::max<std::int64_t>(info.files, 0));
    }
    sum.set_problems(problems);
    return sum;
}

namespace {
// Row 1000000 lies in page 244 at place 576; writing it alone makes that one page and takes one
// slot in a block, not a million rows.
constexpr std::size_t kRowsPerBlock = 512;
constexpr std::size_t kRowsPerPage = 4096;
}

const ResultGrid::Row* ResultGrid::written(int row) const {
    const auto page = static_cast<std::size_t>(row) / kRowsPerPage;
    if (page >= pages_.size() || !pages_[page]) return nullptr;
    const RowNumber made = pages_[page][static_cast<std::size_t>(row) % kRowsPerPage];
    return made ? &blocks_[(made - 1) / kRowsPerBlock][(made - 1) % kRowsPerBlock] : nullptr;
}

ResultGrid::Row& ResultGrid::writable(int row) {
    RowNumber& at = place(row);
    if (!at) {
        if (blocks_.empty() || used_in_block_ == kRowsPerBlock) {
            blocks_.push_back(std::make_unique<Row[]>(kRowsPerBlock));
            used_in_block_ = 0;
        }
        // With two blocks and none of the second used, this gives 512 + 0 + 1 = 513, which the
        // line below turns back into block 1, slot 0.
        at = static_cast<RowNumber>((blocks_.size() - 1) * kRowsPerBlock + used_in_block_++ + 1);
    }
    return blocks_[(at - 1) / kRowsPerBlock][(at - 1) % kRowsPerBlock];
}

ResultGrid::RowNumber& ResultGrid::place(int row) {
    const auto page = static_cast<std::size_t>(row) / kRowsPerPage;
    if (page >= pages_.size()) pages_.resize(page + 1);
    // make_unique zeroes the array, so each place in a new page starts as "no row".
    if (!pages_[page]) pages_[page] = std::make_unique<RowNumber[]>(kRowsPerPage);
    return pages_[page][static_cast<std::size_t>(row) % kRowsPerPage];
}

// Each call that returns a number other than 0 adds one use, which the caller must give back
// through let_go when its cell changes.
std::uint32_t ResultGrid::shared_text(std::string text) {
    if (text.empty()) return 0;
    if (auto it = text_numbers_.find(text); it != text_numbers_.end()) {
        ++texts_[it->second].uses;
        return it->second + 1;
    }
    std::uint32_t number = 0;
    if (!unused_texts_.empty()) {
        number = unused_texts_.back();
        unused_texts_.pop_back();
    } else {
        number = static_cast<std::uint32_t>(texts_.size());
        texts_.emplace_back();
    }
    SharedText& shared = texts_[number];
    shared.text = std::move(text);
    shared.uses = 1;
    text_numbers_.emplace(shared.text, number);
    return number + 1;
}

void ResultGrid::let_go(std::uint32_t text) {
    if (text == 0) return;
    SharedText& shared = texts_[text - 1];
    if (--shared.uses != 0) return;
    // The entry is looked up by the text, so it must go before the text is emptied.
    text_numbers_.erase(shared.text);
    std::string().swap(shared.text);
    unused_texts_.push_back(text - 1);
}

const std::string& ResultGrid::Cell(int col, int row) const {
    check_cell(col, row);
    const Row* r = written(row);
    if (!r) return kEmpty;
    if (col == 0) return r->name;
    const std::uint32_t text = r->texts[col - 1];
    return text ? texts_[text - 1].text : kEmpty;
}

void ResultGrid::SetCell(int col, int row, std::string text) {
    check_cell(col, row);
    // Writing what a cell already holds is no change: views need not redraw,
    // and a sort under way need not read its keys again.
    if (Cell(col, row) == text) return;
    // Writing an empty text to an unwritten row has already returned, so clearing cells takes no
    // slot.
    Row& r = writable(row);
    if (col == 0) {
        r.name = std::move(text);
    } else {
        const std::uint32_t old = r.texts[col - 1];
        r.texts[col - 1] = shared_text(std::move(text));
        let_go(old);
    }
    ++revision_;
}

void ResultGrid::swap_rows(int a, int b) {
    check_cell(0, a);
    check_cell(0, b);
    // The second place() may grow pages_, but the first reference points into a page's own array,
    // which does not move. An unwritten row swaps its 0 like any other number.
    std::swap(place(a), place(b));
    ++revision_;
}

// from[k] is the old offset, counted from first, of the row that ends up at offset k. It must hold
// each offset from 0 to its size less one exactly once, or a cycle may never return to its start.
void ResultGrid::reorder_rows(int first, const std::vector<int>& from) {
    if (from.empty()) return;
    check_cell(0, first);
    // Every page made first, so that the moves read the numbers straight.
    const auto at = static_cast<std::size_t>(first);
    // Making the last page first grows pages_ far enough for the loop below to index it.
    place(static_cast<int>(at + from.size() - 1));
    for (std::size_t page = at / kRowsPerPage; page * kRowsPerPage < at + from.size(); ++page)
        if (!pages_[page]) pages_[page] = std::make_unique<RowNumber[]>(kRowsPerPage);
    auto rows = [&](std::size_t k) -> RowNumber& { return pages_[(at + k) / kRowsPerPage][(at + k) % kRowsPerPage]; };
    // One cycle of the permutation at a time: no second copy of the rows.
    std::vector<bool> placed(from.size(), false);
    for (std::size_t start = 0; start < from.size(); ++start) {
        if (placed[start]) continue;
        // Kept aside because the first move overwrites it. For rows A, B, C and from = {2, 0, 1},
        // C goes to 0, B to 2, and the held A to 1, giving C, A, B.
        const RowNumber held = rows(start);
        std::size_t k = start;
        while (static_cast<std::size_t>(from[k]) != start) {
            const auto next = static_cast<std::size_t>(from[k]);
            rows(k) = rows(next);
            placed[k] = true;
            k = next;
        }
        rows(k) = held;
        placed[k] = true;
    }
    ++revision_;
}

void ResultGrid::set_counted_size(std::optional<CountedSize> size) {
    counted_size_ = size;
    ++revision_;
}

// Only the count changes: rows beyond a smaller count keep their contents and show again if it
// grows.
void ResultGrid::SetRowCount(int rows) {
    if (rows <= FixedRows) throw std::invalid_argument("Invalid grid row count");
    row_count_ = rows;
    ++revision_;
}

// Finding the row reads its number from the page, so prefetch_place is worth calling earlier for
// the same row. A row starting 56 bytes into a line ends at byte 144, so three lines are fetched.
void ResultGrid::prefetch(int row) const {
    if (row < 0) return;
    if (const Row* r = written(row)) {
        // Every line the row touches: one of 88 bytes may lie across three.
        const auto from = reinterpret_cast<std::uintptr_t>(r) & ~std::uintptr_t{63};
        const auto end = reinterpret_cast<std::uintptr_t>(r) + sizeof(Row);
        for (std::uintptr_t line = from; line < end; line += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
}

void ResultGrid::prefetch_place(int row) const {
    const auto page = static_cast<std::size_t>(row) / kRowsPerPage;
    if (row >= 0 && page < pages_.size() && pages_[page])
        __builtin_prefetch(&pages_[page][static_cast<std::size_t>(row) % kRowsPerPage]);
}

const RowInfo& ResultGrid::info(int row) const {
    check_cell(0, row);
    const Row* r = written(row);
    return r ? r->info : kNoInfo;
}

void ResultGrid::set_row_info(int row, RowInfo info) {
    check_cell(0, row);
    writable(row).info = std::move(info);
    ++revision_;
}

}  // namespace analysis
