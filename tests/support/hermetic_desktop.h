// Every test program runs on a desktop of its own: HOME, the XDG folders and
// PATH name empty temporary folders, set before the first test, so that no
// test reads the machine's desktop set-up or starts a program found there.
// A test that needs a desktop writes one and points the variables at it
// with ScopedEnv; the variables go back when it ends.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// An environment variable set (or, with nullopt, removed) for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        put(name_, value);
    }
    ~ScopedEnv() { put(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    static void put(const char* name, const std::optional<std::string>& value) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    const char* name_;
    std::optional<std::string> old_;
};
