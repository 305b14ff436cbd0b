#include "app/form_state.h"

#include <utility>

namespace app {

// Ending first: it overrides everything. A sort next, inside a pending close
// too: what it holds back is dropped when the close goes ahead.
FormState::Phase FormState::phase() const {
    if (ending_) return Phase::ending;
    if (analysis_.sort_in_progress()) return Phase::sorting;
    if (close_pending_) return Phase::close_pending;
    if (depth_ > 0 || analysis_.run_in_progress()) return Phase::running;
    return Phase::idle;
}

void FormState::end() {
    ending_ = true;
    held_.clear();
}

void FormState::hold(const std::string& request, std::function<void()> body, bool latest_wins) {
    if (ending_) return;
    held_.hold(request, std::move(body), latest_wins);
}

bool FormState::first_showing() {
    if (shown_) return false;
    shown_ = true;
    return true;
}

}  // namespace app
