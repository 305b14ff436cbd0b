#include "app/row_summary.h"

#include "analysis/result_grid.h"
#include "app/qt_bytes.h"

#include <QStringList>

#include <system_error>

namespace app {

namespace {

// Digits grouped by thousands with commas, whatever the locale: the grid's
// own numbers are not localised either.
QString grouped(std::int64_t n) {
    QString digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > (n < 0 ? 1 : 0); at -= 3) digits.insert(at, QLatin1Char(','));
    return digits;
}

// A row with numbers to tell: a counted row, or the totals once known.
bool is_counted(const analysis::ResultGrid& grid, int row) {
    const analysis::RowInfo& info = grid.info(row);
    return (info.counted() || info.kind == analysis::RowKind::Totals) && info.kb >= 0 && info.files >= 0;
}

}  // namespace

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
    const std::int64_t kb = grid.info(row).kb;
    return kb > INT64_MAX / 1024 ? INT64_MAX : kb * 1024;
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
    if (totals_known && is_counted(grid, row)) {
        const std::int64_t bytes = row_bytes(grid, row);
        QStringList parts{human_size(bytes)};
        if (row != 1) {
            const QString share = share_text(bytes, row_bytes(grid, 1));
            if (!share.isEmpty()) parts << share;
        }
        parts << file_count_text(grid.info(row).files);
        lines << parts.join(QStringLiteral(", "));
    }
    const QString problems = problems_text(row_problems(grid, row));
    if (!problems.isEmpty()) lines << problems;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace app
