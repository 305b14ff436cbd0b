// The sort of the result grid's data rows: a bottom-up merge sort by passes.
// It is a merge sort because the exchange sort it replaces took minutes on a
// folder of 100,000 subdirectories; merging runs of 1, 2, 4, ... rows keeps
// everything that sort promised: the same stable final order in both
// directions, the stop test before every comparison, the pump at most once a
// pass, and after a Stop in the pump the rows stay as far as the passes got.
#include "analysis/result_sort.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/text_util.h"
#include "analysis/grid_texts.h"
#include "analysis/usage_analysis.h"

namespace analysis {

namespace {

// How often a long sort shows the window its rows as the passes have them.
constexpr auto kShowRowsEvery = std::chrono::milliseconds(100);
constexpr int kComparisonsPerLook = 64;

class DepthScope {
public:
    explicit DepthScope(int& depth) : depth_(depth) { ++depth_; }
    ~DepthScope() { --depth_; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

private:
    int& depth_;
};

// A row's key: the number, or the text's first eight bytes (big-endian, so
// that comparing them as one unsigned number is the bytes' order), with the
// whole text read from the grid for ties.
std::uint64_t prefix_of(std::string_view text) {
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = prefix << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return prefix;
}

// A row's key and where the row stands in the grid now; the passes merge
// these side by side, so that a comparison reads no second array. Packed:
// two of them a row are most of what a sort of 100,000 rows takes.
struct __attribute__((packed)) Item {
    std::uint64_t key;
    int place;
};
static_assert(sizeof(Item) == 12);

// The items of places 0 .. count-1 (rows first ...) as the grid holds them now.
void read_items(const ResultGrid& grid, int column, SortKey key, int first, std::vector<Item>& items) {
    const int count = static_cast<int>(items.size());
    for (int k = 0; k < count; ++k) {
        // The rows a sort has moved lie anywhere.
        if (k + 16 < count) grid.prefetch(first + k + 16);
        items[k] = {key != SortKey::Text ? static_cast<std::uint64_t>(numeric_sort_key(grid, column, first + k, key))
                                         : prefix_of(grid.Cell(column, first + k)),
                    k};
    }
}

// One pass: merge each pair of neighbouring runs of `width` places from
// `items` into `merged`. Which side goes next is a number, not a branch: on
// rows in no order a branch is a coin toss. The flag changes only inside the
// pump, or at a signal: looking at it before the pass's first comparison and
// every few after is as good as before each, without a call per comparison.
// False when the stop flag cut the pass short.
template <class BFirst>
bool merge_pass(const std::vector<Item>& items, std::vector<Item>& merged, int width, const RunHost& host,
                int& comparisons, BFirst b_first) {
    const int count = static_cast<int>(items.size());
    int until_look = 0;
    for (int lo = 0; lo < count; lo += 2 * width) {
        const int mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
        int a = lo, b = mid, out = lo;
        while (a < mid && b < hi) {
            if (until_look-- == 0) {
                if (host.stop_flag()) return false;
                until_look = kComparisonsPerLook - 1;
            }
            ++comparisons;
            const int take_b = b_first(items[a], items[b]) ? 1 : 0;
            merged[out++] = items[a + ((b - a) & -take_b)];
            b += take_b;
            a += 1 - take_b;
        }
        out =
            static_cast<int>(std::copy(items.begin() + a, items.begin() + mid, merged.begin() + out) - merged.begin());
        std::copy(items.begin() + b, items.begin() + hi, merged.begin() + out);
    }
    return true;
}

}  // namespace

namespace {

// Whether `cell` is kb_text / count_text of `n`, without making that text.
bool shows_number(std::string_view cell, std::int64_t n, std::string_view unit) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    return cell.size() == length + unit.size() && cell.compare(0, length, std::string_view(digits, length)) == 0 &&
           cell.substr(length) == unit;
}

}  // namespace

SortKey sort_key_for(const SortChoice& choice, int column) {
    if (column == 0) return SortKey::Text;
    return column == 1 && choice.exact_size ? SortKey::Bytes : SortKey::Number;
}

std::int64_t numeric_sort_key(const ResultGrid& grid, int column, int row, SortKey key) {
    const std::string& cell = grid.Cell(column, row);
    const RowInfo& info = grid.info(row);
    const bool bytes = key == SortKey::Bytes && column == 1;
    // A cell written after its row's facts (by hand, or inside a pump) is
    // ordered by what it says.
    if (column == 1 && info.kb >= 0 && shows_number(cell, info.kb, " KB")) return bytes ? info.size_bytes() : info.kb;
    if (column == 2 && info.files >= 0 && shows_number(cell, info.files, "")) return info.files;
    const std::int64_t value = Digits_Only_Value(cell);
    return bytes && value >= 0 ? bytes_of_kb(value) : value;
}

void sort_rows(UsageAnalysis& analysis, int key_column, bool ascending, SortKey key) {
    ResultGrid& grid = analysis.grid_;
    RunHost& host = analysis.host_;
    DepthScope scope(analysis.sort_depth_);
    grid.Cell(key_column, kTitleRow);  // an unknown column fails here, before any row moves
    const bool numeric = key != SortKey::Text;

    // The range is fixed when the sort starts, as the row count is read once.
    const int first = kFirstDataRow;
    const int count = grid.RowCount() - first;
    if (count < 2) return;

    // The passes move places, not rows: the rows follow at the end, and
    // before a pump when someone could look at them and a while has passed
    // since they last moved (a long sort shows its progress, a short one
    // moves its rows once). Cells change only inside the pump; the grid's
    // revision tells when the keys must be read again.
    std::vector<Item> items(static_cast<std::size_t>(count)), merged(items.size());
    read_items(grid, key_column, key, first, items);
    std::uint64_t revision = grid.revision();
    auto last_moved = std::chrono::steady_clock::now();
    auto move_rows = [&] {
        std::vector<int> from(items.size());
        bool moved = false;
        for (std::size_t k = 0; k < items.size(); ++k) {
            from[k] = items[k].place;
            moved = moved || items[k].place != static_cast<int>(k);
            items[k].place = static_cast<int>(k);
        }
        if (moved) grid.reorder_rows(first, from);
        revision = grid.revision();
        last_moved = std::chrono::steady_clock::now();
    };
    // Done sorting: the rows move in the room the passes no longer need.
    auto end_sort = [&] {
        std::vector<Item>().swap(merged);
        move_rows();
    };
    // Row b goes before row a only when the two are out of order; equal keys
    // keep their order, whatever the direction.
    auto by_text = [&](const Item& a, const Item& b) {
        // char_traits<char> compares as unsigned bytes
        return grid.Cell(key_column, first + a.place).compare(grid.Cell(key_column, first + b.place));
    };
    auto pass = [&](int width, int& comparisons) {
        using I = const Item&;
        if (numeric && ascending)
            return merge_pass(items, merged, width, host, comparisons, [](I a, I b) {
                return static_cast<std::int64_t>(a.key) > static_cast<std::int64_t>(b.key);
            });
        if (numeric)
            return merge_pass(items, merged, width, host, comparisons, [](I a, I b) {
                return static_cast<std::int64_t>(a.key) < static_cast<std::int64_t>(b.key);
            });
        if (ascending)
            return merge_pass(items, merged, width, host, comparisons,
                              [&](I a, I b) { return a.key == b.key ? by_text(a, b) > 0 : a.key > b.key; });
        return merge_pass(items, merged, width, host, comparisons,
                          [&](I a, I b) { return a.key == b.key ? by_text(a, b) < 0 : a.key < b.key; });
    };

    int comparisons = 0;
    for (int width = 1; width < count;) {
        // A pass cut short by the stop flag counts for nothing.
        if (!pass(width, comparisons)) return end_sort();
        items.swap(merged);
        width *= 2;

        if (comparisons > 1000) {
            if (host.pump_shows_rows() && std::chrono::steady_clock::now() - last_moved >= kShowRowsEvery) move_rows();
            host.pump();
            comparisons = 0;
            // A handler inside the pump wrote cells: the runs merged so far may
            // no longer be in order, so start again from the rows as they are.
            if (grid.revision() != revision) {
                read_items(grid, key_column, key, first, items);
                revision = grid.revision();
                width = 1;
            }
        }
    }
    end_sort();
}

NameOrder::~NameOrder() {
    if (sorter_.joinable()) sorter_.join();
}

void NameOrder::add(std::string_view name) {
    if (count_ % kKeysPerBlock == 0) blocks_.push_back(std::make_unique_for_overwrite<Key[]>(kKeysPerBlock));
    blocks_.back()[count_ % kKeysPerBlock] = {prefix_of(name), static_cast<std::uint32_t>(count_)};
    ++count_;
}

void NameOrder::start() {
    if (sorter_.joinable()) return;
    try {
        sorter_ = std::thread([this] {
            try {
                std::vector<Key> keys;
                keys.reserve(count_);
                for (std::size_t b = 0; b < blocks_.size(); ++b) {
                    const std::size_t n = std::min(kKeysPerBlock, count_ - b * kKeysPerBlock);
                    keys.insert(keys.end(), blocks_[b].get(), blocks_[b].get() + n);
                    blocks_[b].reset();
                }
                std::vector<std::unique_ptr<Key[]>>().swap(blocks_);
                // Prefix, then place: one order for any sort, so no stable one is needed.
                std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
                    return a.prefix != b.prefix ? a.prefix < b.prefix : a.place < b.place;
                });
                places_.resize(keys.size());
                new_prefix_.resize(keys.size());
                for (std::size_t k = 0; k < keys.size(); ++k) {
                    places_[k] = static_cast<int>(keys[k].place);
                    new_prefix_[k] = k == 0 || keys[k].prefix != keys[k - 1].prefix;
                }
            } catch (const std::bad_alloc&) {
                // No order: the count's own sort orders the rows.
                blocks_.clear();
                places_.clear();
            }
        });
    } catch (const std::system_error&) {
        blocks_.clear();
        count_ = 0;
    }
}

