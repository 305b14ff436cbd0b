/*
 * Points the desktop variables and PATH into one fresh temporary tree through a gtest global
 * environment, whose set-up runs before the tests and whose teardown deletes the tree after them.
 */
#include "tests/support/hermetic_desktop.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/temp_tree.h"

namespace {

class HermeticDesktop : public testing::Environment {
public:
    void SetUp() override {
        desktop_ = std::make_unique<TempTree>();
        const std::pair<const char*, const char*> folders[] = {
            {"HOME", "home"},
            {"XDG_CONFIG_HOME", "home/.config"},
            {"XDG_CONFIG_DIRS", "etc-xdg"},
            {"XDG_DATA_HOME", "home/.local/share"},
            {"XDG_DATA_DIRS", "share"},
            {"XDG_CACHE_HOME", "home/.cache"},
            {"XDG_STATE_HOME", "home/.local/state"},
            {"PATH", "bin"},
        };
        // Each folder is made before its variable names it, and setenv copies the string, so the
        // temporary path may go.
        for (const auto& [name, rel] : folders) {
            desktop_->dir(rel);
            setenv(name, desktop_->path(rel).c_str(), 1);
        }
        // The desktop's own lists (xfce-mimeapps.list ...) are not looked for.
        unsetenv("XDG_CURRENT_DESKTOP");
    }
    void TearDown() override { desktop_.reset(); }

private:
    std::unique_ptr<TempTree> desktop_;
};

// Runs during static initialisation, ahead of RUN_ALL_TESTS; gtest owns the object and deletes it.
[[maybe_unused]] testing::Environment* const registered = testing::AddGlobalTestEnvironment(new HermeticDesktop);

}  // namespace
