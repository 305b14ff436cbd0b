#include "platform/folder_opener.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/file_kind.h"
#include "platform/path.h"
#include "platform/text_viewer.h"

namespace platform {

namespace {

constexpr const char* kFolderType = "inode/directory";
constexpr const char* kOwnDesktopId = "larchfield.desktop";

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Groups of key=value lines, as both desktop files and mimeapps.list hold them.
using Group = std::map<std::string, std::string>;
std::map<std::string, Group> read_key_file(const std::string& path) {
    std::map<std::string, Group> groups;
    std::ifstream in(path);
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

// Exec's words: blanks separate them; inside double quotes, a backslash
// keeps the next '"', '`', '$' or '\' as it is. Empty when a quote is open.
std::vector<std::string> exec_words(const std::string& exec, bool& ok) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size() && std::string("\"`$\\").find(exec[i + 1]) != std::string::npos)
                word += exec[++i];
            else if (c == '"') quoted = false;
            else word += c;
        } else if (c == '"') {
            quoted = in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words.push_back(word), word.clear(), in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    ok = !quoted;
    return words;
}

std::string file_uri(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || std::string("/-._~").find(static_cast<char>(c)) != std::string::npos)
            uri += static_cast<char>(c);
        else uri += '%', uri += hex[c >> 4], uri += hex[c & 15];
    }
    return uri;
}

std::string find_program(const std::string& name, const std::string& path_list) {
    if (name.find('/') == std::string::npos) return find_on_path(name, path_list);
    return name.front() == '/' && executable_file_exists(name) ? name : "";
}

// Every desktop file under `folder`, by its ID: the path below the folder
// with '/' turned into '-'.
void index_desktop_files(const std::string& folder, const std::string& prefix,
                         std::vector<std::pair<std::string, std::string>>& found, int depth = 0) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());  // the same order every time
    for (const std::string& name : names) {
        const std::string path = child_path(folder, name);
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode) && depth < 8) index_desktop_files(path, prefix + name + "-", found, depth + 1);
        else if (S_ISREG(st.st_mode) && name.size() > 8 && name.ends_with(".desktop"))
            found.emplace_back(prefix + name, path);
    }
}

class Applications {
public:
    explicit Applications(const XdgDirs& dirs) : dirs_(dirs) {
        folders_.push_back(child_path(dirs.data_home, "applications"));
        for (const std::string& data : dirs.data_dirs) folders_.push_back(child_path(data, "applications"));
        for (const std::string& folder : folders_) {
            std::vector<std::pair<std::string, std::string>> found;
            index_desktop_files(folder, "", found);
            by_folder_.push_back({});
            for (const auto& [id, path] : found)
                if (files_.emplace(id, path).second) by_folder_.back().push_back(id);
        }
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
    bool load(const std::string& id, FolderApplication& app) const {
        const auto file = files_.find(id);
        if (file == files_.end()) return false;
        const auto groups = read_key_file(file->second);
        const auto entry = groups.find("Desktop Entry");
        if (entry == groups.end()) return false;
        auto get = [&](const char* key) {
            const auto it = entry->second.find(key);
            return it == entry->second.end() ? std::string() : unescape_value(it->second);
        };
        if (get("Type") != "Application" || get("Hidden") == "true" || get("Terminal") == "true") return false;
        if (const std::string try_exec = get("TryExec");
            !try_exec.empty() && find_program(try_exec, dirs_.path).empty())
            return false;
        app = FolderApplication{id, file->second, get("Name"), get("Icon"), get("Exec"), {}};
        bool ok = false;
        const std::vector<std::string> words = exec_words(app.exec, ok);
        if (ok && !words.empty()) app.program = find_program(words.front(), dirs_.path);
        return true;
    }

    bool opens_folders(const std::string& id) const {
        const auto groups = read_key_file(files_.at(id));
        const auto entry = groups.find("Desktop Entry");
        if (entry == groups.end()) return false;
        const auto types = entry->second.find("MimeType");
        if (types == entry->second.end()) return false;
        const std::vector<std::string> listed = split(types->second, ';');
        return std::find(listed.begin(), listed.end(), kFolderType) != listed.end();
    }

    const std::vector<std::vector<std::string>>& by_folder() const { return by_folder_; }

private:
    const XdgDirs& dirs_;
    std::vector<std::string> folders_;
    std::map<std::string, std::string> files_;         // ID -> the file the first folder holds
    std::vector<std::vector<std::string>> by_folder_;  // the IDs each folder provides, in order
};

}  // namespace

