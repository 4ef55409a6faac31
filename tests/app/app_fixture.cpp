/*
 * Runs the document server inside the test process and drives the client's session, volume and
 * alerts against it. The server, its folder and alice's id are shared by the whole program and set
 * by the first startServer() call, so server(), aliceUserID() and signInAlice() must come after
 * it. A volume test then signs in, calls startVolume() and ends with stopVolume(). Waiting is done
 * by polling a condition up to a time limit, and the bool or AssertionResult helpers report a
 * timeout to the caller.
 */
#include "tests/app/AppFixture.h"

#include "app/AppDelegate.h"
#include "app/AppNotifications.h"
#include "docserver/Account.h"
#include "docserver/AccountStore.h"
#include "docserver/DocumentStore.h"
#include "docserver/LibraryMembers.h"
#include "docserver/ObjectStorage.h"
#include "platform/MountTable.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/RunningApplication.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

// Both pointers stay null until the first startServer() and are not deleted here, so the server
// and its data folder last as long as the test program.
TestSupport::ScratchFolder* serverFolder = nullptr;
DocServer* runningServer = nullptr;
QString aliceID;

} // namespace

// Only the first call's arguments count: after a default call, one with aliceUserType 0 still
// answers the server where alice has type 1.
DocServer& AppFixture::startServer(const std::function<void(DocServerOptions&)>& adjust, int authPort, int filePort,
                                   int aliceUserType)
{
    if (runningServer)
        return *runningServer;
    serverFolder = new TestSupport::ScratchFolder;
    DocServerOptions options;
    options.dataFolder = serverFolder->filePath(QStringLiteral("data"));
    options.authPort = authPort;
    options.filePort = filePort;
    // Runs after the folder and ports are set, so it can override any of them, and before the
    // server is built from the options.
    if (adjust)
        adjust(options);
    runningServer = new DocServer(options);
    QString error;
    // ASSERT_ cannot be used in a function that returns a value, so the failure is recorded and
    // the function goes on.
    if (!runningServer->start(&error))
        ADD_FAILURE() << "the local server does not start: " << error.toStdString();

    Account wanted;
    wanted.account = QStringLiteral("alice");
    wanted.name = QStringLiteral("Alice");
    wanted.quota = 1 << 30;
    wanted.usertype = aliceUserType;
    const Account alice = runningServer->accounts().ensureAccount(wanted);
    // The id is taken from the account the store returns, not from wanted, which has none set.
    aliceID = alice.userid;
    runningServer->accounts().setPassword(alice.userid, "alice-password");
    const Document team = runningServer->documents().createLibrary(QStringLiteral("groupdoc"), QStringLiteral("Team"), alice.userid);
    runningServer->members().setMember(team.docid, alice.userid, 0x540);
    const QByteArray content("the first line of a b\n");
    // The content is stored first because the file entry needs the object's name and its size,
    // here 22 bytes.
    const QString object = runningServer->objects().putData(content);
    // The time is passed in microseconds: the clock's milliseconds times 1000.
    runningServer->documents().createFile(team.docid, QStringLiteral("a b.txt"), object, content.size(),
                                          QDateTime::currentMSecsSinceEpoch() * 1000, alice.userid);

    // Children inherit these, so every process trusts the server and encrypts with its key.
    qputenv("DORVANE_CA_FILE", runningServer->caFilePath().toUtf8());
    qputenv("DORVANE_PUBLIC_KEY_FILE", runningServer->publicKeyPath().toUtf8());
    return *runningServer;
}

DocServer& AppFixture::server()
{
    return *runningServer;
}

QString AppFixture::aliceUserID()
{
    return aliceID;
}

void AppFixture::claimDorvaneName()
{
    // A static local is initialised once, so the name is claimed on the first call and later calls
    // only check the stored result again.
    static const bool claimed = RunningApplication::claim(QStringLiteral("com.valcrest.dorvane"), [] {});
    EXPECT_TRUE(claimed);
}

bool AppFixture::signInAlice(QString* failure)
{
    DVGlobeInformation& record = DVGlobeInformation::defaultGlobeInformation();
    // The ports are asked from the running server, since the options may have held 0 and the real
    // numbers are known only after the start.
    record.setServer(DVGlobeServer(runningServer->host(), QString::number(runningServer->authPort()),
                                   QString::number(runningServer->filePort())));
    record.update();
    std::optional<DVError> error;
    // The error is read right after this call, so the code counts on the completion having run by
    // then.
    DVNetworking::sharedNetworking().loginWithAccountName(QStringLiteral("alice"), QStringLiteral("alice-password"),
                                                          [&](const std::optional<DVError>& e) { error = e; });
    if (error && failure)
        *failure = error->debugDescription();
    // Success needs both no error and a record that says signed in; without an error, failure is
    // left untouched.
    return !error && record.isLogin();
}

