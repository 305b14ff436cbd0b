/*
 * Asks the platform how to open the folder, telling it this program's own file name, then starts
 * the command it answers with or lets the user know through `inform` that there is none.
 */
#include "app/open_folder.h"

#include "help/text_file_viewer.h"
#include "platform/folder_opener.h"
#include "platform/program_start.h"

namespace app {

void open_folder(const std::string& folder, const std::function<void(const QString&)>& inform) {
    const platform::FolderOpening opening =
        platform::how_to_open_folder(folder, platform::xdg_dirs_from_environment(), help::program_file_name());
    switch (opening.way) {
    case platform::FolderOpening::Way::Command: platform::start_detached(opening.command); break;
    case platform::FolderOpening::Way::NoFileManager:
        inform(QStringLiteral("No file manager is set up to open folders."));
        break;
    }
}

}  // namespace app
