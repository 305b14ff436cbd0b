/*
 * Queues handlers in a vector, where a linear search by request name prevents duplicates.
 */
#include "app/held_back_handlers.h"

namespace app {

void HeldBackHandlers::hold(const std::string& request, std::function<void()> body, bool latest_wins) {
    for (auto& held : held_)
        if (held.first == request) {
            if (latest_wins) held.second = std::move(body);
            return;
        }
    held_.emplace_back(request, std::move(body));
}

HeldBackHandlers::Handler HeldBackHandlers::take_first() {
    // Moved out before the erase, which destroys the element front() refers to.
    Handler first = std::move(held_.front());
    held_.erase(held_.begin());
    return first;
}

}  // namespace app
