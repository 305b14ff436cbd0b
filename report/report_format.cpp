#include "report/report_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "analysis/text_util.h"
#include "analysis/grid_texts.h"
#include "analysis/result_sort.h"

namespace report {

namespace {

using analysis::utf8_sequence;

void append_hex(std::string& out, const char* prefix, unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%02x", prefix, value);
    out += buf;
}

}  // namespace

namespace {

bool plain_csv(std::string_view bytes) {
    for (const char c : bytes)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') return false;
    return true;
}

void append_csv_field(std::string& out, std::string_view bytes) {
    if (plain_csv(bytes)) {
        out += bytes;
        return;
    }
    out += '"';
    for (char c : bytes) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string csv_field(const std::string& bytes) {
    std::string out;
    append_csv_field(out, bytes);
    return out;
}

std::string json_string(const std::string& bytes) {
    // Most names are printable ASCII, which go as they are.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }))
        return '"' + bytes + '"';
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const std::size_t len = utf8_sequence(bytes, i, cp);
        if (len == 0) {
            append_hex(out, "\\udc", static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        switch (cp) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (cp < 0x20) append_hex(out, "\\u00", static_cast<unsigned>(cp));
            else out.append(bytes, i, len);
        }
        i += len;
    }
    out += '"';
    return out;
}

bool rows_in_order(const analysis::ResultGrid& grid, const analysis::SortChoice& choice) {
    const int column = choice.by_name ? 0 : choice.by_size ? 1 : choice.by_files ? 2 : -1;
    if (column < 0) return true;  // no key: any order is the one asked for
    const analysis::SortKey key = analysis::sort_key_for(choice, column);
    int last = grid.RowCount() - 1;
    while (last >= analysis::kFirstDataRow && grid.aborted(last)) --last;
    for (int r = analysis::kFirstDataRow; r < last; ++r) {
        int c = 0;
        if (column == 0) {
            c = grid.Cell(column, r).compare(grid.Cell(column, r + 1));
        } else {
            const std::int64_t x = analysis::numeric_sort_key(grid, column, r, key);
            const std::int64_t y = analysis::numeric_sort_key(grid, column, r + 1, key);
            c = (x > y) - (x < y);
        }
        if (choice.ascending ? c > 0 : c < 0) return false;
    }
    return true;
}

namespace {

constexpr const char* kHumanSizeTitle = "Space Used";  // -h: the sizes carry their own units
constexpr const char* kCsvBytesTitle = "bytes";

// A row's byte sum for the json, null where it went past what a number holds.
std::string json_bytes(const analysis::RowInfo& info) {
    if (info.saturated) return "null, \"saturated\": true";
    return std::to_string(info.size_bytes());
}

// Printable ASCII other than the backslash: a terminal shows it as it is,
// a column a byte.
bool plain_ascii(std::string_view bytes) {
    for (const char c : bytes)
        if (c < 0x20 || c > 0x7e || c == '\\') return false;
    return true;
}

// Rows ahead of the one written whose memory is asked for: sorted rows lie
// anywhere, and a writer reading them one by one waits on each.
constexpr int kPrefetchRows = 16;

// A cell as the table shows it: the grid's own text where a terminal may
// have it raw, else made in `made`.
std::string_view table_text(const analysis::ResultGrid& grid, const ReportView& view, int c, int r, std::string& made) {
    const std::string& cell = grid.Cell(c, r);
    const analysis::RowInfo& info = grid.info(r);
    if (c == 1 && view.human_readable) {
        // The sizes below are no longer KB.
        if (r == analysis::kTitleRow && cell == analysis::kSizeTitle) return kHumanSizeTitle;
        if (r != analysis::kTitleRow && info.kb >= 0)
            return made = analysis::size_text(info.size_bytes(), analysis::SizeUnits::Du);
    }
    const bool problems = c == 0 && view.mark_problems && info.problem_count() > 0;
    const bool other =
        c == 0 && view.mark_problems && info.kind == analysis::RowKind::Subdirectory && info.other_file_system;
    if (!problems && !other && plain_ascii(cell)) return cell;
    made = analysis::terminal_text(cell);
    if (problems) made += " (!)";
    if (other) made += " (other file system)";
    return made;
}

std::size_t table_width(std::string_view text) {
    return plain_ascii(text) ? text.size() : analysis::display_width(text);
}

// Two passes over the grid, the widths and then the lines, so that a folder
// of 100,000 subdirectories holds no second copy of its texts.
void write_table(std::ostream& out, const analysis::ResultGrid& grid, const ReportView& view) {
    const int rows = grid.RowCount();
    std::array<std::size_t, analysis::ResultGrid::ColCount> width{};
    std::string made;
    for (int r = 0; r < rows; ++r) {
        if (r + kPrefetchRows < rows) grid.prefetch(r + kPrefetchRows);
        for (int c = 0; c < analysis::ResultGrid::ColCount; ++c)
            width[c] = std::max(width[c], table_width(table_text(grid, view, c, r, made)));
    }
    constexpr std::size_t kBlock = 64 * 1024;
    std::string block;
    block.reserve(kBlock + 1024);
    for (int r = 0; r < rows; ++r) {
        if (r + kPrefetchRows < rows) grid.prefetch(r + kPrefetchRows);
        const std::size_t line_start = block.size();
        std::string_view text = table_text(grid, view, 0, r, made);
        block += text;
        block.append(width[0] - table_width(text), ' ');
        // Numbers line up on their right edge.
        for (int c = 1; c < analysis::ResultGrid::ColCount; ++c) {
            text = table_text(grid, view, c, r, made);
            block.append(2 + width[c] - table_width(text), ' ');
            block += text;
        }
        while (block.size() > line_start && block.back() == ' ') block.pop_back();
        block += '\n';
        if (block.size() >= kBlock) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// The csv's last column: a row's exact byte sum, so that a spreadsheet can add
// sizes the KB texts have rounded down. Empty where there is none: the
// "*** Aborted !!" rows, a row without facts, totals not written yet ("??"),
// and a sum past what a number holds.
void append_csv_bytes(std::string& out, const analysis::ResultGrid& grid, int r) {
    if (r == analysis::kTitleRow) {
        out += kCsvBytesTitle;
        return;
    }
    const analysis::RowInfo& info = grid.info(r);
    const bool has_sum = r == analysis::kTotalsRow ? info.totals_known() : info.counted();
    if (!has_sum || info.bytes < 0 || info.saturated) return;
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, info.bytes).ptr;
    out.append(digits, end);
}

// A folder of 100,000 subdirectories makes as many lines: they go out a
// block at a time, not a field at a time.
void write_csv(std::ostream& out, const analysis::ResultGrid& grid) {
    constexpr std::size_t kBlock = 64 * 1024;
    std::string block;
    block.reserve(kBlock + 1024);
    const int rows = grid.RowCount();
    for (int r = 0; r < rows; ++r) {
        if (r + kPrefetchRows < rows) grid.prefetch(r + kPrefetchRows);
        for (int c = 0; c < analysis::ResultGrid::ColCount; ++c) {
            append_csv_field(block, grid.Cell(c, r));
            block += ',';
        }
        append_csv_bytes(block, grid, r);
        block += '\n';
        if (block.size() >= kBlock) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

void write_json(std::ostream& out, const analysis::ResultGrid& grid, const std::string& root, const ReportView& view) {
    const analysis::RowInfo& totals = grid.totals();
    out << "{\"root\": " << json_string(root) << ", \"aborted\": " << (view.aborted ? "true" : "false")
        << ", \"sorted\": " << (view.sorted ? "true" : "false") << ", \"total\": {\"kb\": " << totals.kb
        << ", \"bytes\": " << json_bytes(totals) << ", \"files\": " << totals.files
        << ", \"problems\": " << totals.problem_count() << "}, \"rows\": [";
    // A row at a time into a block, as the csv.
    constexpr std::size_t kBlock = 64 * 1024;
    std::string block;
    block.reserve(kBlock + 1024);
    auto number = [&](std::int64_t n) {
        char digits[24];
        block.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
    };
    bool first = true;
    const int rows = grid.RowCount();
    for (int r = analysis::kFirstDataRow; r < rows; ++r) {
        if (r + kPrefetchRows < rows) grid.prefetch(r + kPrefetchRows);
        const analysis::RowInfo& info = grid.info(r);
        if (info.kind == analysis::RowKind::Aborted) continue;
        block += first ? "{\"name\": " : ", {\"name\": ";
        block += json_string(grid.Cell(0, r));
        block += ", \"kb\": ";
        number(info.kb);
        block += ", \"bytes\": ";
        if (info.saturated) block += "null, \"saturated\": true";
        else number(info.size_bytes());
        block += ", \"files\": ";
        number(info.files);
        block += ", \"problems\": ";
        number(info.problem_count());
        if (info.kind == analysis::RowKind::Parent) block += ", \"parent\": true";
        if (info.kind == analysis::RowKind::Subdirectory && info.other_file_system)
            block += ", \"other_file_system\": true";
        block += '}';
        first = false;
        if (block.size() >= kBlock) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out << "]}\n";
}

// A file's modification time as the table shows it, in local time.
std::string local_time(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    char buf[32];
    if (!localtime_r(&t, &tm) || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm) == 0)
        return std::to_string(seconds);
    return buf;
}

void write_largest_table(std::ostream& out, const ReportView& view, const analysis::LargestFilesList& list) {
    struct Line {
        std::string size, time, path;
    };
    std::vector<Line> lines;
    lines.reserve(list.files.size() + 1);
    lines.push_back({view.human_readable ? kHumanSizeTitle : "Size", "Modified", "Path"});
    std::size_t size_width = analysis::display_width(lines[0].size), time_width = 0;
    for (const analysis::LargeFile& file : list.files) {
        Line line{view.human_readable ? analysis::size_text(file.facts.size, analysis::SizeUnits::Du)
                                      : std::to_string(file.facts.size),
                  local_time(file.facts.mtime), terminal_text(analysis::kept_path(*list.tree, file.dir) + file.name)};
        size_width = std::max(size_width, line.size.size());
        lines.push_back(std::move(line));
    }
    for (const Line& line : lines) time_width = std::max(time_width, line.time.size());
    for (const Line& line : lines) {
        // Sizes line up on their right edge, as the rows' numbers do.
        out << std::string(size_width - analysis::display_width(line.size), ' ') << line.size << "  " << line.time
            << std::string(time_width - line.time.size(), ' ') << "  " << line.path << '\n';
    }
}

void write_largest_csv(std::ostream& out, const analysis::LargestFilesList& list) {
    out << "size,bytes,allocated,mtime,path\n";
    for (const analysis::LargeFile& file : list.files)
        out << file.facts.size << ',' << file.facts.apparent << ',' << file.facts.allocated << ',' << file.facts.mtime
            << ',' << csv_field(analysis::kept_path(*list.tree, file.dir) + file.name) << '\n';
}

void write_largest_json(std::ostream& out, const ReportView& view, const analysis::LargestFilesList& list,
                        const std::string& root) {
    out << "{\"root\": " << json_string(root) << ", \"aborted\": " << (view.aborted ? "true" : "false")
        << ", \"files\": [";
    bool first = true;
    for (const analysis::LargeFile& file : list.files) {
        out << (first ? "" : ", ")
            << "{\"path\": " << json_string(analysis::kept_path(*list.tree, file.dir) + file.name)
            << ", \"size\": " << file.facts.size << ", \"bytes\": " << file.facts.apparent
            << ", \"allocated\": " << file.facts.allocated << ", \"mtime\": " << file.facts.mtime << "}";
        first = false;
    }
    out << "]}\n";
}

}  // namespace

void write_largest(std::ostream& out, const ReportView& view, const analysis::LargestFilesList& list,
                   const std::string& root) {
    switch (view.format) {
    case ReportFormat::Table: write_largest_table(out, view, list); break;
    case ReportFormat::Csv: write_largest_csv(out, list); break;
    case ReportFormat::Json: write_largest_json(out, view, list, root); break;
    }
}

void write_report(std::ostream& out, const ReportView& view, const analysis::ResultGrid& grid,
                  const std::string& root) {
    switch (view.format) {
    case ReportFormat::Table: write_table(out, grid, view); break;
    case ReportFormat::Csv: write_csv(out, grid); break;
    case ReportFormat::Json: write_json(out, grid, root, view); break;
    }
}

}  // namespace report
