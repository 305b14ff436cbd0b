// A row's Open Folder: the folder in the desktop's file manager, and never in
// a second Larchfield, which the desktop would choose where no file manager
// is set as the default for folders.
#pragma once

#include <QString>

#include <functional>
#include <string>

namespace app {

// Hands `folder` to `xdg-open`, or, where the desktop's choice for folders is
// this program, starts the next application for folders on it; when there is
// none, says so through `inform`.
void open_folder(const std::string& folder, const std::function<void(const QString&)>& inform);

}  // namespace app
