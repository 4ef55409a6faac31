// The real Diskmere against the local server: it mounts the volume under the test's HOME, the root shows
// the category folders of the account's libraries, and every quit leaves no mount behind.
#include "tests/Diskmere/ServiceFixture.h"

#include "platform/DistributedNotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RunningApplication.h"

#include <QDir>

#include <QFile>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::logContains;
using TestSupport::waitUntil;

namespace {
constexpr int kMountWaitMs = 20000;
}

TEST_F(ServiceTest, MountsAndShowsTheCategoryFoldersThenQuitsByDBus)
{
    startDiskmere();
    ASSERT_TRUE(waitUntil([] { return volumeAnswers(); }, kMountWaitMs));
    EXPECT_TRUE(waitUntil([] { return logContains(QStringLiteral("WillMount")); }));

    const QStringList names = namesInVolume();
    EXPECT_TRUE(names.contains(QStringLiteral("GroupDocuments.localized"))) << names.join(u',').toStdString();
    EXPECT_TRUE(logContains(QStringLiteral("list Root:/")));
    EXPECT_TRUE(namesInVolume(QStringLiteral("GroupDocuments.localized")).contains(QStringLiteral("Team")));

    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(mountPoint() + QStringLiteral("/GroupDocuments.localized")).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::getuid());
    // A folder that is not there is no entry.
    EXPECT_NE(::stat(QFile::encodeName(mountPoint() + QStringLiteral("/NoSuchFolder")).constData(), &st), 0);
    EXPECT_EQ(errno, ENOENT);

    // The mount is announced on the service's main thread, which a loaded machine may reach after the
    // volume already answers.
    EXPECT_TRUE(waitUntil([] { return logContains(QStringLiteral("NOTE: the volume is mounted at")); }, 60000));

    ASSERT_TRUE(RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere")));
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_FALSE(somethingMounted());
    EXPECT_TRUE(logContains(QStringLiteral("WillUnmount")));
    EXPECT_FALSE(QFile::exists(QDir(Paths::runtimeDirectory()).filePath(QStringLiteral("search_socket"))));
}

// Every way to ask for the end takes the same path: the volume is detached before the process ends.
TEST_F(ServiceTest, SignalAndStopNotificationUnmountToo)
{
    const struct {
        const char* name;
        std::function<void(QProcess&)> ask;
    } ways[] = {
        {"SIGTERM", [](QProcess& p) { ::kill(pid_t(p.processId()), SIGTERM); }},
        {"SIGINT", [](QProcess& p) { ::kill(pid_t(p.processId()), SIGINT); }},
        {"stop notification",
         [](QProcess&) { DistributedNotificationCenter::defaultCenter().post(QStringLiteral("NotificationStopDorvaneDiskmere")); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        startDiskmere();
        ASSERT_TRUE(waitUntil([] { return volumeAnswers(); }, kMountWaitMs));
        way.ask(*diskmere);
        EXPECT_EQ(waitForExit(), 0);
        EXPECT_FALSE(somethingMounted());
    }
}

TEST_F(ServiceTest, SecondInstanceLeavesTheFirstAlone)
{
    startDiskmere();
    ASSERT_TRUE(waitUntil([] { return volumeAnswers(); }, kMountWaitMs));
    std::unique_ptr<QProcess> first = std::move(diskmere);
    startDiskmere();
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_TRUE(volumeAnswers());
    diskmere = std::move(first);
}

// A folder of the volume held open by a program does not keep the volume (or the service) alive.
TEST_F(ServiceTest, QuitDetachesWhileAFolderIsHeldOpen)
{
    startDiskmere();
    ASSERT_TRUE(waitUntil([] { return volumeAnswers(); }, kMountWaitMs));
    const int held = ::open(QFile::encodeName(mountPoint() + QStringLiteral("/GroupDocuments.localized")).constData(),
                            O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere")));
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_FALSE(somethingMounted());
    ::close(held);
}
