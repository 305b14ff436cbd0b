#include "tests/support/hermetic_desktop.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/temp_tree.h"

namespace {

std::unique_ptr<TempTree> desktop;

class HermeticDesktop : public testing::Environment {
public:
    void SetUp() override {
        desktop = std::make_unique<TempTree>();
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
        for (const auto& [name, rel] : folders) {
            desktop->dir(rel);
            setenv(name, desktop->path(rel).c_str(), 1);
        }
        // The desktop's own lists (xfce-mimeapps.list ...) are not looked for.
        unsetenv("XDG_CURRENT_DESKTOP");
    }
    void TearDown() override { desktop.reset(); }
};

[[maybe_unused]] testing::Environment* const registered = testing::AddGlobalTestEnvironment(new HermeticDesktop);

}  // namespace

const std::string& hermetic_root() {
    static const std::string none;
    return desktop ? desktop->root() : none;
}
