/*
 * Runs the Diskmere program as a child process against a document server that lives in the test
 * process. The suite's set-up starts that server, gives it an account and a library, and signs in
 * from this process. A test then starts its own child and looks at the mounted volume from
 * outside, through the mount table and plain directory calls. The server and its contents outlive
 * a test; the child and its mount are cleared away after it.
 */
#include "tests/Diskmere/ServiceFixture.h"

#include "docserver/Account.h"
#include "docserver/AccountStore.h"
#include "docserver/DocumentStore.h"
#include "docserver/LibraryMembers.h"
#include "platform/MountTable.h"
#include "platform/Paths.h"
#include "platform/RunningApplication.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

// Both are made by the first suite to be set up and kept until the process ends, so later suites
// meet the same accounts and documents.
TestSupport::ScratchFolder* serverFolder = nullptr;
DocServer* server = nullptr;

} // namespace

void ServiceTest::SetUpTestSuite()
{
    // Derived fixtures call this from their own set-up, so it can run several times in one
    // process.
    if (server)
        return;
    serverFolder = new TestSupport::ScratchFolder;
    DocServerOptions options;
    options.dataFolder = serverFolder->filePath(QStringLiteral("data"));
    server = new DocServer(options);
    QString error;
    ASSERT_TRUE(server->start(&error)) << error.toStdString();

    Account wanted;
    wanted.account = QStringLiteral("alice");
    wanted.name = QStringLiteral("Alice");
    // 2^30 = 1073741824 still fits a 32-bit int; from 1 << 31 on, the left operand would have to
    // be 64 bits wide.
    wanted.quota = 1 << 30;
    const Account alice = server->accounts().ensureAccount(wanted);
    server->accounts().setPassword(alice.userid, "alice-password");
    const Document team = server->documents().createLibrary(QStringLiteral("groupdoc"), QStringLiteral("Team"), alice.userid);
    server->members().setMember(team.docid, alice.userid, 0x540);

    // The child inherits these, so both processes trust the server and encrypt with its key.
    qputenv("DORVANE_CA_FILE", server->caFilePath().toUtf8());
    qputenv("DORVANE_PUBLIC_KEY_FILE", server->publicKeyPath().toUtf8());

    // Stand in for Dorvane: its bus name and its sign-in.
    ASSERT_TRUE(RunningApplication::claim(QStringLiteral("com.valcrest.dorvane"), [] {}));
    DVGlobeInformation& record = DVGlobeInformation::defaultGlobeInformation();
    // The host and ports come from the started server and must be in place before the sign-in,
    // which is given only a name and a password.
    record.setServer(DVGlobeServer(server->host(), QString::number(server->authPort()), QString::number(server->filePort())));
    record.update();
    // Starts as a failure, so a callback that has not run by the check below fails with this text;
    // only a callback without an error empties it.
    std::optional<QString> failure = QStringLiteral("not called");
    DVNetworking::sharedNetworking().loginWithAccountName(QStringLiteral("alice"), QStringLiteral("alice-password"),
                                                          [&](const std::optional<DVError>& e) {
                                                              failure = e ? std::optional<QString>(e->debugDescription())
                                                                          : std::nullopt;
                                                          });
    ASSERT_FALSE(failure.has_value()) << failure->toStdString();
    ASSERT_TRUE(record.isLogin());
}

void ServiceTest::SetUp()
{
    // A derived class that hides SetUpTestSuite() without calling this one fails here, before
    // docServer() dereferences null.
    ASSERT_NE(server, nullptr);
}

void ServiceTest::TearDown()
{
    if (diskmere && diskmere->state() != QProcess::NotRunning) {
        RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere"));
        if (!diskmere->waitForFinished(TestSupport::kHangLimitMs))
            diskmere->kill();
        diskmere->waitForFinished(5000);
    }
    // A killed child can leave its mount behind, which would be in the way of the next test's
    // volume.
    if (somethingMounted())
        MountTable::fusermountUnmount(mountPoint(), true);
}

DocServer& ServiceTest::docServer()
{
    return *server;
}

QString ServiceTest::mountPoint()
{
    return Paths::mountPath();
}

