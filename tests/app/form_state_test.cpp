// The main window's state as its handlers read it: which phase wins when
// several hold at once, and that nothing is held once the program ends.
#include "app/form_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/result_sort.h"
#include "tests/analysis/test_host.h"

using namespace analysis;
using namespace app;
using Phase = FormState::Phase;

namespace {

class FormStateTest : public testing::Test {
protected:
    // Rows enough that a sort pumps; `inside` runs at its first pump.
    void sort_with(const std::function<void()>& inside) {
        // Rows 2 to 2001 hold sizes from 2000 KB down to 1 KB; the first two rows are left alone,
        // hence the row count of 2002.
        for (int i = 0; i < 2000; ++i) grid.SetCell(1, 2 + i, std::to_string(2000 - i) + " KB");
        grid.SetRowCount(2002);
        bool ran = false;
        host.on_pump = [&](int) {
            // Later pumps of the same sort do nothing, so the caller's checks run once.
            if (ran) return;
            ran = true;
            inside();
        };
        Sort_Grid_Column(analysis, 1, true, true);
        // The hook refers to locals of this call and must not outlive it.
        host.on_pump = nullptr;
        ASSERT_TRUE(ran) << "the sort pumped";
    }
    TestHost host;
    ResultGrid grid;
    // Keeps working on the grid and host above, so they are declared first and destroyed after it;
    // the same holds for the state below.
    UsageAnalysis analysis{grid, host, TestHost::one_thread()};
    FormState state{analysis};
};

}  // namespace

TEST_F(FormStateTest, APendingCloseWaitsForTheSortAndTheEndOverridesAll) {
    EXPECT_EQ(state.phase(), Phase::idle);
    state.handler_began();
    EXPECT_EQ(state.phase(), Phase::running);
    sort_with([&] {
        EXPECT_EQ(state.phase(), Phase::sorting);
        state.ask_close();
        EXPECT_EQ(state.phase(), Phase::sorting) << "requests still wait for the sort";
        EXPECT_TRUE(state.close_pending());
        state.hold(
            "sort size", [] {}, false);
    });
    // With the sort over, the close request outranks the handler that is still running.
    EXPECT_EQ(state.phase(), Phase::close_pending);
    state.handler_ended();
    EXPECT_FALSE(state.handler_under_way());
    state.end();
    EXPECT_EQ(state.phase(), Phase::ending);
    EXPECT_FALSE(state.close_pending()) << "the close went ahead";
    EXPECT_FALSE(state.has_held()) << "what waited is dropped";
    state.hold(
        "run", [] {}, false);
    EXPECT_FALSE(state.has_held()) << "nothing more is held once ending";
}

// The second request named "a" replaces the first one's action but keeps its place ahead of "b",
// so "a1" never runs.
TEST_F(FormStateTest, HeldRequestsComeBackInOrderAndTheFirstShowingIsOnce) {
    std::vector<std::string> ran;
    state.hold(
        "a", [&] { ran.push_back("a1"); }, false);
    state.hold(
        "b", [&] { ran.push_back("b"); }, false);
    state.hold(
        "a", [&] { ran.push_back("a2"); }, true);
    while (state.has_held()) state.take_held().second();
    EXPECT_EQ(ran, (std::vector<std::string>{"a2", "b"}));
    EXPECT_TRUE(state.first_showing());
    // Asking uses up the answer: only the first call gives true.
    EXPECT_FALSE(state.first_showing());
}
