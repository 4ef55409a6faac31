// The lock work's threads: one document's work in order, other documents' meanwhile, and a stop that
// ends the waits and drops what has not started.
#include "Diskmere/LockWorkExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

using namespace std::chrono_literals;

TEST(LockWorkExecutor, OneKeyRunsInOrderWhileAnotherKeyRunsBesideIt)
{
    LockWorkExecutor executor;
    std::mutex mutex;
    std::vector<int> order;
    std::promise<void> released;
    // Each lambda that waits holds its own copy of the shared future; a plain std::future could
    // not be copied into it.
    std::shared_future<void> release = released.get_future().share();
    // The first item of "a" waits, as a lock waiting for an upload does.
    executor.post(QStringLiteral("a"), [&, release] {
        release.wait();
        std::lock_guard lock(mutex);
        order.push_back(1);
    });
    // The number is captured by value, because the loop variable has moved on or is gone by the
    // time the item runs.
    for (int i = 2; i <= 5; ++i) {
        executor.post(QStringLiteral("a"), [&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
    }
    std::promise<void> otherRan;
    executor.post(QStringLiteral("b"), [&] { otherRan.set_value(); });
    // "a" is released only after this wait, so "b" can be ready here only by running while the
    // first item of "a" still blocks.
    EXPECT_EQ(otherRan.get_future().wait_for(5s), std::future_status::ready) << "another key waited behind the first";
    released.set_value();
    // Polls for at most 500 × 10 ms, about 5 s; the lock is dropped before each sleep so that the
    // items can append.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(mutex);
            if (order.size() == 5)
                break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(LockWorkExecutor, StopEndsThePausesAndDropsTheWorkNotStarted)
{
    LockWorkExecutor executor;
    std::promise<void> started;
    // Starts true, so the later check for false proves that the pause returned, and returned
    // false.
    std::atomic<bool> paused{true};
    std::atomic<bool> laterRan{false};
    executor.post(QStringLiteral("a"), [&] {
        started.set_value();
        paused = executor.pause(60s);
    });
    executor.post(QStringLiteral("a"), [&] { laterRan = true; });
    // Stopping before the first item runs could drop it too; once it has started, the second is
    // still queued behind it under the same key.
    ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);
    const auto before = std::chrono::steady_clock::now();
    executor.stop();
    // Far below the 60 s pause, so a stop that sat the pause out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_FALSE(paused);
    EXPECT_FALSE(laterRan);
    EXPECT_FALSE(executor.pause(1ms));
    executor.post(QStringLiteral("a"), [&] { laterRan = true; });
    EXPECT_FALSE(laterRan);
}
