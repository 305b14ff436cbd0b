/*
 * Puts a grid row into words: its size, its share of the total, its files and the places that
 * could not be read. row_summary joins the phrases the smaller functions make; those with nothing
 * to tell return an empty string, which it leaves out. The grid is only read, so the text is as
 * current as the grid at the time of the call.
 */
#include "app/row_summary.h"

#include "analysis/result_grid.h"
#include "analysis/text_util.h"
#include "app/qt_bytes.h"

#include <QStringList>

#include <system_error>

namespace app {

namespace {

// Digits grouped by thousands with commas, whatever the locale: the grid's
// own numbers are not localised either.
QString grouped(std::int64_t n) {
    QString digits = QString::number(n);
    // Works from the right, so the places still to come do not shift: 1234567 becomes 1234,567,
    // then 1,234,567. The bound of 1 for negative numbers keeps a comma from following the sign,
    // as in -123.
    for (qsizetype at = digits.size() - 3; at > (n < 0 ? 1 : 0); at -= 3) digits.insert(at, QLatin1Char(','));
    return digits;
}

// A row with numbers to tell: a counted row, or the totals once known.
bool is_counted(const analysis::ResultGrid& grid, int row) {
    const analysis::RowInfo& info = grid.info(row);
    // A negative size or file count means not known; zero is a known value.
    return (info.counted() || info.kind == analysis::RowKind::Totals) && info.kb >= 0 && info.files >= 0;
}

}  // namespace

QString file_count_text(std::int64_t files) {
    return grouped(files) + (files == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

QString share_text(std::int64_t part, std::int64_t total) {
    // Without a positive total there is no share to tell, and nothing to divide by.
    if (total <= 0) return QString();
    if (part < 0) part = 0;
    const long double share = static_cast<long double>(part) / static_cast<long double>(total);
    // Adding a half before the cut rounds to the nearest whole: 3 of 8 is 37.5 and shows as 38%. 1
    // of 300 rounds to 0, and the next line keeps it from reading as nothing.
    const auto percent = static_cast<long long>(share * 100 + 0.5L);
    if (percent == 0 && part > 0) return QStringLiteral("less than 1% of the total");
    return QString::number(percent) + QStringLiteral("% of the total");
}

analysis::RowProblems row_problems(const analysis::ResultGrid& grid, int row) {
    if (row < analysis::kTotalsRow || row >= grid.RowCount()) return {};
    const analysis::RowInfo& info = grid.info(row);
    // Totals that carry none (not written yet, while a run counts): what the
    // rows have met so far.
    if (row == analysis::kTotalsRow && info.problem_count() <= 0) return analysis::sum_of_rows(grid).problem_list();
    return info.problem_list();
}

QString problems_count_text(std::int64_t count) {
    return grouped(count) +
           (count == 1 ? QStringLiteral(" place could not be read") : QStringLiteral(" places could not be read"));
}

// With a count of 3, the first path /a/b and EACCES, this gives "3 places could not be read; the
// first: /a/b (Permission denied)".
QString problems_text(const analysis::RowProblems& problems) {
    if (problems.count <= 0) return QString();
    QString where = display_text(problems.first_path);
    if (problems.first_error != 0)
        where += QStringLiteral(" (") + QString::fromStdString(std::generic_category().message(problems.first_error)) +
                 QLatin1Char(')');
    // Neither a path nor an error is known, so the count stands alone, without a colon that leads
    // to nothing.
    if (problems.first_path.empty() && problems.first_error == 0) return problems_count_text(problems.count);
    return problems_count_text(problems.count) +
           (problems.count == 1 ? QStringLiteral(": ") : QStringLiteral("; the first: ")) + where;
}

QString counted_size_text(const analysis::ResultGrid& grid) {
    const std::optional<analysis::CountedSize>& size = grid.counted_size();
    if (!size) return QString();
    QString text = size->disk_usage ? QStringLiteral("Disk Usage") : QStringLiteral("Apparent Size");
    if (size->hard_links_once) text += QStringLiteral(", hard links once");
    return text;
}

QString row_summary(const analysis::ResultGrid& grid, int row) {
    if (row < analysis::kTotalsRow || row >= grid.RowCount()) return QString();
    QStringList lines;
    // Until the totals are known no row gets a size line, not even one already counted.
    const bool totals_known = is_counted(grid, analysis::kTotalsRow);
    const analysis::RowInfo& info = grid.info(row);
    // Its zeros are not its size: the walk did not go in.
    if (info.kind == analysis::RowKind::Subdirectory && info.other_file_system) {
        lines << QString::fromUtf8(kOtherFileSystemText);
    } else if (totals_known && is_counted(grid, row)) {
        const std::int64_t bytes = grid.info(row).size_bytes();
        QStringList parts{QString::fromStdString(analysis::size_text(bytes, analysis::SizeUnits::Words))};
        // The totals row would only be told that it is 100% of itself.
        if (row != analysis::kTotalsRow) {
            const QString share = share_text(bytes, grid.totals().size_bytes());
            if (!share.isEmpty()) parts << share;
        }
        parts << file_count_text(grid.info(row).files);
        lines << parts.join(QStringLiteral(", "));
        const QString size = counted_size_text(grid);
        if (row == analysis::kTotalsRow && !size.isEmpty()) lines << QStringLiteral("Counted as ") + size;
    }
    // Stands outside the branches above, so a row without a size line still tells what could not
    // be read.
    const QString problems = problems_text(row_problems(grid, row));
    if (!problems.isEmpty()) lines << problems;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace app
