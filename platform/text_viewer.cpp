#include "platform/text_viewer.h"

#include "platform/dir_search.h"
#include "platform/path.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

bool is_executable_file(const std::string& path) {
    return ordinary_file_exists(path) && access(path.c_str(), X_OK) == 0;
}

std::string default_search_path() {
    const std::size_t size = confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return "/bin:/usr/bin";
    std::string path(size, '\0');
    confstr(_CS_PATH, path.data(), size);
    path.resize(size - 1);
    return path;
}

}  // namespace

std::string find_on_path(const std::string& name, const std::string& path_list) {
    const std::string_view list = path_list;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t colon = list.find(':', pos);
        const std::string_view folder =
            list.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
        // An empty, "." or other relative entry names whatever folder the
        // program happens to run in, where anyone may have put an xdg-open.
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = child_path(std::string(folder), name);
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return "";
        pos = colon + 1;
    }
}

std::string find_text_viewer() {
    const char* path = std::getenv("PATH");
    return find_on_path("xdg-open", path ? std::string(path) : default_search_path());
}

bool start_text_viewer(const std::string& viewer, const std::string& file) {
    // Everything the children need is made before fork: after it, only
    // async-signal-safe calls are allowed in a process that may have threads.
    char* const argv[] = {const_cast<char*>(viewer.c_str()), const_cast<char*>(file.c_str()), nullptr};
    sigset_t none;
    sigemptyset(&none);

    // Fork twice: the middle child ends at once and is reaped here, so the
    // viewer belongs to init and never becomes a zombie of ours.
    const pid_t middle = fork();
    if (middle < 0) return false;
    if (middle == 0) {
        setsid();
        const pid_t viewer_pid = fork();
        if (viewer_pid == 0) {
            // An ignored signal stays ignored across exec; the viewer should
            // start as from a fresh shell.
            for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            restore_descriptor_limit();
            execv(argv[0], argv);
            _exit(127);
        }
        _exit(viewer_pid < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ordinary_file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
