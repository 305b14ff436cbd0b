#include "app/row_summary.h"

#include "analysis/result_grid.h"
#include "analysis/usage_analysis.h"
#include "app/qt_bytes.h"

#include <QStringList>

#include <charconv>
#include <system_error>

namespace app {

namespace {

std::int64_t count_of(const std::string& text) {
    std::int64_t value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0 ? value : -1;
}

// Digits grouped by thousands with commas, whatever the locale: the grid's
// own numbers are not localised either.
QString grouped(std::int64_t n) {
    QString digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > (n < 0 ? 1 : 0); at -= 3) digits.insert(at, QLatin1Char(','));
    return digits;
}

bool is_counted(const analysis::ResultGrid& grid, int row) {
    return kb_of(grid.Cell(1, row)) >= 0 && count_of(grid.Cell(2, row)) >= 0;
}

// A row's exact bytes where the run gave them, else what its KB cell says.
std::int64_t row_bytes(const analysis::ResultGrid& grid, int row) {
    if (grid.info(row).bytes >= 0) return grid.info(row).bytes;
    if (row == 1) {
        std::int64_t sum = 0;
        bool exact = grid.RowCount() > analysis::ResultGrid::FixedRows;
        for (int r = analysis::ResultGrid::FixedRows; r < grid.RowCount() && exact; ++r) {
            if (grid.info(r).bytes < 0) exact = false;
            else sum += grid.info(r).bytes;
        }
        if (exact) return sum;
    }
    const std::int64_t kb = kb_of(grid.Cell(1, row));
    return kb > INT64_MAX / 1024 ? INT64_MAX : kb * 1024;
}

}  // namespace

std::int64_t kb_of(const std::string& text) {
    constexpr std::string_view unit = " KB";
    if (text.size() <= unit.size() || text.compare(text.size() - unit.size(), unit.size(), unit) != 0) return -1;
    std::int64_t kb = 0;
    for (std::size_t i = 0; i + unit.size() < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        if (kb > (INT64_MAX - 9) / 10) return INT64_MAX;
        kb = kb * 10 + (c - '0');
    }
    return kb;
}

QString human_size(std::int64_t bytes) {
    if (bytes < 0) bytes = 0;
    if (bytes < 1024) return QString::number(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    using Wide = unsigned __int128;
    Wide divisor = 1024;
    for (int unit = 0;; ++unit, divisor *= 1024) {
        const Wide value = static_cast<Wide>(bytes);
        const bool last = unit + 1 == static_cast<int>(std::size(units));
        // Rounded up, as du rounds; a value that rounds up to 1024 moves on to the next unit.
        const Wide tenths = (value * 10 + divisor - 1) / divisor;
        if (tenths < 100) {
            return QString::number(static_cast<int>(tenths / 10)) + QLatin1Char('.') +
                   QString::number(static_cast<int>(tenths % 10)) + QLatin1Char(' ') + QLatin1String(units[unit]);
        }
        const Wide whole = (value + divisor - 1) / divisor;
        if (whole < 1024 || last)
            return QString::number(static_cast<qulonglong>(whole)) + QLatin1Char(' ') + QLatin1String(units[unit]);
    }
}

QString file_count_text(std::int64_t files) {
    return grouped(files) + (files == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

QString share_text(std::int64_t part, std::int64_t total) {
    if (total <= 0) return QString();
    if (part < 0) part = 0;
    const long double share = static_cast<long double>(part) / static_cast<long double>(total);
    const auto percent = static_cast<long long>(share * 100 + 0.5L);
    if (percent == 0 && part > 0) return QStringLiteral("less than 1% of the total");
    return QString::number(percent) + QStringLiteral("% of the total");
}

RowProblems row_problems(const analysis::ResultGrid& grid, int row) {
    if (row < 1 || row >= grid.RowCount()) return {};
    const analysis::RowInfo& info = grid.info(row);
    if (row != 1 || info.problems > 0) return {info.problems, info.first_problem_path, info.first_problem_error};
    // Totals the run left without problems of their own: the rows' together.
    RowProblems all;
    for (int r = analysis::ResultGrid::FixedRows; r < grid.RowCount(); ++r) {
        const analysis::RowInfo& each = grid.info(r);
        if (each.problems <= 0) continue;
        if (all.count == 0) {
            all.first_path = each.first_problem_path;
            all.first_error = each.first_problem_error;
        }
        all.count += each.problems;
    }
    return all;
}

QString problems_count_text(std::int64_t count) {
    return grouped(count) +
           (count == 1 ? QStringLiteral(" place could not be read") : QStringLiteral(" places could not be read"));
}

QString problems_text(const RowProblems& problems) {
    if (problems.count <= 0) return QString();
    QString where = display_text(problems.first_path);
    if (problems.first_error != 0)
        where += QStringLiteral(" (") + QString::fromStdString(std::generic_category().message(problems.first_error)) +
                 QLatin1Char(')');
    if (problems.first_path.empty() && problems.first_error == 0) return problems_count_text(problems.count);
    return problems_count_text(problems.count) +
           (problems.count == 1 ? QStringLiteral(": ") : QStringLiteral("; the first: ")) + where;
}

QString row_summary(const analysis::ResultGrid& grid, int row) {
    if (row < 1 || row >= grid.RowCount()) return QString();
    QStringList lines;
    const bool totals_known = is_counted(grid, 1);
    if (totals_known && is_counted(grid, row) && grid.Cell(0, row) != analysis::kAbortedText) {
        const std::int64_t bytes = row_bytes(grid, row);
        QStringList parts{human_size(bytes)};
        if (row != 1) {
            const QString share = share_text(bytes, row_bytes(grid, 1));
            if (!share.isEmpty()) parts << share;
        }
        parts << file_count_text(count_of(grid.Cell(2, row)));
        lines << parts.join(QStringLiteral(", "));
    }
    const QString problems = problems_text(row_problems(grid, row));
    if (!problems.isEmpty()) lines << problems;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace app