bool NameOrder::sort(UsageAnalysis& analysis) {
    if (!sorter_.joinable()) return false;
    sorter_.join();
    ResultGrid& grid = analysis.grid_;
    const SortChoice choice = analysis.host().current_sort_choice();
    const int first = kFirstDataRow;
    const int count = grid.RowCount() - first;
    if (!choice.by_name || analysis.host().stop_flag() || count != static_cast<int>(places_.size())) return false;
    const auto n = places_.size();
    const auto name = [&](int place) -> const std::string& { return grid.Cell(0, first + place); };
    // Descending: the prefixes' order turned round, and where a run of one
    // prefix begins with it.
    if (!choice.ascending) std::reverse(places_.begin(), places_.end());
    const auto begins_prefix = [&](std::size_t k) {
        return choice.ascending ? new_prefix_[k] : k == 0 || new_prefix_[n - k];
    };
    // Names alike in their first eight bytes are ordered by the whole name,
    // and equal names by place, as the merge sort keeps them.
    for (std::size_t lo = 0, hi = 0; lo < n; lo = hi) {
        for (hi = lo + 1; hi < n && !begins_prefix(hi);) ++hi;
        if (hi - lo < 2) continue;
        if (choice.ascending)
            std::sort(places_.begin() + lo, places_.begin() + hi, [&](int a, int b) {
                const int c = name(a).compare(name(b));
                return c != 0 ? c < 0 : a < b;
            });
        else
            std::sort(places_.begin() + lo, places_.begin() + hi, [&](int a, int b) {
                const int c = name(a).compare(name(b));
                return c != 0 ? c > 0 : a < b;
            });
    }
    // The grid's rows, read in the new order, must be in it: names gathered
    // that are no longer the rows' leave the rows as they are.
    for (std::size_t k = 1; k < n; ++k) {
        if (k + 32 < n) grid.prefetch_place(first + places_[k + 32]);
        if (k + 16 < n) grid.prefetch(first + places_[k + 16]);
        const int c = name(places_[k - 1]).compare(name(places_[k]));
        if (choice.ascending ? c > 0 : c < 0) return false;
        if (c == 0 && places_[k - 1] > places_[k]) return false;
    }
    DepthScope scope(analysis.sort_depth_);
    std::vector<bool>().swap(new_prefix_);
    grid.reorder_rows(first, places_);
    std::vector<int>().swap(places_);
    return true;
}

void sort_by_choice(UsageAnalysis& analysis, NameOrder* order) {
    if (order && order->sort(analysis)) return;
    sort_by_choice(analysis);
}

void sort_by_choice(UsageAnalysis& analysis) {
    const SortChoice choice = analysis.host().current_sort_choice();
    if (choice.by_name) sort_rows(analysis, 0, choice.ascending, SortKey::Text);
    else if (choice.by_size) sort_rows(analysis, 1, choice.ascending, sort_key_for(choice, 1));
    else if (choice.by_files) sort_rows(analysis, 2, choice.ascending, SortKey::Number);
}

void Sort_Grid_Column(UsageAnalysis& analysis, int key_column, bool ascending, bool numeric) {
    if (analysis.run_in_progress()) return;
    sort_rows(analysis, key_column, ascending, numeric);
}

void Sort_Current_Choice(UsageAnalysis& analysis) {
    if (analysis.run_in_progress()) return;
    sort_by_choice(analysis);
}

}  // namespace analysis
