#include "help/text_file_viewer.h"

#include <QCoreApplication>
#include <QFile>

#include "help/info_box.h"
#include "platform/program_file.h"
#include "platform/text_viewer.h"

namespace help {

std::string Program_File_Name() {
    return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

void View_Text_File(const std::string& path) {
    const std::string viewer = platform::Find_Text_Viewer();
    if (viewer.empty()) {
        Show_Information_Box(QStringLiteral("The text viewer (xdg-open) could not be found."));
        return;
    }
    // Whether it started is not looked at: the viewer reports its own trouble.
    platform::Start_Text_Viewer(viewer, path);
}

void View_Readme_File(const std::string& program_file) { View_Text_File(platform::Readme_Path(program_file)); }

void View_Catalog_File(const QString& product_name, const std::string& program_file) {
    const std::string catalog = platform::Catalog_Path(program_file);
    if (platform::Ordinary_File_Exists(catalog)) {
        View_Text_File(catalog);
        return;
    }
    Show_Information_Box(QStringLiteral("Pellworth's Shareware Catalog is not in the same directory as ") + product_name +
                         QStringLiteral(".  ") + QStringLiteral("The required file 'catalog.txt' was included in the ") +
                         QStringLiteral("distribution ZIP file.  Please unzip this file and try again."));
}

}  // namespace help
