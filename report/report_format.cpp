#include "report/report_format.h"

#include <algorithm>
#include <cstdio>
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

std::size_t display_width(const std::string& utf8) {
    std::size_t width = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++width;
    return width;
}

std::string csv_field(const std::string& bytes) {
    if (bytes.find_first_of(",\"\r\n") == std::string::npos) return bytes;
    std::string out = "\"";
    for (char c : bytes) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string json_string(const std::string& bytes) {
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

std::string human_size(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(std::max<std::int64_t>(bytes, 0));
    static const char kUnits[] = "KMGTPE";
    const auto value = static_cast<unsigned __int128>(bytes);
    unsigned __int128 unit = 1024;
    for (int u = 0;; ++u, unit *= 1024) {
        // Rounded up, as du does, so a size never shows smaller than it is.
        const unsigned __int128 tenths = (value * 10 + unit - 1) / unit;
        std::string text;
        if (tenths < 100) {
            text = std::to_string(static_cast<unsigned>(tenths / 10)) + '.' +
                   std::to_string(static_cast<unsigned>(tenths % 10));
        } else {
            const unsigned __int128 whole = (value + unit - 1) / unit;
            if (whole >= 1024 && kUnits[u + 1] != '\0') continue;
            text = std::to_string(static_cast<std::uint64_t>(whole));
        }
        return text + kUnits[u];
    }
}

bool rows_in_order(const analysis::ResultGrid& grid, const analysis::SortChoice& choice) {
    const int column = choice.by_name ? 0 : choice.by_size ? 1 : choice.by_files ? 2 : -1;
    if (column < 0) return true;  // no key: any order is the one asked for
    int last = grid.RowCount() - 1;
    while (last >= analysis::ResultGrid::FixedRows && grid.aborted(last)) --last;
    for (int r = analysis::ResultGrid::FixedRows; r < last; ++r) {
        int c = 0;
        if (column == 0) {
            c = grid.Cell(column, r).compare(grid.Cell(column, r + 1));
        } else {
            const std::int64_t x = analysis::numeric_sort_key(grid, column, r);
            const std::int64_t y = analysis::numeric_sort_key(grid, column, r + 1);
            c = (x > y) - (x < y);
        }
        if (choice.ascending ? c > 0 : c < 0) return false;
    }
    return true;
}

namespace {

constexpr const char* kHumanSizeTitle = "Space Used";  // -h: the sizes carry their own units
constexpr const char* kCsvBytesTitle = "bytes";

// A row's exact byte sum; a row the run left without one (none should be)
// is taken at its KB.
std::int64_t row_bytes(const analysis::ResultGrid& grid, int r) {
    const std::int64_t bytes = grid.info(r).bytes;
    if (bytes >= 0) return bytes;
    const std::int64_t kb = grid.info(r).kb;
    return kb > 0 ? kb * 1024 : 0;
}

std::int64_t total_bytes(const analysis::ResultGrid& grid) {
    std::int64_t sum = 0;
    for (int r = analysis::ResultGrid::FixedRows; r < grid.RowCount(); ++r)
        if (!grid.aborted(r)) sum = analysis::saturating_add(sum, row_bytes(grid, r));
    return sum;
}

std::int64_t total_problems(const analysis::ResultGrid& grid) {
    std::int64_t sum = 0;
    for (int r = analysis::ResultGrid::FixedRows; r < grid.RowCount(); ++r)
        sum = analysis::saturating_add(sum, grid.info(r).problems);
    return sum;
}

void write_table(std::ostream& out, const analysis::ResultGrid& grid, const ReportView& view) {
    const bool human_readable = view.human_readable;
    const int rows = grid.RowCount();
    std::vector<std::array<std::string, analysis::ResultGrid::ColCount>> text(rows);
    std::array<std::size_t, analysis::ResultGrid::ColCount> width{};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < analysis::ResultGrid::ColCount; ++c) {
            text[r][c] = terminal_text(grid.Cell(c, r));
            if (c == 0 && view.mark_problems && grid.info(r).problems > 0) text[r][c] += " (!)";
            if (human_readable && c == 1 && r > 0 && grid.info(r).kb >= 0)
                text[r][c] = human_size(r == 1 ? total_bytes(grid) : row_bytes(grid, r));
            // The sizes below are no longer KB.
            if (human_readable && c == 1 && r == 0 && grid.Cell(1, 0) == analysis::kSizeTitle)
                text[r][c] = kHumanSizeTitle;
            width[c] = std::max(width[c], display_width(text[r][c]));
        }
    for (int r = 0; r < rows; ++r) {
        std::string line = text[r][0];
        line.append(width[0] - display_width(text[r][0]), ' ');
        // Numbers line up on their right edge.
        for (int c = 1; c < analysis::ResultGrid::ColCount; ++c) {
            line.append(2 + width[c] - display_width(text[r][c]), ' ');
            line += text[r][c];
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    }
}

// The csv's last column: a row's exact byte sum, so that a spreadsheet can add
// sizes the KB texts have rounded down. Empty for the "*** Aborted !!" rows and
// any row the run left without one; the totals row's is empty unless every
// counted row has one.
std::string csv_bytes(const analysis::ResultGrid& grid, int r) {
    if (r == 0) return kCsvBytesTitle;
    if (r == 1) {
        if (!grid.info(1).totals_known()) return {};  // "??": no totals yet
        for (int row = analysis::ResultGrid::FixedRows; row < grid.RowCount(); ++row)
            if (!grid.aborted(row) && grid.info(row).bytes < 0) return {};
        return std::to_string(total_bytes(grid));
    }
    if (grid.aborted(r) || grid.info(r).bytes < 0) return {};
    return std::to_string(grid.info(r).bytes);
}

void write_csv(std::ostream& out, const analysis::ResultGrid& grid) {
    for (int r = 0; r < grid.RowCount(); ++r)
        out << csv_field(grid.Cell(0, r)) << ',' << csv_field(grid.Cell(1, r)) << ',' << csv_field(grid.Cell(2, r))
            << ',' << csv_bytes(grid, r) << '\n';
}

void write_json(std::ostream& out, const analysis::ResultGrid& grid, const std::string& root, const ReportView& view) {
    out << "{\"root\": " << json_string(root) << ", \"aborted\": " << (view.aborted ? "true" : "false")
        << ", \"sorted\": " << (view.sorted ? "true" : "false") << ", \"total\": {\"kb\": " << grid.info(1).kb
        << ", \"bytes\": " << total_bytes(grid) << ", \"files\": " << grid.info(1).files
        << ", \"problems\": " << total_problems(grid) << "}, \"rows\": [";
    bool first = true;
    for (int r = analysis::ResultGrid::FixedRows; r < grid.RowCount(); ++r) {
        if (grid.aborted(r)) continue;
        out << (first ? "" : ", ") << "{\"name\": " << json_string(grid.Cell(0, r)) << ", \"kb\": " << grid.info(r).kb
            << ", \"bytes\": " << row_bytes(grid, r) << ", \"files\": " << grid.info(r).files
            << ", \"problems\": " << grid.info(r).problems
            << (grid.info(r).kind == analysis::RowKind::Parent ? ", \"parent\": true}" : "}");
        first = false;
    }
    out << "]}\n";
}

}  // namespace

void write_report(std::ostream& out, const ReportView& view, const analysis::ResultGrid& grid,
                  const std::string& root) {
    switch (view.format) {
    case ReportFormat::Table: write_table(out, grid, view); break;
    case ReportFormat::Csv: write_csv(out, grid); break;
    case ReportFormat::Json: write_json(out, grid, root, view); break;
    }
}

}  // namespace report
