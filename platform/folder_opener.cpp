#include "platform/folder_opener.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "platform/file_kind.h"
#include "platform/path.h"
#include "platform/program_start.h"

namespace platform {

namespace {

constexpr const char* kFolderType = "inode/directory";
constexpr const char* kOwnDesktopId = "larchfield.desktop";
constexpr const char* kOwnProgramName = "larchfield";
// Desktop files and lists are a few KB; anything far larger is not one.
constexpr std::size_t kLargestKeyFile = 1 << 20;
// Applications folders hold a level or two of subfolders (kde4/...).
constexpr int kDeepestSubfolder = 4;

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// The XDG folders are absolute; a relative one would name whatever folder
// the program runs in, and is ignored.
std::string absolute_env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : fallback;
}

std::vector<std::string> absolute_folders(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    std::vector<std::string> folders;
    for (std::string& folder : split(value && *value ? value : fallback, ':'))
        if (folder.front() == '/') folders.push_back(std::move(folder));
    return folders;
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A regular file's text; "" for anything else (a FIFO is not waited on) or
// for a file too large to be a desktop file or list.
std::string read_small_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    std::string text;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= kLargestKeyFile) {
        char buffer[8192];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
            if (text.size() > kLargestKeyFile) {
                text.clear();
                break;
            }
        }
    }
    close(fd);
    return text;
}

// Groups of key=value lines, as both desktop files and mimeapps.list hold them.
using Group = std::map<std::string, std::string>;
std::map<std::string, Group> read_key_file(const std::string& path) {
    std::map<std::string, Group> groups;
    std::istringstream in(read_small_file(path));
    Group* group = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            const auto end = line.find(']');
            group = end == std::string::npos ? nullptr : &groups[line.substr(1, end - 1)];
            continue;
        }
        const auto eq = line.find('=');
        if (!group || eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        group->emplace(std::move(key), std::move(value));  // the first of a repeated key holds
    }
    return groups;
}

// A desktop file's string escapes: \s \n \t \r \\.
std::string unescape_value(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (const char next = value[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\', out += next;
        }
    }
    return out;
}

// One piece of an Exec argument: text, or a field code (its letter).
struct Piece {
    char code = 0;
    std::string text;
};
using Argument = std::vector<Piece>;

bool has_code(const Argument& argument) {
    return std::any_of(argument.begin(), argument.end(), [](const Piece& p) { return p.code != 0; });
}

std::string text_of(const Argument& argument) {
    std::string text;
    for (const Piece& piece : argument) text += piece.text;
    return text;
}

// Exec's arguments, by the desktop-file rules: separated by spaces; an
// argument with a reserved character quoted whole in double quotes, where a
// backslash keeps the next '"', '`', '$' or '\' as it is; field codes
// outside quotes only, "%%" a percent sign anywhere. Nothing when the line
// breaks a rule: guessing what was meant is how a name becomes a command.
std::optional<std::vector<Argument>> exec_arguments(const std::string& exec) {
    static constexpr std::string_view kReserved = "\t\n\"'\\><~|&;$*?#()`";
    auto add_text = [](Argument& argument, char c) {
        if (argument.empty() || argument.back().code) argument.push_back({});
        argument.back().text += c;
    };
    std::vector<Argument> arguments;
    const std::size_t n = exec.size();
    for (std::size_t i = 0;;) {
        while (i < n && exec[i] == ' ') ++i;
        if (i == n) return arguments;
        Argument argument;
        if (exec[i] == '"') {
            for (++i;; ++i) {
                if (i == n) return std::nullopt;  // never closed
                const char c = exec[i];
                if (c == '"') break;
                if (c == '\\' && i + 1 < n && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
                    add_text(argument, exec[++i]);
                } else if (c == '%') {
                    if (i + 1 == n || exec[i + 1] != '%') return std::nullopt;  // a field code in quotes
                    add_text(argument, exec[++i]);
                } else {
                    add_text(argument, c);
                }
            }
            ++i;
            if (i < n && exec[i] != ' ') return std::nullopt;  // the quotes hold the whole argument
            if (argument.empty()) argument.push_back({});      // "" is an empty argument
        } else {
            for (; i < n && exec[i] != ' '; ++i) {
                const char c = exec[i];
                if (kReserved.find(c) != std::string_view::npos) return std::nullopt;
                if (c != '%') {
                    add_text(argument, c);
                } else if (i + 1 == n) {
                    return std::nullopt;
                } else if (exec[++i] == '%') {
                    add_text(argument, '%');
                } else {
                    argument.push_back({exec[i], {}});
                }
            }
        }
        arguments.push_back(std::move(argument));
    }
}

