// Handlers asked for while a run or sort is under way, held back until it has
// ended, in the order they were first asked for.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace app {

class HeldBackHandlers {
public:
    using Handler = std::pair<std::string, std::function<void()>>;

    // Holds `body` back as `request`. A request already held keeps its place
    // and runs once: with its first body, or with this one when `latest_wins`.
    void hold(const std::string& request, std::function<void()> body, bool latest_wins);

    bool empty() const { return held_.empty(); }
    // Nothing held runs: the program is ending.
    void clear() { held_.clear(); }
    // The first request held, no longer held. Not to be asked when empty().
    Handler take_first();

private:
    std::vector<Handler> held_;
};

}  // namespace app
