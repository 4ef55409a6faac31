// Replies that end the session, with the disk service's bus name owned by a stand-in child process (this
// program started again in stand-in mode). The alert presenter's automatic mode answers the alerts.
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "session/SessionEnding.h"
#include "tests/session/rest_fixture.h"

#include "docserver/SessionStore.h"
#include "platform/Log.h"
#include "platform/RunningApplication.h"

#include <QCoreApplication>
#include <QProcess>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// In stand-in mode the program only owns the disk service's name until someone calls its Quit.
class StandInMode : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariable("DORVANE_TEST_STAND_IN") != QLatin1String("1"))
            return;
        QString error;
        // The quit handler logs its note before it stops the event loop.
        // RevokedTokenEndsTheDiskServiceAfterTheAlert looks for that note to see that the child
        // left through this handler.
        if (!RunningApplication::claim(DVDiskServiceBusName, [] {
                Log::write(QStringLiteral("NOTE: stand-in disk service quits"));
                QCoreApplication::exit(0);
            }, {}, &error)) {
            Log::write(QStringLiteral("ERROR: stand-in cannot claim the name: %1").arg(error));
            // Code 3 keeps a failed claim apart from the 0 of a regular quit, which the tests
            // compare with the child's exit code.
            std::exit(3);
        }
        // The loop keeps the process alive and the name owned until the handler calls exit(0). The
        // std::exit that follows is needed: a plain return would let the child go on to the tests
        // and start children itself.
        QCoreApplication::exec();
        std::exit(0);
    }
};

// A static initializer registers the environment before main runs. gtest takes ownership of the
// object, so nothing here deletes it.
const auto* const standIn = ::testing::AddGlobalTestEnvironment(new StandInMode);

// Counts over the whole log, which can hold alerts of earlier steps. The tests therefore take the
// number first and compare with it later, not with zero.
int alertCount()
{
    int count = 0;
    for (const QString& line : TestSupport::logLines())
        count += line.contains(QStringLiteral("NOTE: alert")) ? 1 : 0;
    return count;
}

DVNetworking& net()
{
    return DVNetworking::sharedNetworking();
}

// Each test starts signed in as lin, with one library on the local server and a child process that
// owns the bus name.
class RestSessionEnding : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.useForClient();
        lin = server.addAccount(QStringLiteral("lin"), QStringLiteral("secret"));
        library = server.addLibrary(QStringLiteral("userdoc"), QStringLiteral("Lin"), {{lin, 0x540}});
        ASSERT_EQ(RestTest::signInThroughClient(QStringLiteral("lin"), QStringLiteral("secret")), std::nullopt);
        // The flag sits in the shared networking object and outlives a test.
        // LibraryListEndsOnceAndThenStaysQuiet leaves it set, which would silence library list
        // failures in a later test.
        net().setBRequestEntryError(false);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DORVANE_TEST_STAND_IN"), QStringLiteral("1"));
        diskService.setProcessEnvironment(environment);
        diskService.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        diskService.start(QCoreApplication::applicationFilePath(), {});
        ASSERT_TRUE(diskService.waitForStarted());
        // waitForStarted tells only that the process runs; the name is claimed later, in the
        // child's SetUp. A reply that ends the session before then would find no owner to quit.
        ASSERT_TRUE(TestSupport::waitUntil([] { return RunningApplication::isRunning(DVDiskServiceBusName); }, 10000));
    }

    // A test whose session goes on leaves its child running. Killing it and waiting frees the name
    // for the next test's child and keeps the QProcess from being destroyed with a live process.
    void TearDown() override
    {
        if (diskService.state() != QProcess::NotRunning) {
            diskService.kill();
            diskService.waitForFinished();
        }
    }

    // False means the child still ran when the time was up, so negative checks pass a short
    // timeout, which they then wait out in full.
    bool diskServiceEnded(int timeoutMs = 10000)
    {
        return TestSupport::waitUntil([this] { return diskService.state() == QProcess::NotRunning; }, timeoutMs);
    }

    bool alertShown(int before) { return TestSupport::waitUntil([before] { return alertCount() > before; }); }

    RestTest::LocalServer server;
    Account lin;
    Document library;
    QProcess diskService;
};

} // namespace

