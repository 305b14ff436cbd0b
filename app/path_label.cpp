/*
 * Shortens a path by dropping leading names, measuring each try with the caller's `width`.
 */
#include "app/path_label.h"

#include <QStringList>

namespace app {

QString shorten_path_to_width(const QString& path, int max_width, const std::function<int(const QString&)>& width) {
    if (width(path) <= max_width) return path;
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (names.size() < 2) return path;
    const QString lead = QStringLiteral(".../");
    // For /a/b/c this tries only ".../b/c"; ".../c" is left to the last return, which does not
    // measure it.
    for (qsizetype first = 1; first + 1 < names.size(); ++first) {
        const QString text = lead + names.mid(first).join(QLatin1Char('/'));
        if (width(text) <= max_width) return text;
    }
    return lead + names.last();
}

}  // namespace app
