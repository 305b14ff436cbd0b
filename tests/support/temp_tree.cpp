#include "tests/support/temp_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempTree::TempTree() {
    std::string tmpl = (fs::temp_directory_path() / "larch-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl + "/";
}

TempTree::~TempTree() {
    std::error_code ec;
    // Tests may leave unreadable folders behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

void TempTree::dir(const std::string& rel) const { fs::create_directories(path(rel)); }

void TempTree::file(const std::string& rel, std::int64_t size) const {
    const fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, size) != 0) throw std::runtime_error("cannot make " + p.string());
    close(fd);
}

void TempTree::symlink(const std::string& rel, const std::string& target) const {
    const fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    fs::create_symlink(target, p);
}

void TempTree::write(const std::string& rel, const std::string& text) const {
    const fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string TempTree::read(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
