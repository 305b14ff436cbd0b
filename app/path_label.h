// Fitting a directory path into a label of fixed width, as the old directory
// list did for its label: leading directories give way to ".../" one at a time.
#pragma once

#include <QString>

#include <functional>

namespace app {

// `path` as is when it fits in `max_width`; else ".../" and as many trailing
// names as fit. When even ".../" and the last name do not fit, that is the
// result all the same (the label clips its end), never the whole path. A path
// of one name has nothing to give way and stays as it is.
QString shorten_path_to_width(const QString& path, int max_width, const std::function<int(const QString&)>& width);

}  // namespace app