TEST_F(RestSessionEnding, RevokedTokenEndsTheDiskServiceAfterTheAlert)
{
    const int before = alertCount();
    // The token is revoked on the server alone. The client still holds it and sends it, so the
    // refusal comes from a real reply.
    server.server().sessions().revoke(net().tokenID());
    EXPECT_FALSE(net().requestUserInfo());
    ASSERT_TRUE(alertShown(before));
    ASSERT_TRUE(diskServiceEnded());
    EXPECT_EQ(diskService.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(diskService.exitCode(), 0);
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("NOTE: stand-in disk service quits")));
}

TEST_F(RestSessionEnding, OtherFailuresOnlyShowTheAlert)
{
    int before = alertCount();
    server.addFault(RestTest::errorFault(QStringLiteral("user.get"), 404006));
    EXPECT_FALSE(net().requestUserInfo());
    ASSERT_TRUE(alertShown(before));

    // A transport failure is shown too.
    before = alertCount();
    server.addFault(RestTest::dropFault(QStringLiteral("user.get")));
    // This getter depends on user.get as well: with the request dropped it gives a null string and
    // the failure reaches the alert.
    EXPECT_TRUE(net().strAccountName().isNull());
    ASSERT_TRUE(alertShown(before));
    server.clearFaults();

    // That nothing happens can only be shown by waiting, so this spends its full second before the
    // name is checked once more.
    EXPECT_FALSE(diskServiceEnded(1000));
    EXPECT_TRUE(RunningApplication::isRunning(DVDiskServiceBusName));
}

TEST_F(RestSessionEnding, ListingHandsOutTheUnmappedErrorAndEndsTheSession)
{
    const int before = alertCount();
    server.addFault(RestTest::errorFault(QStringLiteral("dir.list"), 404027, QStringLiteral("the server's own text")));
    std::optional<DVError> error;
    // The caller's error must keep the server's code and text as sent, while the same reply also
    // raises the alert and ends the session.
    EXPECT_FALSE(net().requestDirectoryListWithDocID(library.docid, true, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 404027);
    EXPECT_EQ(error->localizedDescription(), QStringLiteral("the server's own text"));
    ASSERT_TRUE(alertShown(before));
    EXPECT_TRUE(diskServiceEnded());
}

TEST_F(RestSessionEnding, LibraryListEndsOnceAndThenStaysQuiet)
{
    const int before = alertCount();
    server.addFault(RestTest::errorFault(QStringLiteral("entrydoc.get"), 401004));
    std::optional<DVError> error;
    EXPECT_FALSE(net().requestEntries(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 401004);
    ASSERT_TRUE(alertShown(before));
    ASSERT_TRUE(diskServiceEnded());
    EXPECT_TRUE(net().bRequestEntryError());

    // Later failures of the same request, with any code, show nothing even while a disk service runs.
    diskService.start(QCoreApplication::applicationFilePath(), {});
    // The second child must own the name before the next failure; otherwise a quit sent by mistake
    // would reach nobody and the test could not notice it.
    ASSERT_TRUE(TestSupport::waitUntil([] { return RunningApplication::isRunning(DVDiskServiceBusName); }, 10000));
    const int after = alertCount();
    server.addFault(RestTest::errorFault(QStringLiteral("entrydoc.get"), 404006));
    EXPECT_FALSE(net().requestEntries(&error));
    EXPECT_EQ(error->code(), 404006);
    // The condition is never true, so this is a plain wait of 500 ms that gives a late alert time
    // to reach the log before the count is compared.
    TestSupport::waitUntil([] { return false; }, 500);
    EXPECT_EQ(alertCount(), after);
    EXPECT_FALSE(diskServiceEnded(500));
}

TEST_F(RestSessionEnding, TheMappedErrorIsWhatTheAlertShows)
{
    const int before = alertCount();
    std::optional<DVError> error;
    server.addFault(RestTest::errorFault(QStringLiteral("dir.list"), 401001, QStringLiteral("raw server text")));
    net().requestDirectoryListWithDocID(library.docid, false, &error);
    ASSERT_TRUE(alertShown(before));
    // The log may hold alerts from before this test, so the last matching line is the one to read.
    const QString alertLine = TestSupport::logLines().filter(QStringLiteral("NOTE: alert")).last();
    // The out parameter holds the unmapped error. Mapping it here with the same function gives the
    // text the alert line has to contain.
    const DVError mapped = ErrorMessage::errorForErrorList(*error);
    EXPECT_TRUE(alertLine.contains(mapped.localizedDescription())) << alertLine.toStdString();
    EXPECT_TRUE(diskServiceEnded());
}
