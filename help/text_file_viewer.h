// The Help menu's text files: the readme and the catalogue, both in the
// program's own directory, shown in the desktop's viewer (`xdg-open`), which
// is started and left to run. A missing viewer or catalogue is reported
// through the caller's `inform` (the window passes its information box);
// nothing else changes.
#pragma once

#include <QString>

#include <functional>
#include <string>

namespace help {

// Takes a message for the user.
using Inform = std::function<void(const QString&)>;

// The running program's full file name, as the bytes the file system uses.
std::string program_file_name();

// Starts the viewer on `path` (a full file name), or says it is missing.
void View_Text_File(const std::string& path, const Inform& inform);

// The readme: <program's directory>/<program's name up to its first '.'>.txt,
// handed to the viewer whether or not it exists.
void View_Readme_File(const Inform& inform, const std::string& program_file = program_file_name());

// catalog.txt in the program's directory, if it is there; otherwise a message
// that names `product_name`. The catalogue is looked for before the viewer.
void View_Catalog_File(const QString& product_name, const Inform& inform,
                       const std::string& program_file = program_file_name());

}  // namespace help
