#include "report_format.h"

#include <cstdio>
#include <vector>

#include "analysis/text_util.h"
#include "analysis/usage_analysis.h"

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there does
// not start one (overlong forms, surrogates and values past U+10FFFF are not
// valid either).
std::size_t utf8_sequence(const std::string& s, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t len;
    if (c < 0x80) { cp = c; return 1; }
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

void append_hex(std::string& out, const char* prefix, unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%02x", prefix, value);
    out += buf;
}

}  // namespace

std::string Terminal_Text(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const std::size_t len = utf8_sequence(bytes, i, cp);
        if (len == 0 || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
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

std::size_t Display_Width(const std::string& utf8) {
    std::size_t width = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++width;
    return width;
}

std::string Csv_Field(const std::string& bytes) {
    if (bytes.find_first_of(",\"\r\n") == std::string::npos) return bytes;
    std::string out = "\"";
    for (char c : bytes) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string Json_String(const std::string& bytes) {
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

namespace {

void write_table(std::ostream& out, const ResultGrid& grid) {
    const int rows = grid.RowCount();
    std::vector<std::array<std::string, ResultGrid::ColCount>> text(rows);
    std::array<std::size_t, ResultGrid::ColCount> width{};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < ResultGrid::ColCount; ++c) {
            text[r][c] = Terminal_Text(grid.Cell(c, r));
            width[c] = std::max(width[c], Display_Width(text[r][c]));
        }
    for (int r = 0; r < rows; ++r) {
        std::string line = text[r][0];
        line.append(width[0] - Display_Width(text[r][0]), ' ');
        // Numbers line up on their right edge.
        for (int c = 1; c < ResultGrid::ColCount; ++c) {
            line.append(2 + width[c] - Display_Width(text[r][c]), ' ');
            line += text[r][c];
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    }
}

void write_csv(std::ostream& out, const ResultGrid& grid) {
    for (int r = 0; r < grid.RowCount(); ++r)
        out << Csv_Field(grid.Cell(0, r)) << ',' << Csv_Field(grid.Cell(1, r)) << ','
            << Csv_Field(grid.Cell(2, r)) << '\n';
}

void write_json(std::ostream& out, const ResultGrid& grid, const std::string& root, bool aborted) {
    out << "{\"root\": " << Json_String(root) << ", \"aborted\": " << (aborted ? "true" : "false")
        << ", \"total\": {\"kb\": " << Digits_Only_Value(grid.Cell(1, 1))
        << ", \"files\": " << Digits_Only_Value(grid.Cell(2, 1)) << "}, \"rows\": [";
    bool first = true;
    for (int r = ResultGrid::FixedRows; r < grid.RowCount(); ++r) {
        if (grid.Cell(0, r) == kAbortedText && grid.Cell(1, r) == kAbortedText) continue;
        out << (first ? "" : ", ") << "{\"name\": " << Json_String(grid.Cell(0, r))
            << ", \"kb\": " << Digits_Only_Value(grid.Cell(1, r))
            << ", \"files\": " << Digits_Only_Value(grid.Cell(2, r)) << "}";
        first = false;
    }
    out << "]}\n";
}

}  // namespace

void Write_Report(std::ostream& out, ReportFormat format, const ResultGrid& grid,
                  const std::string& root, bool aborted) {
    switch (format) {
    case ReportFormat::Table: write_table(out, grid); break;
    case ReportFormat::Csv: write_csv(out, grid); break;
    case ReportFormat::Json: write_json(out, grid, root, aborted); break;
    }
}
