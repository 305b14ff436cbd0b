// Where the settings file lives: the user's configuration folder, as the
// desktop's base-directory convention names it.
#pragma once

#include <string>

namespace platform {

// "larchfld.ini" in $XDG_CONFIG_HOME, else in ~/.config ($HOME, else the
// home folder of the user's account). A relative $XDG_CONFIG_HOME is ignored,
// as the convention asks. The folder is made (mode 0700, parents too) when
// missing; one that cannot be made is left for the first write to report.
std::string settings_file_path();

}  // namespace platform
