// Delayed actions: each runs once after its delay unless called off; a call-off that meets a running
// action waits for its end, so the caller never races it.
#include "platform/DelayedActions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

const DelayedActions::Key kFirst{QStringLiteral("1"), QStringLiteral("remove")};
const DelayedActions::Key kSecond{QStringLiteral("2"), QStringLiteral("remove")};

bool waitFor(const std::atomic<int>& value, int expected)
{
    for (int i = 0; i < 200 && value.load() != expected; ++i)
        std::this_thread::sleep_for(10ms);
    return value.load() == expected;
}

} // namespace

TEST(DelayedActions, RunOnceAfterTheDelayUnlessCalledOff)
{
    DelayedActions actions;
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ran;
    actions.schedule(kFirst, 100ms, [&] {
        ran = std::chrono::steady_clock::now();
        ++first;
    });
    actions.schedule(kSecond, 100ms, [&] { ++second; });
    EXPECT_TRUE(actions.isPending(kFirst));
    EXPECT_TRUE(actions.cancel(kSecond));
    EXPECT_FALSE(actions.cancel(kSecond)); // nothing left to call off
    ASSERT_TRUE(waitFor(first, 1));
    EXPECT_GE(ran - started, 100ms);
    EXPECT_FALSE(actions.isPending(kFirst));
    EXPECT_FALSE(actions.cancel(kFirst)); // it has run
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 0);
}

TEST(DelayedActions, AScheduleUnderAWaitingKeyReplacesIt)
{
    DelayedActions actions;
    std::atomic<int> runs{0};
    actions.schedule(kFirst, 50ms, [&] { runs += 1; });
    actions.schedule(kFirst, 100ms, [&] { runs += 10; });
    ASSERT_TRUE(waitFor(runs, 10));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(runs.load(), 10);
}

TEST(DelayedActions, ACallOffWaitsForTheRunningAction)
{
    DelayedActions actions;
    std::atomic<int> stage{0};
    actions.schedule(kFirst, 0ms, [&] {
        stage = 1;
        std::this_thread::sleep_for(200ms);
        stage = 2;
    });
    ASSERT_TRUE(waitFor(stage, 1));
    EXPECT_FALSE(actions.cancel(kFirst));
    EXPECT_EQ(stage.load(), 2); // the run had ended before the call-off returned
}

TEST(DelayedActions, DestroyingDropsWhatWaits)
{
    std::atomic<int> runs{0};
    {
        DelayedActions actions;
        actions.schedule(kFirst, 10s, [&] { ++runs; });
    }
    EXPECT_EQ(runs.load(), 0);
}
