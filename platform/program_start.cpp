#include "platform/program_start.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/file_kind.h"
#include "platform/path.h"
#include "platform/process_limits.h"

namespace platform {

std::string find_on_path(const std::string& name, const std::string& path_list) {
    const std::string_view list = path_list;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t colon = list.find(':', pos);
        const std::string_view folder =
            list.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
        // An empty, "." or other relative entry names whatever folder the
        // program happens to run in, where anyone may have put a program.
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = child_path(std::string(folder), name);
            if (executable_file_exists(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return "";
        pos = colon + 1;
    }
}

std::string program_search_path() {
    if (const char* path = std::getenv("PATH")) return path;
    const std::size_t size = confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return "/bin:/usr/bin";
    std::string path(size, '\0');
    confstr(_CS_PATH, path.data(), size);
    path.resize(size - 1);
    return path;
}

bool start_detached(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    // Everything the children need is made before fork: after it, only
    // async-signal-safe calls are allowed in a process that may have threads.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);

    // Fork twice: the middle child ends at once and is reaped here, so the
    // program belongs to init and never becomes a zombie of ours.
    const pid_t middle = fork();
    if (middle < 0) return false;
    if (middle == 0) {
        setsid();
        const pid_t program = fork();
        if (program == 0) {
            // An ignored signal stays ignored across exec; the program should
            // start as from a fresh shell.
            for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            restore_descriptor_limit();
            execv(argv[0], argv.data());
            _exit(127);
        }
        _exit(program < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