void ServiceTest::startDiskmere()
{
    // Replacing an earlier QProcess kills its child if that still runs, so a test that restarts
    // the program should wait for its exit first.
    diskmere = std::make_unique<QProcess>();
    diskmere->setProcessChannelMode(QProcess::ForwardedChannels);
    diskmere->start(QCoreApplication::applicationDirPath() + QStringLiteral("/Diskmere"),
                    {QString::number(QCoreApplication::applicationPid())});
    ASSERT_TRUE(diskmere->waitForStarted(TestSupport::kHangLimitMs));
}

void ServiceTest::startDiskmere(const QProcessEnvironment& environment)
{
    diskmere = std::make_unique<QProcess>();
    // This replaces the inherited environment as a whole, so the caller's must itself carry the
    // two DORVANE_ variables from the set-up.
    diskmere->setProcessEnvironment(environment);
    // Forwards standard output only; standard error stays readable for errorOutput(), which gets
    // nothing after the other overload.
    diskmere->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    diskmere->start(QCoreApplication::applicationDirPath() + QStringLiteral("/Diskmere"),
                    {QString::number(QCoreApplication::applicationPid())});
    ASSERT_TRUE(diskmere->waitForStarted(TestSupport::kHangLimitMs));
}

bool ServiceTest::somethingMounted()
{
    return !MountTable::typesMountedAt(MountTable::canonicalMountPath(mountPoint())).isEmpty();
}

bool ServiceTest::volumeAnswers()
{
    if (!MountTable::typesMountedAt(MountTable::canonicalMountPath(mountPoint())).contains(QStringLiteral("fuse.dorvane")))
        return false;
    // One call that names what the path leads to now: a live FUSE volume answers with its type, a dead
    // one with ENOTCONN, and a volume detached since the mount table was read with the disk's type.
    struct statfs fs = {};
    // Typed like the field, whose width and sign differ between platforms; the value is below
    // 0x80000000, so it fits a signed 32-bit field too.
    constexpr decltype(fs.f_type) kFuseSuperMagic = 0x65735546;
    return ::statfs(QFile::encodeName(mountPoint()).constData(), &fs) == 0 && fs.f_type == kFuseSuperMagic;
}

QStringList ServiceTest::namesInVolume(const QString& relative)
{
    // A folder that can't be opened gives an empty list, just as an empty one does. Hidden names
    // such as ".~lock.Memo.odt#" are included.
    QStringList names;
    const QString folder = relative.isEmpty() ? mountPoint() : mountPoint() + QLatin1Char('/') + relative;
    if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (name != QLatin1String(".") && name != QLatin1String(".."))
                names << name;
        }
        ::closedir(dir);
    }
    // readdir() promises no order; sorting lets tests compare whole lists.
    names.sort();
    return names;
}

::testing::AssertionResult ServiceTest::startShowing(const QString& relative)
{
    startDiskmere();
    if (!TestSupport::waitUntil([] { return volumeAnswers(); }, TestSupport::kHangLimitMs))
        return ::testing::AssertionFailure() << "the volume was not mounted";
    QString folder;
    // For "GroupDocuments.localized/Team" this lists the root, then "GroupDocuments.localized";
    // Team itself is seen in its parent but not listed. An empty path only waits for the mount.
    for (const QString& level : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!namesInVolume(folder).contains(level))
            return ::testing::AssertionFailure() << "\"" << folder.toStdString() << "\" does not show " << level.toStdString();
        folder = folder.isEmpty() ? level : folder + QLatin1Char('/') + level;
    }
    return ::testing::AssertionSuccess();
}

QString ServiceTest::errorOutput() const
{
    // Reading empties the buffer, so a second call returns only what came since.
    return diskmere ? QString::fromLocal8Bit(diskmere->readAllStandardError()) : QString();
}

int ServiceTest::waitForExit(int timeoutMs)
{
    const bool ended = TestSupport::waitUntil([&] { return diskmere->state() == QProcess::NotRunning; }, timeoutMs);
    // -1 means still running or crashed; a normal exit code on Linux is 0 to 255, so the two can't
    // be confused.
    if (!ended)
        return -1;
    return diskmere->exitStatus() == QProcess::NormalExit ? diskmere->exitCode() : -1;
}
