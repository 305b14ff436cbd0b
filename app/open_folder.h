// A row's Open Folder: the folder in the desktop's file manager, and never in
// a second Larchfield, which the desktop's own opener may well choose, since
// Larchfield is offered for folders.
#pragma once

#include <QString>

#include <functional>
#include <string>

namespace app {

// Starts the first application for folders, in the desktop's order, that is
// not this program, on `folder`; when there is none, says so through `inform`.
void open_folder(const std::string& folder, const std::function<void(const QString&)>& inform);

}  // namespace app
