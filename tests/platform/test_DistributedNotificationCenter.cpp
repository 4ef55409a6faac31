/*
 * Checks that named notifications travel over the session bus to observers in this process and in
 * others, and that callbacks arrive on the main thread. For the tests with two processes, a parent
 * test starts one of the child tests at the end with a role and an argument, and the child reports
 * its progress in short messages the parent looks for. A receiver must be listening before the
 * other side posts, so those tests warm up the bus first. Each observer is bound to a receiver
 * object and ends with it.
 */
#include "platform/Dispatch.h"
#include "platform/DistributedNotificationCenter.h"
#include "tests/platform/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using TestSupport::waitUntil;

namespace {

DistributedNotificationCenter& center() { return DistributedNotificationCenter::defaultCenter(); }

// Posts a notification to this process and waits for it, which proves its observers are listening
// on the bus (adding a match rule is asynchronous).
bool listeningOnTheBus(const QString& name)
{
    // Local, so the warm-up observer is gone again when the function returns.
    QObject receiver;
    bool arrived = false;
    if (!center().observe(name, &receiver, [&] { arrived = true; }))
        return false;
    return waitUntil(
        [&] {
            // Posts again on each poll, because a post sent before the match rule is in place is
            // lost. Several may therefore be delivered, so callers pass a separate warm-up name
            // and not one whose arrivals they count.
            if (!arrived)
                center().post(name);
            return arrived;
        },
        5000);
}

} // namespace

TEST(DistributedNotificationCenter, ThisProcessReceivesItsOwnPostsOnTheMainThread)
{
    QObject receiver;
    // Plain variables are enough: the callbacks run on the main thread, the same one that polls
    // them.
    int stops = 0;
    int windows = 0;
    bool onMainThread = true;
    ASSERT_TRUE(center().observe(QStringLiteral("NotificationStopDorvaneDiskmere"), &receiver, [&] {
        ++stops;
        // Combined with the old value, so one callback on a wrong thread is not hidden by a later
        // one on the right thread.
        onMainThread = onMainThread && Dispatch::isMainThread();
    }));
    ASSERT_TRUE(center().observe(QStringLiteral("NotificationCallTransferWindow"), &receiver, [&] { ++windows; }));

    ASSERT_TRUE(center().post(QStringLiteral("NotificationStopDorvaneDiskmere")));
    ASSERT_TRUE(waitUntil([&] { return stops == 1; }));
    EXPECT_EQ(windows, 0); // observers see only the name they asked for
    EXPECT_TRUE(onMainThread);
}

TEST(DistributedNotificationCenter, PostsFromWorkerThreadsAllArriveOnTheMainThread)
{
    QObject receiver;
    // Atomic, unlike the counters of the test above, so that they stay valid even if a callback
    // came on a worker thread, the fault offMain is there to count.
    std::atomic<int> arrived{0};
    std::atomic<int> offMain{0};
    ASSERT_TRUE(center().observe(QStringLiteral("NotificationShowDirctUploadPanel"), &receiver, [&] {
        if (!Dispatch::isMainThread())
            ++offMain;
        ++arrived;
    }));
    std::vector<std::thread> posters;
    std::atomic<int> failedPosts{0};
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                // Refused posts are counted apart, so a failure tells a post that was not sent
                // from one that was sent but did not arrive.
                if (!center().post(QStringLiteral("NotificationShowDirctUploadPanel")))
                    ++failedPosts;
            }
        });
    }
    for (auto& poster : posters)
        poster.join();
    EXPECT_EQ(failedPosts.load(), 0);
    // Four threads with ten posts each make 40.
    ASSERT_TRUE(waitUntil([&] { return arrived.load() == 40; }));
    EXPECT_EQ(offMain.load(), 0);
}

TEST(DistributedNotificationCenter, ObserverGoesWithItsReceiver)
{
    // Declared outside the block, so it can still be checked after the receiver is gone.
    // Destroying the receiver is the only step that ends the observation.
    int calls = 0;
    {
        QObject receiver;
        ASSERT_TRUE(center().observe(QStringLiteral("NotificationOpenMyFavorites"), &receiver, [&] { ++calls; }));
        center().post(QStringLiteral("NotificationOpenMyFavorites"));
        ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    }
    // A later observer still sees the notification, the destroyed one no longer does.
    QObject later;
    bool laterCalled = false;
    ASSERT_TRUE(center().observe(QStringLiteral("NotificationOpenMyFavorites"), &later, [&] { laterCalled = true; }));
    center().post(QStringLiteral("NotificationOpenMyFavorites"));
    // That a call did not happen cannot be polled for; the later observer gives the test an event
    // to wait for before it looks at the old counter.
    ASSERT_TRUE(waitUntil([&] { return laterCalled; }));
    EXPECT_EQ(calls, 1);
}