std::string file_uri(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos)
            uri += static_cast<char>(c);
        else uri += '%', uri += hex[c >> 4], uri += hex[c & 15];
    }
    return uri;
}

// A program as Exec or TryExec names it: on PATH, or by its absolute path.
std::string find_program(const std::string& name, const std::string& path_list) {
    if (name.empty()) return "";
    if (name.find('/') == std::string::npos) return find_on_path(name, path_list);
    return name.front() == '/' && executable_file_exists(name) ? name : "";
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// True when a word of `text`, as a shell would cut it, is this program's name
// or a path ending in it.
bool names_own_program(const std::string& text) {
    std::string word;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::string_view("._/+-").find(c) != std::string_view::npos) {
            word += c;
            continue;
        }
        if (!word.empty() && base_name(word) == kOwnProgramName) return true;
        word.clear();
    }
    return false;
}

// Each directory once, by identity: links among the applications folders
// (or one folder named twice) lead back to a directory already listed.
// `sh -c`, `bash -lc`, `python3 -c`, `perl -e`: the next argument is run as
// a program's text, so a folder there would be run as a command.
bool takes_command_text(const std::string& option) {
    if (option.size() < 2 || option[0] != '-' || (option.back() != 'c' && option.back() != 'e')) return false;
    return std::all_of(option.begin() + 1, option.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

class DesktopFileWalk {
public:
    explicit DesktopFileWalk(DesktopFileIndex& index) : index_(index) {}

    void folder(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) list(fd, path, "", 0);
    }

private:
    // Takes `fd`.
    void list(int fd, const std::string& path, const std::string& prefix, int depth) {
        struct stat st;
        if (fstat(fd, &st) != 0 || !seen_.insert({st.st_dev, st.st_ino}).second) {
            close(fd);
            return;
        }
        DIR* dir = fdopendir(fd);
        if (!dir) {
            close(fd);
            return;
        }
        ++index_.folders_listed;
        std::vector<std::string> names;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        std::sort(names.begin(), names.end());  // the same order every time
        for (const std::string& name : names) {
            if (fstatat(dirfd(dir), name.c_str(), &st, 0) != 0) continue;
            if (S_ISDIR(st.st_mode) && depth < kDeepestSubfolder) {
                const int child = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
                if (child >= 0) list(child, child_path(path, name), prefix + name + "-", depth + 1);
            } else if (S_ISREG(st.st_mode) && name.size() > 8 && name.ends_with(".desktop")) {
                if (ids_.insert(prefix + name).second) index_.files.emplace_back(prefix + name, child_path(path, name));
            }
        }
        closedir(dir);
    }

    DesktopFileIndex& index_;
    std::set<std::pair<dev_t, ino_t>> seen_;
    std::set<std::string> ids_;
};

class Applications {
public:
    explicit Applications(const XdgDirs& dirs) : dirs_(dirs), index_(index_desktop_files(dirs)) {
        for (const auto& [id, path] : index_.files) files_.emplace(id, path);
    }

    // The mimeapps.list files, most important first.
    std::vector<std::string> lists() const {
        std::vector<std::string> folders{dirs_.config_home};
        folders.insert(folders.end(), dirs_.config_dirs.begin(), dirs_.config_dirs.end());
        folders.push_back(child_path(dirs_.data_home, "applications"));
        for (const std::string& data : dirs_.data_dirs) folders.push_back(child_path(data, "applications"));
        std::vector<std::string> out;
        for (const std::string& folder : folders) {
            for (const std::string& desktop : dirs_.desktops)
                out.push_back(child_path(folder, desktop + "-mimeapps.list"));
            out.push_back(child_path(folder, "mimeapps.list"));
        }
        return out;
    }

    // The application of a desktop ID, when it is installed and can be started.
    bool load(const std::string& id, FolderApplication& app) {
        const Group* entry = desktop_entry(id);
        if (!entry) return false;
        auto get = [&](const char* key) {
            const auto it = entry->find(key);
            return it == entry->end() ? std::string() : unescape_value(it->second);
        };
        if (get("Type") != "Application" || get("Hidden") == "true" || get("Terminal") == "true") return false;
        if (const std::string try_exec = get("TryExec");
            !try_exec.empty() && find_program(try_exec, dirs_.path).empty())
            return false;
        app = FolderApplication{id, files_.at(id), get("Name"), get("Icon"), get("Exec"), {}};
        const auto arguments = exec_arguments(app.exec);
        if (arguments && !arguments->empty() && !has_code(arguments->front()))
            app.program = find_program(text_of(arguments->front()), dirs_.path);
        return true;
    }

    bool opens_folders(const std::string& id) {
        const Group* entry = desktop_entry(id);
        if (!entry) return false;
        const auto types = entry->find("MimeType");
        if (types == entry->end()) return false;
        const std::vector<std::string> listed = split(types->second, ';');
        return std::find(listed.begin(), listed.end(), kFolderType) != listed.end();
    }

    const DesktopFileIndex& index() const { return index_; }

private:
    // Each desktop file is read once, however often its ID is asked about.
    const Group* desktop_entry(const std::string& id) {
        const auto file = files_.find(id);
        if (file == files_.end()) return nullptr;
        auto [read, fresh] = entries_.try_emplace(id);
        if (fresh) {
            auto groups = read_key_file(file->second);
            if (const auto entry = groups.find("Desktop Entry"); entry != groups.end())
                read->second = std::move(entry->second);
            else read->second.reset();
        }
        return read->second ? &*read->second : nullptr;
    }

    const XdgDirs& dirs_;
    const DesktopFileIndex index_;
    std::map<std::string, std::string> files_;  // ID -> the file the first folder holds
    std::map<std::string, std::optional<Group>> entries_;
};

}  // namespace

