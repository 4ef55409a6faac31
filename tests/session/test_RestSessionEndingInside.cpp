// Inside the disk service the process owns the disk service's name itself: a session-ending reply comes
// back to its own quit handler, on the main loop, after the alert.
#include "session/DVNetworking.h"
#include "session/SessionEnding.h"
#include "tests/session/rest_fixture.h"

#include "docserver/SessionStore.h"
#include "platform/Dispatch.h"
#include "platform/RunningApplication.h"

#include <atomic>
#include <gtest/gtest.h>

TEST(RestSessionEndingInside, TheProcessQuitsThroughItsOwnQuitPath)
{
    std::atomic<int> quitCalls{0};
    std::atomic<bool> onMainThread{false};
    QString error;
    ASSERT_TRUE(RunningApplication::claim(DVDiskServiceBusName, [&] {
        onMainThread = Dispatch::isMainThread();
        ++quitCalls;
    }, {}, &error)) << error.toStdString();

    RestTest::LocalServer server;
    server.useForClient();
    const Account lin = server.addAccount(QStringLiteral("lin"), QStringLiteral("secret"));
    const Document library = server.addLibrary(QStringLiteral("userdoc"), QStringLiteral("Lin"), {{lin, 0x540}});
    ASSERT_EQ(RestTest::signInThroughClient(QStringLiteral("lin"), QStringLiteral("secret")), std::nullopt);

    // A failure that does not end the session leaves the process alone.
    std::optional<DVError> failure;
    server.addFault(RestTest::errorFault(QStringLiteral("dir.list"), 404006));
    EXPECT_FALSE(DVNetworking::sharedNetworking().requestDirectoryListWithDocID(library.docid, false, &failure));
    ASSERT_TRUE(TestSupport::waitUntil([] { return TestSupport::logContains(QStringLiteral("NOTE: alert")); }));
    TestSupport::waitUntil([] { return false; }, 300);
    EXPECT_EQ(quitCalls, 0);

    // The listing runs on a worker thread, as the file-system callbacks do.
    server.server().sessions().revoke(DVNetworking::sharedNetworking().tokenID());
    std::atomic<bool> answered{false};
    Dispatch::globalAsync([&] {
        DVNetworking::sharedNetworking().requestDirectoryListWithDocID(library.docid, false, &failure);
        answered = true;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return quitCalls > 0; }, 10000));
    EXPECT_TRUE(answered);
    EXPECT_TRUE(onMainThread);
    TestSupport::waitUntil([] { return false; }, 300);
    EXPECT_EQ(quitCalls, 1);
}
