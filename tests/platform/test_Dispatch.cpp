/*
 * Runs the queues and the repeating timer of Dispatch with real threads and short real delays.
 * Work items note what they saw in variables of the test, and the test reads these once a sync, a
 * stop or a polled atomic shows that the items are done. Those variables must outlive the items
 * that refer to them, so the tests wait before they return. The test body holds the main thread,
 * so items posted there from elsewhere run only while waitUntil is waiting.
 */
#include "platform/Dispatch.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace Dispatch;
using TestSupport::waitUntil;

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace

TEST(SerialQueue, RunsItemsInOrderOnOneThreadOfItsOwn)
{
    SerialQueue queue(QStringLiteral("test.order"));
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 500; ++i) {
        // The index is captured by value, since the loop has usually moved on by the time the item
        // runs.
        queue.async([&, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    // The empty sync serves as a barrier: it returns only after the 500 items queued before it, so
    // the two plain vectors can be read below without a lock.
    queue.sync([] {});
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    for (const auto& id : threads)
        EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_EQ(queue.name(), QStringLiteral("test.order"));
}

TEST(SerialQueue, KnowsWhenItIsCurrent)
{
    SerialQueue queue(QStringLiteral("test.current"));
    SerialQueue other(QStringLiteral("test.other"));
    EXPECT_FALSE(queue.isCurrent());
    // Both flags start as the opposite of what is expected, so an item that did not run would fail
    // both checks.
    bool insideOwn = false;
    bool insideOther = true;
    queue.sync([&] {
        insideOwn = queue.isCurrent();
        insideOther = other.isCurrent();
    });
    EXPECT_TRUE(insideOwn);
    EXPECT_FALSE(insideOther);
}

TEST(SerialQueue, SyncFromInsideTheQueueRunsAtOnceInsteadOfDeadlocking)
{
    SerialQueue queue(QStringLiteral("test.nested"));
    std::vector<QString> steps;
    std::atomic<bool> finished{false};
    // The nested sync runs on a helper thread: a deadlock would block that thread, while the wait
    // on the test thread still ends after 3000 ms.
    std::thread caller([&] {
        queue.sync([&] {
            steps.push_back(QStringLiteral("outer"));
            queue.sync([&] { steps.push_back(QStringLiteral("inner")); });
            steps.push_back(QStringLiteral("after"));
        });
        finished = true;
    });
    ASSERT_TRUE(waitUntil([&] { return finished.load(); }, 3000));
    caller.join();
    // "inner" stands between the other two because the nested call ran in place. Queued behind the
    // outer item, it would wait for an item that is itself waiting for it.
    EXPECT_EQ(steps, (std::vector<QString>{QStringLiteral("outer"), QStringLiteral("inner"), QStringLiteral("after")}));
}

TEST(SerialQueue, SyncWaitsForItemsQueuedBeforeIt)
{
    SerialQueue queue(QStringLiteral("test.sync"));
    std::atomic<int> done{0};
    // The sleep keeps this item busy while sync is called. A sync that overtook it would read 0,
    // and one that did not run its work would leave the -1.
    queue.async([&] {
        sleepMs(50);
        ++done;
    });
    int seen = -1;
    queue.sync([&] { seen = done.load(); });
    EXPECT_EQ(seen, 1);
}

TEST(SerialQueue, DestroyingFinishesTheQueuedItems)
{
    // The counter stands outside the block because the items still write to it while the queue's
    // destructor runs.
    std::atomic<int> count{0};
    {
        SerialQueue queue(QStringLiteral("test.drain"));
        for (int i = 0; i < 50; ++i) {
            // Each item takes at least 1 ms and queuing is much quicker, so the destructor meets a
            // queue with many items still waiting.
            queue.async([&] {
                sleepMs(1);
                ++count;
            });
        }
    }
    EXPECT_EQ(count.load(), 50);
}

// The quit of the disk service stops its upload queue while the queue outlives the call (it is never
// destroyed): the items queued before run, their follow-ups and later items are dropped, and once the call
// has answered true no item runs any more.
TEST(SerialQueue, StopAndWaitRunsTheQueuedItemsAndDropsTheirFollowUps)
{
    SerialQueue queue(QStringLiteral("test.stop"));
    std::atomic<int> ran{0};
    std::atomic<bool> followUpRan{false};
    for (int i = 0; i < 3; ++i) {
        // The 20 ms give the test thread time to call stopAndWait before the first item queues its
        // follow-up, so the follow-ups meet a queue that is already stopping.
        queue.async([&] {
            sleepMs(20);
            ++ran;
            queue.async([&] { followUpRan = true; });
        });
    }
    ASSERT_TRUE(queue.stopAndWait(TestSupport::kHangLimitMs));
    EXPECT_EQ(ran.load(), 3);
    std::atomic<bool> lateRan{false};
    queue.async([&] { lateRan = true; });
    queue.sync([&] { lateRan = true; }); // dropped too: returns without waiting
    // An item that was wrongly accepted gets 50 ms to run and set its flag before the checks.
    sleepMs(50);
    EXPECT_FALSE(followUpRan.load());
    EXPECT_FALSE(lateRan.load());
    EXPECT_TRUE(queue.stopAndWait(0)); // already stopped
}

TEST(SerialQueue, StopAndWaitAnswersFalseWhileAnItemStillRuns)
{
    SerialQueue queue(QStringLiteral("test.stopslow"));
    // The test holds this mutex and the item blocks on it, so the test decides how long the item
    // runs.
    std::mutex held;
    std::unique_lock hold(held);
    std::atomic<bool> started{false};
    queue.async([&] {
        started = true;
        std::lock_guard wait(held);
    });
    // Without this wait the stop could meet an item that is still queued, not one that is running.
    ASSERT_TRUE(waitUntil([&] { return started.load(); }, TestSupport::kHangLimitMs));
    EXPECT_FALSE(queue.stopAndWait(50));
    // The item can end only after this unlock. It must come before the queue is destroyed, because
    // the destructor finishes the items and would wait for this one.
    hold.unlock();
    EXPECT_TRUE(queue.stopAndWait(TestSupport::kHangLimitMs));
}

TEST(SerialQueue, ItemThatThrowsIsLoggedAndTheQueueGoesOn)
{
    SerialQueue queue(QStringLiteral("test.throw"));
    // The queue has to catch this itself: an exception that leaves a thread's function ends the
    // whole program. The log line checked below carries the queue's name and the exception's text.
    queue.async([] { throw std::runtime_error("broken item"); });
    bool ranAfter = false;
    queue.sync([&] { ranAfter = true; });
    EXPECT_TRUE(ranAfter);
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("ERROR:work item on test.throw failed: broken item")));
}