TEST(DistributedNotificationCenter, AnotherProcessReceivesOurPost)
{
    auto child = ChildProcess::start(QStringLiteral("DistributedNotificationCenterChild.ObserveOnce"),
                                     QStringLiteral("observe"), QStringLiteral("NotificationStopDorvaneDiskmere"));
    // The child says "listening" only once its observer works. Posting earlier could send the
    // notification before anyone receives it, and the child would wait in vain. The long limit
    // leaves time for a process to start.
    ASSERT_TRUE(waitUntil([&] { return ChildProcess::hasTold(*child, QStringLiteral("listening")); }, 10000))
        << ChildProcess::output(*child).toStdString();
    ASSERT_TRUE(center().post(QStringLiteral("NotificationStopDorvaneDiskmere")));
    ASSERT_TRUE(ChildProcess::finishedCleanly(*child)) << ChildProcess::output(*child).toStdString();
    EXPECT_TRUE(ChildProcess::hasTold(*child, QStringLiteral("received NotificationStopDorvaneDiskmere")));
}

TEST(DistributedNotificationCenter, WeReceiveAnotherProcessPost)
{
    QObject receiver;
    int shares = 0;
    ASSERT_TRUE(center().observe(QStringLiteral("NotificationExternalShare"), &receiver, [&] { ++shares; }));
    // Observing comes first and the warm-up second, so that the observer under test is in place
    // before the child exists; the child posts just once and does not repeat it.
    ASSERT_TRUE(listeningOnTheBus(QStringLiteral("NotificationTestWarmUp")));
    auto child = ChildProcess::start(QStringLiteral("DistributedNotificationCenterChild.PostOnce"),
                                     QStringLiteral("post"), QStringLiteral("NotificationExternalShare"));
    ASSERT_TRUE(ChildProcess::finishedCleanly(*child)) << ChildProcess::output(*child).toStdString();
    // Separates a child that did not post from a post that did not arrive here.
    ASSERT_TRUE(ChildProcess::hasTold(*child, QStringLiteral("posted")));
    EXPECT_TRUE(waitUntil([&] { return shares == 1; }));
}

TEST(DistributedNotificationCenter, WithoutABusPostAndObserveAnswerFalse)
{
    // Run in a child because the bus address comes from the environment: the changed value applies
    // to that process alone, and this one keeps its working bus.
    auto child = ChildProcess::start(QStringLiteral("DistributedNotificationCenterChild.NoBus"),
                                     QStringLiteral("no-bus"), {},
                                     {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus")});
    ASSERT_TRUE(ChildProcess::finishedCleanly(*child)) << ChildProcess::output(*child).toStdString();
    EXPECT_TRUE(ChildProcess::hasTold(*child, QStringLiteral("both refused")));
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("ERROR:distributed notifications: cannot post NotificationCallTransferWindow")));
}

// ---- the child's side (skipped in a normal run) ----

TEST(DistributedNotificationCenterChild, ObserveOnce)
{
    // The role is given by the parent test; without it there is nobody to post the awaited
    // notification, so the test skips itself.
    if (ChildProcess::role() != QStringLiteral("observe"))
        GTEST_SKIP() << "runs only as the child of another test";
    const QString name = ChildProcess::argument();
    // Made first on a worker thread, the center still delivers on the main thread.
    std::thread([] { center(); }).join();
    QObject receiver;
    bool received = false;
    bool onMainThread = false;
    ASSERT_TRUE(center().observe(name, &receiver, [&] {
        received = true;
        onMainThread = Dispatch::isMainThread();
    }));
    // Must come before the "listening" message, which the parent takes as leave to post its single
    // notification.
    ASSERT_TRUE(listeningOnTheBus(QStringLiteral("NotificationChildWarmUp")));
    ChildProcess::tell(QStringLiteral("listening"));
    ASSERT_TRUE(waitUntil([&] { return received; }, 8000));
    ASSERT_TRUE(onMainThread);
    // The name is part of the message, so the parent can check which notification arrived.
    ChildProcess::tell(QStringLiteral("received ") + name);
}

TEST(DistributedNotificationCenterChild, PostOnce)
{
    if (ChildProcess::role() != QStringLiteral("post"))
        GTEST_SKIP() << "runs only as the child of another test";
    // A refused post ends the test here, so the parent does not read "posted" for something that
    // was not sent.
    ASSERT_TRUE(center().post(ChildProcess::argument()));
    ChildProcess::tell(QStringLiteral("posted"));
}

TEST(DistributedNotificationCenterChild, NoBus)
{
    if (ChildProcess::role() != QStringLiteral("no-bus"))
        GTEST_SKIP() << "runs only as the child of another test";
    QObject receiver;
    // EXPECT for both calls, so the post is tried even if the observation was wrongly accepted.
    EXPECT_FALSE(center().observe(QStringLiteral("NotificationCallTransferWindow"), &receiver, [] {}));
    EXPECT_FALSE(center().post(QStringLiteral("NotificationCallTransferWindow")));
    // The message stands for both results, so it is sent only if neither check failed.
    if (!HasFailure())
        ChildProcess::tell(QStringLiteral("both refused"));
}
