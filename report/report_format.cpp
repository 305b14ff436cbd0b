#include "report/report_format.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "analysis/text_util.h"
#include "analysis/usage_analysis.h"

namespace report {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there does
// not start one (overlong forms, surrogates and values past U+10FFFF are not
// valid either).
std::size_t utf8_sequence(const std::string& s, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t len;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

void append_hex(std::string& out, const char* prefix, unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%02x", prefix, value);
    out += buf;
}

// The embeddings, overrides and isolates: raw, they turn the rest of the line
// around on the screen, so a name would show as another.
bool is_bidi_control(char32_t cp) { return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069); }

}  // namespace

std::string terminal_text(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const std::size_t len = utf8_sequence(bytes, i, cp);
        if (len == 0 || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || is_bidi_control(cp)) {
            // Escape every byte of a control character or an invalid sequence.
            const std::size_t n = len == 0 ? 1 : len;
            for (std::size_t k = 0; k < n; ++k) append_hex(out, "\\x", static_cast<unsigned char>(bytes[i + k]));
            i += n;
        } else if (cp == '\\') {
            out += "\\\\";
            ++i;
        } else {
            out.append(bytes, i, len);
            i += len;
        }
    }
    return out;
}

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
    while (last >= analysis::ResultGrid::FixedRows && grid.Cell(0, last) == analysis::kAbortedText) --last;
    for (int r = analysis::ResultGrid::FixedRows; r < last; ++r) {
        const std::string& a = grid.Cell(column, r);
        const std::string& b = grid.Cell(column, r + 1);
        int c = 0;
        if (column == 0) {
            c = a.compare(b);
        } else {
            const std::int64_t x = analysis::Digits_Only_Value(a), y = analysis::Digits_Only_Value(b);
            c = (x > y) - (x < y);
        }
        if (choice.ascending ? c > 0 : c < 0) return false;
    }
    return true;
}

namespace {

bool is_aborted_row(const analysis::ResultGrid& grid, int r) {
    return grid.Cell(0, r) == analysis::kAbortedText && grid.Cell(1, r) == analysis::kAbortedText;
}

// A row's exact byte sum; a row the run left without one (none should be)
// is taken at its KB.
std::int64_t row_bytes(const analysis::ResultGrid& grid, int r) {
    const std::int64_t bytes = grid.info(r).bytes;
    if (bytes >= 0) return bytes;
    const std::int64_t kb = analysis::Digits_Only_Value(grid.Cell(1, r));
    return kb > 0 ? kb * 1024 : 0;
}

std::int64_t total_bytes(const analysis::ResultGrid& grid) {
    std::int64_t sum = 0;
    for (int r = analysis::ResultGrid::FixedRows; r < grid.RowCount(); ++r)
        if (!is_aborted_row(grid, r)) sum = analysis::saturating_add(sum, row_bytes(grid, r));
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
            if (human_readable && c == 1 && r > 0 && analysis::Digits_Only_Value(grid.Cell(1, r)) >= 0 &&
                !is_aborted_row(grid, r))
                text[r][c] = human_size(r == 1 ? total_bytes(grid) : row_bytes(grid, r));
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

void write_csv(std::ostream& out, const analysis::ResultGrid& grid) {
    for (int r = 0; r < grid.RowCount(); ++r)
        out << csv_field(grid.Cell(0, r)) << ',' << csv_field(grid.Cell(1, r)) << ',' << csv_field(grid.Cell(2, r))
            << '\n';
}

void write_json(std::ostream& out, const analysis::ResultGrid& grid, const std::string& root, const ReportView& view) {
    out << "{\"root\": " << json_string(root) << ", \"aborted\": " << (view.aborted ? "true" : "false")
        << ", \"sorted\": " << (view.sorted ? "true" : "false")
        << ", \"total\": {\"kb\": " << analysis::Digits_Only_Value(grid.Cell(1, 1))
        << ", \"bytes\": " << total_bytes(grid) << ", \"files\": " << analysis::Digits_Only_Value(grid.Cell(2, 1))
        << ", \"problems\": " << total_problems(grid) << "}, \"rows\": [";
    bool first = true;
    for (int r = analysis::ResultGrid::FixedRows; r < grid.RowCount(); ++r) {
        if (is_aborted_row(grid, r)) continue;
        out << (first ? "" : ", ") << "{\"name\": " << json_string(grid.Cell(0, r))
            << ", \"kb\": " << analysis::Digits_Only_Value(grid.Cell(1, r)) << ", \"bytes\": " << row_bytes(grid, r)
            << ", \"files\": " << analysis::Digits_Only_Value(grid.Cell(2, r))
            << ", \"problems\": " << grid.info(r).problems << (grid.info(r).parent ? ", \"parent\": true}" : "}");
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