TEST(SerialQueue, MayBeDestroyedByOneOfItsOwnItems)
{
    auto queue = std::make_unique<SerialQueue>(QStringLiteral("test.self"));
    std::atomic<bool> destroyed{false};
    // The item empties the unique_ptr on the queue's thread, so the test thread calls async
    // through a pointer taken beforehand.
    SerialQueue* raw = queue.get();
    raw->async([&] {
        // The destructor runs here on the queue's own thread, so waiting for that thread to end
        // would mean waiting for itself. The flag is set after the reset, which shows that the
        // destructor returned.
        queue.reset();
        destroyed = true;
    });
    ASSERT_TRUE(waitUntil([&] { return destroyed.load(); }, 3000));
}

TEST(GlobalQueue, RunsEveryItemOffTheMainThread)
{
    std::atomic<int> count{0};
    std::atomic<int> onMain{0};
    for (int i = 0; i < 100; ++i) {
        globalAsync([&] {
            if (isMainThread())
                ++onMain;
            ++count;
        });
    }
    // Each item raises onMain before count, so at a count of 100 no run on the main thread can
    // still be unreported.
    ASSERT_TRUE(waitUntil([&] { return count.load() == 100; }));
    EXPECT_EQ(onMain.load(), 0);
}

TEST(GlobalQueue, BlockingItemsDoNotHoldUpTheOthersOnASmallMachine)
{
    // Items waiting on one another (a download waiting for a lock answer) need more than one or two threads.
    std::atomic<int> waiting{0};
    std::atomic<bool> release{false};
    std::atomic<int> finished{0};
    // Each item holds its thread until release is set, so waiting reaches 6 only if six threads
    // run at the same time.
    for (int i = 0; i < 6; ++i) {
        globalAsync([&] {
            ++waiting;
            while (!release)
                sleepMs(1);
            ++finished;
        });
    }
    // A failure here must not end the test: the items would keep looping and reading variables
    // that are gone. EXPECT lets it go on to set release.
    EXPECT_TRUE(waitUntil([&] { return waiting.load() == 6; }, 3000));
    release = true;
    // The items read the test's variables: they must be done before those go.
    EXPECT_TRUE(waitUntil([&] { return finished.load() == 6; }));
}