QStringList AppFixture::logSince(qsizetype from)
{
    // With from = 12 and 15 lines logged, this gives the last 3. Take the count before the action
    // under test.
    return TestSupport::logLines().mid(from);
}

bool AppFixture::waitForLog(const QString& text, qsizetype from, int timeoutMs)
{
    return TestSupport::waitUntil(
        [&] {
            const QStringList lines = logSince(from);
            return std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(text); });
        },
        timeoutMs);
}

QString AppFixture::deadPort()
{
    // Listening on port 0 makes the system pick a free port. After close() nothing reserves it, so
    // use it soon.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString port = QString::number(probe.serverPort());
    probe.close();
    return port;
}

bool AppFixture::volumeMounted()
{
    return MountTable::typesMountedAt(MountTable::canonicalMountPath(Paths::mountPath())).contains(QStringLiteral("fuse.dorvane"));
}

::testing::AssertionResult AppFixture::startVolume(AppDelegate& delegate)
{
    // The delegate is not called directly; it has to exist and be listening before this is posted.
    NotificationCenter::defaultCenter().postNotificationName(NotificationLoginSuccess);
    // The terms gate and the account's menu items ask the server off the main thread.
    if (!TestSupport::waitUntil([&] { return delegate.serviceRunning(); }, 20000))
        return ::testing::AssertionFailure() << "Diskmere did not start";
    if (!TestSupport::waitUntil(volumeMounted, TestSupport::kHangLimitMs))
        return ::testing::AssertionFailure() << "the volume was not mounted";
    if (!TestSupport::waitUntil([&] { return !delegate.accountItemsPending(); }, 20000))
        return ::testing::AssertionFailure() << "the account's menu items did not come";
    return ::testing::AssertionSuccess();
}

void AppFixture::stopVolume(AppDelegate& delegate)
{
    if (!delegate.serviceRunning())
        return;
    RunningApplication::terminate(DiskmereBusName);
    TestSupport::waitUntil([&] { return !delegate.serviceRunning(); }, TestSupport::kHangLimitMs);
}

void AppFixture::cleanMountPoint()
{
    // Any file system type at the mount point counts here, while volumeMounted() accepts only
    // fuse.dorvane.
    if (!MountTable::typesMountedAt(MountTable::canonicalMountPath(Paths::mountPath())).isEmpty())
        MountTable::fusermountUnmount(Paths::mountPath(), true);
}

// The presenter is installed as a plain pointer to this object, so it must live until the last
// alert; the destructor takes it out again.
ButtonAnswers::ButtonAnswers()
{
    AlertPresenter::setAutomaticMode(false);
    AlertPresenter::install(this);
}

ButtonAnswers::~ButtonAnswers()
{
    AlertPresenter::install(nullptr);
    AlertPresenter::setAutomaticMode(std::nullopt);
}

void ButtonAnswers::present(const Alert& alert, Alert::Completion done)
{
    texts << alert.messageText();
    AlertResponse response;
    // Each alert uses up at most one title. With pressed {"Cancel", "OK"} and an alert that has
    // only "OK", "OK" is pressed and removed, and "Cancel" waits for a later alert.
    for (qsizetype i = 0; i < pressed.size(); ++i) {
        const int index = int(alert.buttonTitles().indexOf(pressed.at(i)));
        if (index >= 0) {
            response.buttonIndex = index;
            pressed.removeAt(i);
            break;
        }
    }
    done(response);
}

::testing::AssertionResult RecorderProcess::start(const QString& program, const QStringList& arguments)
{
    // Connected before the start so that no early output is missed.
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    process_.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + program, arguments);
    if (!process_.waitForStarted(TestSupport::kHangLimitMs))
        return ::testing::AssertionFailure() << program.toStdString() << " does not start";
    if (!waitForLine(QStringLiteral("ready"), TestSupport::kHangLimitMs))
        return ::testing::AssertionFailure() << program.toStdString() << " is not ready";
    return ::testing::AssertionSuccess();
}

RecorderProcess::~RecorderProcess()
{
    // The child is ended while lines_ still exists: members are destroyed in reverse order, so
    // lines_ goes before process_, whose signal appends to it.
    process_.kill();
    process_.waitForFinished(5000);
}

bool RecorderProcess::waitForLine(const QString& text, int timeoutMs)
{
    // Searches everything recorded since the start, so a matching earlier line ends the wait at
    // once.
    return TestSupport::waitUntil([&] { return !lines_.filter(text).isEmpty(); }, timeoutMs);
}

void RecorderProcess::readLines()
{
    // An incomplete line stays in the process's buffer until its newline arrives.
    while (process_.canReadLine())
        lines_ << QString::fromUtf8(process_.readLine()).trimmed();
}
