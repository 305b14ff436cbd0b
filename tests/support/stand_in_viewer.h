// A stand-in for the desktop's viewer (`xdg-open`) that opens nothing and
// records the arguments it was started with, so that tests can see exactly
// what a real viewer would have been given.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_tree.h"

// Writes an executable <folder>/<name> (xdg-open unless named) into `tree`.
// When run, it writes its arguments, each ended by a NUL byte, to
// <folder>/args; the file appears whole (renamed into place) or not at all.
inline void make_stand_in_viewer(const TempTree& tree, const std::string& folder,
                                 const std::string& name = "xdg-open") {
    const std::string script = folder + "/" + name;
    tree.write(script,
               "#!/bin/sh\n"
               "PATH=/usr/bin:/bin\n"
               "here=${0%/*}\n"
               "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$here/args.part\"\n"
               "mv \"$here/args.part\" \"$here/args\"\n");
    chmod(tree.path(script).c_str(), 0755);
}

// The arguments the stand-in in `folder` was started with; nullopt when it
// has not run within `wait`. The viewer is started detached, so this polls.
inline std::optional<std::vector<std::string>> stand_in_arguments(
    const TempTree& tree, const std::string& folder, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    const std::string args = tree.path(folder + "/args");
    const auto give_up = std::chrono::steady_clock::now() + wait;
    struct stat st;
    while (stat(args.c_str(), &st) != 0) {
        if (std::chrono::steady_clock::now() >= give_up) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string text = tree.read(folder + "/args");
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (std::size_t end; (end = text.find('\0', pos)) != std::string::npos; pos = end + 1)
        out.push_back(text.substr(pos, end - pos));
    return out;
}
