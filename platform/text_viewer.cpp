/*
 * Looks up the viewer and launches it in separate calls; the caller carries the path between them.
 */
#include "platform/text_viewer.h"

#include "platform/program_start.h"

namespace platform {

std::string find_text_viewer() { return find_on_path("xdg-open", program_search_path()); }

bool start_text_viewer(const std::string& viewer, const std::string& file) { return start_detached({viewer, file}); }

}  // namespace platform