XdgDirs xdg_dirs_from_environment() {
    const std::string home = absolute_env_or("HOME", "/");
    XdgDirs dirs;
    dirs.config_home = absolute_env_or("XDG_CONFIG_HOME", child_path(home, ".config"));
    dirs.config_dirs = absolute_folders("XDG_CONFIG_DIRS", "/etc/xdg");
    dirs.data_home = absolute_env_or("XDG_DATA_HOME", child_path(home, ".local/share"));
    dirs.data_dirs = absolute_folders("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    for (const std::string& desktop : split(current ? current : "", ':')) dirs.desktops.push_back(lower_ascii(desktop));
    dirs.path = program_search_path();
    return dirs;
}

DesktopFileIndex index_desktop_files(const XdgDirs& dirs) {
    DesktopFileIndex index;
    DesktopFileWalk walk(index);
    walk.folder(child_path(dirs.data_home, "applications"));
    for (const std::string& data : dirs.data_dirs) walk.folder(child_path(data, "applications"));
    return index;
}

std::vector<FolderApplication> folder_applications(const XdgDirs& dirs) {
    Applications apps(dirs);
    std::vector<FolderApplication> out;
    std::set<std::string> taken, removed;
    auto take = [&](const std::string& id) {
        if (taken.count(id) || removed.count(id)) return;
        FolderApplication app;
        if (!apps.load(id, app)) return;
        taken.insert(id);
        out.push_back(std::move(app));
    };
    std::vector<std::map<std::string, Group>> lists;
    for (const std::string& list : apps.lists()) lists.push_back(read_key_file(list));
    auto listed = [](const std::map<std::string, Group>& list, const char* group) {
        const auto g = list.find(group);
        if (g == list.end()) return std::vector<std::string>{};
        const auto entry = g->second.find(kFolderType);
        return entry == g->second.end() ? std::vector<std::string>{} : split(entry->second, ';');
    };
    for (const auto& list : lists)
        for (const std::string& id : listed(list, "Default Applications")) take(id);
    // A removal holds for the lists after it and for every desktop file.
    for (const auto& list : lists) {
        for (const std::string& id : listed(list, "Removed Associations")) removed.insert(id);
        for (const std::string& id : listed(list, "Added Associations")) take(id);
    }
    for (const auto& [id, file] : apps.index().files)
        if (!taken.count(id) && !removed.count(id) && apps.opens_folders(id)) take(id);
    return out;
}

bool is_this_program(const FolderApplication& application, const std::string& own_program,
                     const std::string& path_list) {
    if (application.id == kOwnDesktopId) return true;
    struct stat own;
    const bool own_known = stat(own_program.c_str(), &own) == 0;
    auto is_own = [&](const std::string& program) {
        if (program.empty()) return false;
        if (base_name(program) == kOwnProgramName) return true;
        char real[PATH_MAX];
        if (realpath(program.c_str(), real) && base_name(real) == kOwnProgramName) return true;
        struct stat st;
        return own_known && stat(program.c_str(), &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino;
    };
    if (is_own(application.program)) return true;
    const auto arguments = exec_arguments(application.exec);
    if (!arguments) return false;
    for (std::size_t a = 1; a < arguments->size(); ++a) {
        if (has_code((*arguments)[a])) continue;
        const std::string text = text_of((*arguments)[a]);
        // env, nice and the like start the program they are given.
        if (is_own(find_program(text, path_list))) return true;
        // So does a shell's command line: any word of it naming this program.
        if (names_own_program(text)) return true;
    }
    return false;
}

std::vector<std::string> folder_command(const FolderApplication& application, const std::string& folder) {
    const auto arguments = exec_arguments(application.exec);
    if (!arguments || arguments->empty() || has_code(arguments->front()) || application.program.empty()) return {};
    std::vector<std::string> command{application.program};
    bool file_given = false;
    for (std::size_t a = 1; a < arguments->size(); ++a) {
        const Argument& argument = (*arguments)[a];
        const bool alone = argument.size() == 1;
        std::string out;
        bool kept = false;
        for (const Piece& piece : argument) {
            switch (piece.code) {
            case 0: out += piece.text, kept = true; break;
            case 'f':
            case 'F':
            case 'u':
            case 'U':
                // The folder only ever as an argument of its own, once, and
                // never as the command text of a shell or interpreter.
                if (!alone || file_given || takes_command_text(command.back())) return {};
                out = piece.code == 'f' || piece.code == 'F' ? folder : file_uri(folder);
                kept = file_given = true;
                break;
            case 'i':
                if (!alone) return {};
                if (!application.icon.empty()) command.insert(command.end(), {"--icon", application.icon});
                break;
            case 'c': out += application.name, kept = true; break;
            case 'k': out += application.file, kept = true; break;
            case 'd':
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm': break;  // gone from the standard: removed
            default: return {};
            }
        }
        if (kept) command.push_back(std::move(out));
    }
    if (!file_given) command.push_back(folder);
    return command;
}

FolderOpening how_to_open_folder(const std::string& folder, const XdgDirs& dirs, const std::string& own_program) {
    for (const FolderApplication& app : folder_applications(dirs)) {
        if (is_this_program(app, own_program, dirs.path)) continue;
        std::vector<std::string> command = folder_command(app, folder);
        if (!command.empty()) return {FolderOpening::Way::Command, std::move(command)};
    }
    return {FolderOpening::Way::NoFileManager, {}};
}

}  // namespace platform
