/*
 * Opens the program's text files in an external viewer. The readme and catalogue calls derive a
 * path from the program's file name and hand it to one shared launcher, which looks the viewer up
 * anew each time.
 */
#include "help/text_file_viewer.h"

#include <QCoreApplication>
#include <QFile>

#include "platform/file_kind.h"
#include "platform/program_file.h"
#include "platform/text_viewer.h"

namespace help {

// The application object must exist by now, as Qt takes the path from it; the default arguments in
// the header call this too.
std::string program_file_name() { return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString(); }

void View_Text_File(const std::string& path, const Inform& inform) {
    const std::string viewer = platform::find_text_viewer();
    if (viewer.empty()) {
        // `inform` must hold a function: calling an empty one throws std::bad_function_call.
        inform(QStringLiteral("The text viewer (xdg-open) could not be found."));
        return;
    }
    // Whether it started is not looked at: the viewer reports its own trouble.
    platform::start_text_viewer(viewer, path);
}

void View_Readme_File(const Inform& inform, const std::string& program_file) {
    View_Text_File(platform::readme_path(program_file), inform);
}

void View_Catalog_File(const QString& product_name, const Inform& inform, const std::string& program_file) {
    const std::string catalog = platform::catalog_path(program_file);
    if (platform::ordinary_file_exists(catalog)) {
        View_Text_File(catalog, inform);
        return;
    }
    inform(QStringLiteral("Pellworth's Shareware Catalog is not in the same directory as ") + product_name +
           QStringLiteral(".  ") + QStringLiteral("The required file 'catalog.txt' was included in the ") +
           QStringLiteral("distribution ZIP file.  Please unzip this file and try again."));
}

}  // namespace help