XdgDirs xdg_dirs_from_environment() {
    const std::string home = env_or("HOME", "/");
    XdgDirs dirs;
    dirs.config_home = env_or("XDG_CONFIG_HOME", child_path(home, ".config"));
    dirs.config_dirs = split(env_or("XDG_CONFIG_DIRS", "/etc/xdg"), ':');
    dirs.data_home = env_or("XDG_DATA_HOME", child_path(home, ".local/share"));
    dirs.data_dirs = split(env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':');
    for (const std::string& desktop : split(env_or("XDG_CURRENT_DESKTOP", ""), ':'))
        dirs.desktops.push_back(lower_ascii(desktop));
    const char* path = std::getenv("PATH");
    dirs.path = path ? path : "/usr/local/bin:/usr/bin:/bin";
    return dirs;
}

std::vector<FolderApplication> folder_applications(const XdgDirs& dirs) {
    const Applications apps(dirs);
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
    for (const auto& folder : apps.by_folder())
        for (const std::string& id : folder)
            if (!taken.count(id) && !removed.count(id) && apps.opens_folders(id)) take(id);
    return out;
}

bool is_this_program(const FolderApplication& application, const std::string& own_program) {
    if (application.id == kOwnDesktopId) return true;
    struct stat program, own;
    return !application.program.empty() && stat(application.program.c_str(), &program) == 0 &&
           stat(own_program.c_str(), &own) == 0 && program.st_dev == own.st_dev && program.st_ino == own.st_ino;
}

std::vector<std::string> folder_command(const FolderApplication& application, const std::string& folder) {
    bool ok = false;
    const std::vector<std::string> words = exec_words(application.exec, ok);
    if (!ok || words.empty() || application.program.empty()) return {};
    std::vector<std::string> command{application.program};
    bool file_given = false;
    for (std::size_t w = 1; w < words.size(); ++w) {
        const std::string& word = words[w];
        if (word == "%i") {
            if (!application.icon.empty()) command.insert(command.end(), {"--icon", application.icon});
            continue;
        }
        std::string out;
        bool dropped = false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%' || i + 1 == word.size()) {
                out += word[i];
                continue;
            }
            switch (word[++i]) {
            case 'f':
            case 'F': out += folder, file_given = true; break;
            case 'u':
            case 'U': out += file_uri(folder), file_given = true; break;
            case 'c': out += application.name; break;
            case 'k': out += application.file; break;
            case '%': out += '%'; break;
            default: dropped = true; break;  // codes that are gone from the standard, or unknown
            }
        }
        if (!(dropped && out.empty())) command.push_back(out);
    }
    if (!file_given) command.push_back(folder);
    return command;
}

FolderOpening how_to_open_folder(const std::string& folder, const XdgDirs& dirs, const std::string& own_program) {
    const std::vector<FolderApplication> apps = folder_applications(dirs);
    if (apps.empty() || !is_this_program(apps.front(), own_program)) return {};
    for (std::size_t i = 1; i < apps.size(); ++i) {
        if (is_this_program(apps[i], own_program)) continue;
        std::vector<std::string> command = folder_command(apps[i], folder);
        if (!command.empty()) return {FolderOpening::Way::Command, std::move(command)};
    }
    return {FolderOpening::Way::NoFileManager, {}};
}

}  // namespace platform