TEST(MainQueue, ItemsPostedFromWorkerThreadsRunOnTheMainThreadInOrderPerPoster)
{
    constexpr int kThreads = 8;
    constexpr int kItems = 50;
    // The items should all run on one thread. The lock keeps the lists intact even if some do not,
    // so that offMain can report it.
    std::mutex mutex;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offMain{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kItems; ++i) {
                mainAsync([&, t, i] {
                    if (QThread::currentThread() != QCoreApplication::instance()->thread())
                        ++offMain;
                    std::lock_guard lock(mutex);
                    seen[size_t(t)].push_back(i);
                });
            }
        });
    }
    // Joining here is possible before any item has run, because mainAsync does not wait for its
    // item. The 400 items run during the wait below.
    for (auto& poster : posters)
        poster.join();
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        for (const auto& list : seen) {
            if (list.size() != size_t(kItems))
                return false;
        }
        return true;
    }));
    EXPECT_EQ(offMain.load(), 0);
    // Order is promised per poster only: items of different threads may mix, so each list is
    // checked by itself.
    for (const auto& list : seen) {
        for (int i = 0; i < kItems; ++i)
            EXPECT_EQ(list[size_t(i)], i);
    }
}

TEST(MainQueue, SyncRunsOnTheMainThreadAndWaits)
{
    bool ranOnMain = false;
    bool ranAtOnce = false;
    mainSync([&] { ranAtOnce = true; }); // on the main thread already: no event loop needed
    EXPECT_TRUE(ranAtOnce);

    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        mainSync([&] { ranOnMain = isMainThread(); });
        workerDone = true;
    });
    // The worker is blocked in mainSync until the main thread runs its item, so the main thread
    // must wait this way first. Joining at once would leave each waiting for the other.
    ASSERT_TRUE(waitUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(isMainThread());
    bool workerIsMain = true;
    std::thread([&] { workerIsMain = isMainThread(); }).join();
    EXPECT_FALSE(workerIsMain);
}

TEST(RepeatingTimer, WaitsTheFirstDelayBeforeTheFirstRun)
{
    std::atomic<qint64> firstRunAfterMs{-1};
    // The clock starts before the timer, so the measured time covers the whole first delay of 150
    // ms. The value -1 means no run yet, and later runs leave the first time as it is.
    QElapsedTimer clock;
    clock.start();
    RepeatingTimer timer(1000, 150, [&] {
        if (firstRunAfterMs < 0)
            firstRunAfterMs = clock.elapsed();
    });
    timer.start();
    EXPECT_TRUE(timer.isRunning());
    ASSERT_TRUE(waitUntil([&] { return firstRunAfterMs >= 0; }));
    EXPECT_GE(firstRunAfterMs.load(), 150);
}

TEST(RepeatingTimer, WithoutFirstDelayRunsAtOnceAndThenRepeats)
{
    std::atomic<int> runs{0};
    RepeatingTimer timer(20, 0, [&] { ++runs; });
    EXPECT_FALSE(timer.isRunning()); // nothing happens before start()
    timer.start();
    EXPECT_TRUE(waitUntil([&] { return runs.load() >= 3; }));
}

TEST(RepeatingTimer, ARunLongerThanTheIntervalDelaysTheNextOneInsteadOfOverlapping)
{
    std::atomic<int> active{0};
    std::atomic<int> mostActive{0};
    std::atomic<int> runs{0};
    RepeatingTimer timer(5, 0, [&] {
        // The count includes this run. If a tick 5 ms later started a second run during the 30 ms
        // sleep, now would be 2 there and mostActive would end as 2.
        const int now = ++active;
        mostActive = std::max(mostActive.load(), now);
        sleepMs(30);
        --active;
        ++runs;
    }); // on the global queue, where runs could overlap if the timer let them
    timer.start();
    ASSERT_TRUE(waitUntil([&] { return runs.load() >= 4; }));
    timer.cancel();
    EXPECT_EQ(mostActive.load(), 1);
}

TEST(RepeatingTimer, CancelStopsFurtherRuns)
{
    std::atomic<int> runs{0};
    RepeatingTimer timer(10, 0, [&] { ++runs; });
    timer.start();
    ASSERT_TRUE(waitUntil([&] { return runs.load() >= 2; }));
    timer.cancel();
    EXPECT_FALSE(timer.isRunning());
    sleepMs(30); // a run already handed to the pool may still finish
    const int afterCancel = runs.load();
    sleepMs(80);
    EXPECT_EQ(runs.load(), afterCancel);
    timer.start(); // a cancelled timer stays cancelled
    sleepMs(40);
    EXPECT_EQ(runs.load(), afterCancel);
}

TEST(RepeatingTimer, CancelFromInsideARunStopsIt)
{
    std::atomic<int> runs{0};
    // The work is built before the timer it has to cancel, so it reaches the timer through this
    // pointer, which must be set before start().
    RepeatingTimer* self = nullptr;
    RepeatingTimer timer(5, 0, [&] {
        if (++runs == 2)
            self->cancel();
    });
    self = &timer;
    timer.start();
    ASSERT_TRUE(waitUntil([&] { return runs.load() >= 2; }));
    // The wait above can end between the second count and the cancel. The 50 ms let the cancel
    // finish and cover ten intervals, in which a timer still going would count further.
    sleepMs(50);
    EXPECT_EQ(runs.load(), 2);
}

