// A directory tree made for one test in a fresh temporary folder and removed
// with it. Paths given to its helpers are relative to the tree's root.
#pragma once

#include <cstdint>
#include <string>

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The root, with a trailing '/'.
    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return root_ + rel; }

    void dir(const std::string& rel) const;  // and its parents
    // A file of `size` bytes (sparse), its parent directories made as needed.
    void file(const std::string& rel, std::int64_t size = 0) const;
    void symlink(const std::string& rel, const std::string& target) const;
    void write(const std::string& rel, const std::string& text) const;
    std::string read(const std::string& rel) const;

private:
    std::string root_;
};
