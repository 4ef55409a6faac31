// The program Dorvane itself: with server settings and a remembered account it mounts the volume, a
// second start hands its link over and ends, the menu opens as a window without a tray and the status
// item registers with a tray, and Quit over the bus and SIGTERM end Dorvane and Diskmere with the
// volume unmounted.
#include "app/AppNotifications.h"
#include "app/RememberedAccount.h"
#include "app/UserDefaults.h"
#include "platform/Paths.h"
#include "platform/RunningApplication.h"
#include "session/AppUpdateList.h"
#include "tests/app/AppFixture.h"

#include <QCoreApplication>
#include <QUrl>
#include <gtest/gtest.h>

#include <csignal>

namespace {

class Program : public ::testing::Test {
protected:
    // The ports are fixed, and SetUp must store the same two numbers: the started process knows
    // the server only from its settings.
    static void SetUpTestSuite() { AppFixture::startServer({}, 9999, 9124); }

    void SetUp() override
    {
        QSettings& defaults = UserDefaults::standardUserDefaults();
        defaults.setValue(UserDefaultKeyServerID, QStringLiteral("127.0.0.1"));
        defaults.setValue(UserDefaultKeyAuthport, QStringLiteral("9999"));
        defaults.setValue(UserDefaultKeyFileport, QStringLiteral("9124"));
        // QSettings may hold changes back for a while. The other process reads the stored file, so
        // they have to be written out now.
        defaults.sync();
        QString error;
        // The last flag turns on automatic sign-in; nobody is there to press the button in the
        // started program.
        ASSERT_TRUE(RememberedAccount::remember(QStringLiteral("alice"), QStringLiteral("alice-password"), true, &error))
            << error.toStdString();
        // Answered before: the quit sets it back.
        ASSERT_TRUE(AppUpdateList::setShownUpdateWindow(true));
    }

    void TearDown() override
    {
        if (dorvane.state() != QProcess::NotRunning) {
            RunningApplication::terminate(DorvaneBusName);
            if (!dorvane.waitForFinished(30000))
                dorvane.kill();
        }
        TestSupport::waitUntil([] { return !RunningApplication::isRunning(DiskmereBusName); }, TestSupport::kHangLimitMs);
        AppFixture::cleanMountPoint();
    }

    static QString program() { return QCoreApplication::applicationDirPath() + QStringLiteral("/Dorvane"); }

    void startDorvane(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        dorvane.setProcessEnvironment(environment);
        dorvane.setProcessChannelMode(QProcess::ForwardedChannels);
        dorvane.start(program(), {});
        ASSERT_TRUE(dorvane.waitForStarted(TestSupport::kHangLimitMs));
        ASSERT_TRUE(TestSupport::waitUntil(AppFixture::volumeMounted, TestSupport::kHangLimitMs)) << "the volume was not mounted";
    }

    // Dorvane has ended with status 0, Diskmere too, and the volume is gone.
    void expectEverythingEnded()
    {
        ASSERT_TRUE(dorvane.waitForFinished(30000));
        EXPECT_EQ(dorvane.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(dorvane.exitCode(), 0);
        EXPECT_TRUE(TestSupport::waitUntil([] { return !RunningApplication::isRunning(DiskmereBusName); }, TestSupport::kHangLimitMs));
        EXPECT_FALSE(AppFixture::volumeMounted());
        EXPECT_FALSE(AppUpdateList::shownUpdateWindow());
    }

    QProcess dorvane;
};

TEST_F(Program, MountsTheVolumeTakesASecondStartsLinkAndQuitsOverTheBus)
{
    RecorderProcess fileManager;
    // Started before Dorvane, so that something is there to receive the request to show the file.
    ASSERT_TRUE(fileManager.start(QStringLiteral("file-manager-recorder")));
    // Taken before the start, so the search for the tray message does not find one from an earlier
    // run.
    const qsizetype from = TestSupport::logLines().size();
    startDorvane();
    EXPECT_TRUE(AppFixture::waitForLog(QStringLiteral("no system tray; the status menu shows as a window"), from, 1000));

    QProcess second;
    second.start(program(), {QStringLiteral("dorvane://Team/a%20b.txt")});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    // The second start must hand over its link and leave the first process running.
    EXPECT_EQ(dorvane.state(), QProcess::Running);
    // The link's %20 has to arrive as a space in the file name, and Team is looked up below the
    // group documents of the mounted volume.
    const QString reveal = QStringLiteral("ShowItems ")
                           + QUrl::fromLocalFile(Paths::mountPath() + QStringLiteral("/GroupDocuments.localized/Team/a b.txt")).toString();
    EXPECT_TRUE(fileManager.waitForLine(reveal, 15000)) << fileManager.lines().join('\n').toStdString();

    ASSERT_TRUE(RunningApplication::terminate(DorvaneBusName));
    expectEverythingEnded();
}

TEST_F(Program, SigtermEndsDorvaneAndDiskmere)
{
    startDorvane();
    // Sent to Dorvane alone; that Diskmere ends as well must be Dorvane's doing.
    ASSERT_EQ(::kill(pid_t(dorvane.processId()), SIGTERM), 0);
    expectEverythingEnded();
}

TEST_F(Program, WithATrayTheStatusItemRegistersWithItsToolTip)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "the tray needs an X display (scripts/test runs the tests under Xvfb)";
    RecorderProcess tray;
    ASSERT_TRUE(tray.start(QStringLiteral("tray-watcher-standin")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Selects Qt's X11 platform for the child only; the test process keeps its own.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const qsizetype from = TestSupport::logLines().size();
    startDorvane(environment);
    EXPECT_TRUE(tray.waitForLine(QStringLiteral("registered Dorvane"))) << tray.lines().join('\n').toStdString();
    // The search is expected to fail, so it takes its full 500 ms, in which the fallback to a
    // window would have been logged.
    EXPECT_FALSE(AppFixture::waitForLog(QStringLiteral("no system tray"), from, 500));
}

TEST_F(Program, ATrayThatAppearsLaterTakesTheStatusItem)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "the tray needs an X display (scripts/test runs the tests under Xvfb)";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const qsizetype from = TestSupport::logLines().size();
    startDorvane(environment);
    ASSERT_TRUE(AppFixture::waitForLog(QStringLiteral("no system tray; the status menu shows as a window"), from, 15000));
    // The desktop's tray starts after the application.
    RecorderProcess tray;
    ASSERT_TRUE(tray.start(QStringLiteral("tray-watcher-standin")));
    EXPECT_TRUE(tray.waitForLine(QStringLiteral("registered Dorvane"), 20000)) << tray.lines().join('\n').toStdString();
    EXPECT_TRUE(AppFixture::waitForLog(QStringLiteral("a system tray appeared"), from, 5000));
    ASSERT_TRUE(RunningApplication::terminate(DorvaneBusName));
    expectEverythingEnded();
}

} // namespace