TEST(RepeatingTimer, DestroyingWaitsForTheRunInProgressAndReleasesTheWork)
{
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    // The work holds a copy of this pointer, so the use count falls back to 1 only when every copy
    // of the work has been destroyed.
    auto captured = std::make_shared<int>(7);
    auto timer = std::make_unique<RepeatingTimer>(1000, 0, [&, captured] {
        started = true;
        sleepMs(100);
        finished = true;
    });
    timer->start();
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    // The run is still in its 100 ms sleep here, so finished can be true right after the reset
    // only if the destructor waited.
    timer.reset();
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(captured.use_count(), 1); // nothing the work captured is kept after the timer is gone
}

TEST(RepeatingTimer, MayBeDestroyedByItsOwnRun)
{
    std::atomic<bool> destroyed{false};
    std::unique_ptr<RepeatingTimer> timer;
    auto captured = std::make_shared<int>(1);
    timer = std::make_unique<RepeatingTimer>(5, 0, [&, captured] {
        // A reset empties the pointer before it destroys the timer, so a further run would find it
        // null and leave it alone.
        if (timer) {
            timer.reset();
            destroyed = true;
        }
    });
    timer->start();
    ASSERT_TRUE(waitUntil([&] { return destroyed.load(); }, 3000));
    // The work is still executing when it destroys its timer and sets destroyed afterwards, so it
    // must live until that run ends. Its copy of the pointer may therefore go a little later,
    // hence the second wait.
    EXPECT_TRUE(waitUntil([&] { return captured.use_count() == 1; }, 1000));
}

TEST(RepeatingTimer, RunsOnItsSerialQueue)
{
    SerialQueue queue(QStringLiteral("test.timer"));
    std::atomic<int> runs{0};
    std::atomic<int> elsewhere{0};
    RepeatingTimer timer(5, 0, [&] {
        if (!queue.isCurrent())
            ++elsewhere;
        ++runs;
    }, &queue);
    timer.start();
    ASSERT_TRUE(waitUntil([&] { return runs.load() >= 3; }));
    EXPECT_EQ(elsewhere.load(), 0);
}

TEST(RepeatingTimer, DestroyedFromItsQueueWhileARunWaitsBehindTheCaller)
{
    // The run the timer handed to the queue cannot start before the item destroying the timer ends; the
    // destructor must not wait for it.
    SerialQueue queue(QStringLiteral("test.timer.destroy"));
    std::atomic<int> runs{0};
    auto timer = std::make_unique<RepeatingTimer>(5, 0, [&] { ++runs; }, &queue);
    timer->start();
    ASSERT_TRUE(waitUntil([&] { return runs.load() >= 1; }));
    std::atomic<bool> destroyed{false};
    queue.async([&] {
        sleepMs(40); // the next tick is queued behind this item meanwhile
        timer.reset();
        destroyed = true;
    });
    ASSERT_TRUE(waitUntil([&] { return destroyed.load(); }, 3000));
    const int runsAtDestruction = runs.load();
    // A tick queued behind the destroying item gets its turn before this sync returns, and it must
    // do nothing now that the timer is gone.
    queue.sync([] {});
    EXPECT_EQ(runs.load(), runsAtDestruction);
}

TEST(RepeatingTimer, StopsWhenItsSerialQueueIsGone)
{
    auto queue = std::make_unique<SerialQueue>(QStringLiteral("test.timer.gone"));
    std::atomic<int> runs{0};
    RepeatingTimer timer(5, 0, [&] { ++runs; }, queue.get());
    timer.start();
    ASSERT_TRUE(waitUntil([&] { return runs.load() >= 1; }));
    queue.reset();
    // Nobody cancels the timer here: it has to notice by itself that its queue is gone, so the
    // test polls for it.
    EXPECT_TRUE(waitUntil([&] { return !timer.isRunning(); }, 2000));
}

TEST(RepeatingTimer, MainQueueTimerRunsOnTheMainThread)
{
    std::atomic<int> runs{0};
    std::atomic<int> offMain{0};
    RepeatingTimer timer(5, 0, [&] {
        if (!isMainThread())
            ++offMain;
        ++runs;
    }, MainQueue{});
    timer.start();
    // The runs need the main thread, which is free for them only during this wait.
    ASSERT_TRUE(waitUntil([&] { return runs.load() >= 3; }));
    EXPECT_EQ(offMain.load(), 0);
}
