// The queue of handlers held back during a run or sort: each request runs
// once, in the order first asked for, with its first body or its latest.
#include "app/held_back_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace app;

namespace {

struct Ask {
    const char* request;
    const char* body;  // what the body writes when it runs
    bool latest_wins;
};

struct QueueCase {
    const char* name;
    std::vector<Ask> asks;
    std::vector<std::string> ran;
};

class HeldBackHandlersTest : public testing::TestWithParam<QueueCase> {};

TEST_P(HeldBackHandlersTest, RunsEachRequestOnceInTheOrderFirstAsked) {
    HeldBackHandlers held;
    std::vector<std::string> ran;
    for (const Ask& ask : GetParam().asks)
        held.hold(
            ask.request, [&ran, body = std::string(ask.body)] { ran.push_back(body); }, ask.latest_wins);
    while (!held.empty()) held.take_first().second();
    EXPECT_EQ(ran, GetParam().ran);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldBackHandlersTest,
    testing::Values(QueueCase{"OneRequestAskedTwiceRunsItsFirstBody",
                              {{"run", "first", false}, {"run", "second", false}},
                              {"first"}},
                    QueueCase{"TheLatestWinsAndKeepsTheFirstPlace",
                              {{"cd", "/a", true}, {"sort size", "size", false}, {"cd", "/b", true}},
                              {"/b", "size"}},
                    QueueCase{"DifferentRequestsKeepTheirOrder",
                              {{"sort name", "name", false}, {"run", "run", false}, {"trash", "trash", false}},
                              {"name", "run", "trash"}}),
    [](const testing::TestParamInfo<QueueCase>& info) { return info.param.name; });

}  // namespace
