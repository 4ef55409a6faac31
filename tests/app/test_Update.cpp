// The update as a user meets it, in-process against the local server: the prompt (forced or not, its
// answers, a second prompt), the progress steps, every refused download or archive (shown in the
// server-settings window; no quit, no installer, the install unchanged, nothing left behind), and the
// whole road: the real install tree in the test's home, "立即更新", the quit, the installer swapping the
// tree and starting the new Dorvane.
#include "app/AppDelegate.h"
#include "app/DownloadApp.h"
#include "app/DownloadProgressSteps.h"
#include "app/LoginWindowController.h"
#include "app/ServerSettingWindowController.h"
#include "app/UpdateWindowController.h"
#include "app/updateProgressWindowController.h"
#include "controls/WindowAnimator.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "docserver/UpdateArchive.h"
#include "platform/Paths.h"
#include "platform/RunningApplication.h"
#include "platform/UpdateImage.h"
#include "session/AppUpdateList.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "session/Localization.h"
#include "tests/app/AppFixture.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDir>
#include <QDirIterator>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using Entry = UpdateArchive::Entry;
using Type = UpdateArchive::Entry::Type;

// The last part of this path becomes the archive's name in the download folder, so the later
// checks look for Dorvane-99.0.tar.gz there.
const QString kDownloadPath = QStringLiteral("download/Dorvane-99.0.tar.gz");

// Created on first use and deliberately not deleted, because the server holds a path inside it and
// goes on serving beyond a single test.
TestSupport::ScratchFolder& serverFiles()
{
    static auto* folder = new TestSupport::ScratchFolder;
    return *folder;
}

// One fixed path that the server is told at its start. A test changes what is offered by rewriting
// the file, with no restart.
QString archiveServed() { return serverFiles().filePath(QStringLiteral("served.tar.gz")); }

DocServer& startServer()
{
    DocServer& server = AppFixture::startServer([](DocServerOptions& options) {
        options.latestClientVersion = QStringLiteral("99.0");
        options.updateDownloadPath = kDownloadPath;
        options.updateArchiveFile = archiveServed();
    });
    // These tests do not sign in, so the address and ports the update is to use are put into the
    // session record by hand.
    DVGlobeInformation& record = DVGlobeInformation::defaultGlobeInformation();
    record.setServer(DVGlobeServer(server.host(), QString::number(server.authPort()), QString::number(server.filePort())));
    record.update();
    return server;
}

// The shape of a version check's answer, ready for setDicUpdateVersion. checkReply("optional",
// "98.0") offers 98.0 with the path the server really serves; a test that wants the download to
// fail passes another path.
QVariantMap checkReply(const QString& result, const QString& latest, const QString& path = kDownloadPath)
{
    return {{QStringLiteral("result"), result}, {QStringLiteral("latest"), latest}, {QStringLiteral("downloadurl"), path}};
}

// Needs an existing prompt, so the tests wait for promptShown first. The result is null if the
// window has no button of that name.
QPushButton* button(AppDelegate& delegate, const char* name)
{
    return delegate.updateWindowController()->window()->findChild<QPushButton*>(QLatin1String(name));
}

QString promptMessage(AppDelegate& delegate)
{
    return delegate.updateWindowController()->window()->findChild<QLabel*>(QStringLiteral("txtMessage"))->text();
}

// May be asked before the first prompt, when there is no controller yet; the null check makes it
// usable as a wait condition from the start.
bool promptShown(AppDelegate& delegate)
{
    return delegate.updateWindowController() && delegate.updateWindowController()->window()->isVisible();
}

// Every entry below the folder: its type, size and MD5 (links by their target).
QMap<QString, QString> snapshot(const QString& folder)
{
    // Keyed by relative path and sorted by the map, so two snapshots are equal exactly when names,
    // types, sizes, checksums and link targets all agree.
    QMap<QString, QString> entries;
    // Hidden and System also bring in dot files, pipes and broken links, which a plain listing
    // would pass over. Links to folders are listed but not followed.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(folder).relativeFilePath(info.filePath());
        // Tested before isDir, which looks through a link: a link to a folder would otherwise be
        // recorded as a folder, and a changed target would go unnoticed.
        if (info.isSymLink())
            entries.insert(name, QStringLiteral("link ") + info.symLinkTarget());
        else if (info.isDir())
            entries.insert(name, QStringLiteral("folder"));
        else
            entries.insert(name, QStringLiteral("file %1 %2").arg(info.size()).arg(QString::fromLatin1(
                                     QCryptographicHash::hash(TestSupport::readFile(info.filePath()), QCryptographicHash::Md5).toHex())));
    }
    return entries;
}

// The top level only. A folder that does not exist gives an empty list too, so the emptiness
// checks hold whether a folder was removed or just cleared.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QString downloads() { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); }

// The smallest tree the update should accept: a single top folder with an executable bin/Dorvane
// in it. The order matters, because the case without the program removes the entry at index 2.
QList<Entry> goodTree()
{
    return {Entry{"Dorvane", Type::Folder}, Entry{"Dorvane/bin", Type::Folder},
            Entry{"Dorvane/bin/Dorvane", Type::File, "#!/bin/sh\n", {}, 0755},
            Entry{"Dorvane/share/dorvane/marker.txt", Type::File, "new"}};
}

Fault fault(const char* target, Fault::Kind kind, int httpStatus = 0)
{
    Fault made;
    made.target = QString::fromLatin1(target);
    made.kind = kind;
    made.httpStatus = httpStatus;
    return made;
}

QString text(const char* key) { return Localization::text(LocalizationDefaultTable, QString::fromUtf8(key)); }

// The delegate is new for each test, but the flag for an answered prompt is static and survives
// it. SetUp therefore resets the flag, and TearDown removes faults from the shared server.
class Update : public ::testing::Test {
protected:
    void SetUp() override
    {
        startServer();
        AppUpdateList::setShownUpdateWindow(false);
    }
    void TearDown() override { AppFixture::server().faults().clear(); }

    AppDelegate delegate;
};

} // namespace

TEST_F(Update, TheForcedPromptHasOneButtonAndNeitherEscapeNorCloseEndsIt)
{
    // The offered path does not exist on the server, so pressing the button at the end leads to a
    // failed download and not to a real update.
    DVNetworking::sharedNetworking().setDicUpdateVersion(checkReply("forced", "99.0", "no-such-file/none.tar.gz"));
    delegate.showUpdateDVVersionWindow(false);
    // The prompt may appear after the call has returned, so the window is looked up only once it
    // is visible.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return promptShown(delegate); }));
    QWidget* window = delegate.updateWindowController()->window();
    EXPECT_FALSE(button(delegate, "btnLater")->isVisible());
    EXPECT_TRUE(button(delegate, "btnUpdateNow")->isVisible());
    EXPECT_TRUE(promptMessage(delegate).contains("99.0"));
    EXPECT_FALSE(window->windowTitle().isEmpty());
    EXPECT_TRUE(window->isModal());
    QTest::keyClick(window, Qt::Key_Escape);
    window->close();
    // Lets events queued by the key and the close request run first; the window must still be
    // there afterwards.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    // Neither Escape nor closing counts as an answer. The flag changes only after the button
    // below.
    EXPECT_FALSE(AppUpdateList::shownUpdateWindow());
    // Return is "立即更新": the answer is recorded and the download starts (and fails here: no such file).
    const qsizetype from = TestSupport::logLines().size();
    QTest::keyClick(button(delegate, "btnUpdateNow"), Qt::Key_Return);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !window->isVisible(); }));
    EXPECT_TRUE(AppUpdateList::shownUpdateWindow());
    EXPECT_TRUE(AppFixture::waitForLog("ERROR: the update failed: ", from, 60000));
}

TEST_F(Update, LaterLeadsOnAndASecondPromptShowsTheNewReply)
{
    delegate.addObservers();
    // 98.0 differs from the later 99.1 and 99.2, so each message check proves that the prompt
    // shows the current reply and not an older one.
    DVNetworking::sharedNetworking().setDicUpdateVersion(checkReply("optional", "98.0"));
    delegate.showUpdateDVVersionWindow(false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return promptShown(delegate); }));
    EXPECT_TRUE(button(delegate, "btnLater")->isVisible());
    EXPECT_TRUE(promptMessage(delegate).contains("98.0"));
    button(delegate, "btnLater")->click();
    // Checked without a wait: the click itself takes the prompt away.
    EXPECT_FALSE(promptShown(delegate));
    EXPECT_TRUE(AppUpdateList::shownUpdateWindow());
    // At start-up "以后再说" leads to the sign-in window.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.loginWindowController() && delegate.loginWindowController()->window()->isVisible(); }));

    // Asked again by the server-settings window, with a newer, forced reply: the window shows that one,
    // and "以后再说" of an optional one lets the server-settings window go back to sign-in.
    AppUpdateList::setShownUpdateWindow(false);
    delegate.flipToServerSettingWindow();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.serverSettingWindowController()->window()->isVisible(); }, 10000));
    // The reply is exchanged while the delegate still has its controller from the first prompt, so
    // both the text and the visible buttons have to be filled in again.
    DVNetworking::sharedNetworking().setDicUpdateVersion(checkReply("forced", "99.1"));
    delegate.showUpdateVersionWindow(true);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return promptShown(delegate); }));
    EXPECT_TRUE(promptMessage(delegate).contains("99.1"));
    EXPECT_FALSE(button(delegate, "btnLater")->isVisible());
    // Hidden directly instead of answered. A forced prompt offers only the update, and that answer
    // would start a download.
    delegate.updateWindowController()->window()->hide();

    // Remembered so that the new sign-in window can be told from the first one, which was already
    // shown earlier in this test.
    LoginWindowController* signIn = delegate.loginWindowController();
    DVNetworking::sharedNetworking().setDicUpdateVersion(checkReply("optional", "99.2"));
    delegate.showUpdateVersionWindow(true);
    // Waiting for btnLater as well makes sure the prompt has changed from forced back to optional
    // before the click.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return promptShown(delegate) && button(delegate, "btnLater")->isVisible(); }));
    button(delegate, "btnLater")->click();
    EXPECT_TRUE(AppUpdateList::shownUpdateWindow());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.loginWindowController() != signIn; }, 10000));
    EXPECT_EQ(delegate.animator()->targetWindow(), delegate.loginWindowController()->window());
    EXPECT_FALSE(delegate.hasTerminated());
}

// In the first run 250 of 1000 shows 25; 255 would be 25.5, only half a point more, and stays
// silent; 268 of 1024 is 26.17, more than a point above 25, and is shown. In the second run 5 of
// 1000 is 0.5 and silent, 12 gives 1.2, 21 gives 2.1 and is 0.9 short of a step, and 23 gives 2.3.
// An expected length of 0 gives the busy value once.
TEST(UpdateProgress, StepsOfAtLeastOnePointAndABusyBarForAnUnknownLength)
{
    struct Step {
        qint64 received;
        qint64 expected;
        // No value means that the bar is left as it is.
        std::optional<double> shown;
    };
    const QList<QPair<const char*, QList<Step>>> runs = {
        {"a quarter first", {{250, 1000, 25.0}, {255, 1000, std::nullopt}, {268, 1024, 26.17}, {1000, 1000, 100.0}}},
        {"a first step below a point stays silent", {{5, 1000, std::nullopt}, {12, 1000, 1.2}, {21, 1000, std::nullopt}, {23, 1000, 2.3}}},
        {"unknown length is busy once", {{100, 0, DownloadProgressSteps::busy}, {5000, 0, std::nullopt}}},
        {"more than announced stays at 100", {{1000, 1000, 100.0}, {2000, 1000, std::nullopt}}},
    };
    for (const auto& [what, steps] : runs) {
        SCOPED_TRACE(what);
        // A new object for each run, because it remembers the last value shown and the next step
        // is measured from there.
        DownloadProgressSteps progress;
        for (const Step& step : steps) {
            const std::optional<double> shown = progress.step(step.received, step.expected);
            // Fatal, so that the values are compared only when both sides agree on whether there
            // is one.
            ASSERT_EQ(shown.has_value(), step.shown.has_value()) << step.received << "/" << step.expected;
            if (shown) {
                // The table holds rounded values: 268 of 1024 is 26.171875 percent and is written
                // as 26.17, hence the tolerance.
                EXPECT_NEAR(*shown, *step.shown, 0.01) << step.received << "/" << step.expected;
            }
        }
    }
}

// The name is taken from the last part of the address after percent-decoding, as
// "Dorvane%202.tar.gz" shows. An encoded slash counts as well: "a%2Fb" decodes to "a/b", which is
// a path and not a file name.
TEST(UpdateNames, OnlyAPlainFileNameIsTaken)
{
    const QList<QPair<QString, QString>> cases = {
        {"https://h:1/download/Dorvane-2.0.tar.gz", "Dorvane-2.0.tar.gz"},
        {"https://h:1/Dorvane%202.tar.gz", "Dorvane 2.tar.gz"},
        {"https://h:1/download/", ""},
        {"https://h:1/download/..", ""},
        {"https://h:1/download/.", ""},
        {"https://h:1/download/.hidden", ""},
        {"https://h:1/download/a%2Fb", ""},
    };
    for (const auto& [url, name] : cases)
        EXPECT_EQ(DownloadApp::archiveName(url), name) << url.toStdString();
}

TEST_F(Update, RefusedDownloadsAndArchivesChangeNothing)
{
    DocServer& server = AppFixture::server();
    TestSupport::ScratchFolder scratch;
    // An install tree whose installer would leave a mark if it were ever started.
    const QString install = QDir::homePath() + "/opt/dorvane";
    const QString installerMark = scratch.filePath("installer-started");
    // Both programs are scripts that create the mark file. Whichever of them an update started,
    // the mark would give it away.
    for (const char* program : {"Dorvane", "Replantor"}) {
        QDir().mkpath(install + "/bin");
        TestSupport::writeFile(install + "/bin/" + program, QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(installerMark).toUtf8());
        ::chmod(QFile::encodeName(install + "/bin/" + program).constData(), 0755);
    }
    QDir().mkpath(install + "/share/dorvane");
    TestSupport::writeFile(install + "/share/dorvane/marker.txt", "old");
    // Points the update at this tree instead of a real install. It is an environment variable of
    // the whole process, so it is unset at the end of the test.
    qputenv("DORVANE_INSTALL_DIR", install.toUtf8());
    // Taken once the tree is complete; each case below must leave the install equal to it.
    const QMap<QString, QString> before = snapshot(install);
    // The absolute entry aims into this folder, so the folder has to exist for the emptiness check
    // to mean anything.
    const QString outside = scratch.filePath("outside");
    QDir().mkpath(outside);

    // Returns a function that writes the archive later. All cases share one served file, so each
    // archive must be written just before its own download.
    const auto hostile = [&](const QList<Entry>& extra, bool dropProgram = false) {
        // Captures by value because the function runs in the loop below, long after the parameters
        // of hostile are gone.
        return [=] {
            QList<Entry> entries = goodTree();
            if (dropProgram)
                entries.removeAt(2);
            // The extra entries come after the good ones, so an archive that starts out well must
            // still be refused for its last entry.
            UpdateArchive::write(archiveServed(), entries + extra);
        };
    };
    const auto good = [] { UpdateArchive::write(archiveServed(), goodTree()); };
    const QString unsafe = text("更新文件不完整或含有不安全的内容，未安装。");
    // prepare sets up the archive and the faults. With no path given, the served archive is
    // offered. Where two different refusals could be confused, expected pins the text down.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        QString path = kDownloadPath;
        QString expected{}; // empty: any text
    };
    const QList<Case> cases = {
        {"a 404 page", [&] { good(); server.faults().add(fault("update", Fault::Kind::Error, 404)); }, kDownloadPath,
         Localization::text(LocalizationDefaultTable, QStringLiteral("下载更新失败（HTTP 状态 %@）。"), {"404"})},
        {"a body cut short", [&] { good(); server.faults().add(fault("update", Fault::Kind::ShortBody)); }},
        {"a flipped byte", [&] {
             good();
             QByteArray bytes = TestSupport::readFile(archiveServed());
             // Turns over one bit in the middle of the file. The length stays right, so the damage
             // shows only when the archive itself is read, and the text expected is that of a bad
             // archive.
             bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
             TestSupport::writeFile(archiveServed(), bytes);
         }, kDownloadPath, unsafe},
        {"no HTTPS", [&] {
             // The archive is a good one, so the refusal can only come from the configuration that
             // says https is false.
             good();
             Fault plain = fault("auth1.getconfig", Fault::Kind::Reply);
             plain.reply = QJsonObject{{"https", false}};
             server.faults().add(plain);
         }, kDownloadPath, text("此服务器未启用 HTTPS，无法安全地下载更新。")},
        {"an empty name", good, "download/", text("服务器给出的更新文件名无效。")},
        {"a \"..\" name", good, "download/..", text("服务器给出的更新文件名无效。")},
        {"an absolute entry", hostile({Entry{outside + "/evil", Type::File, "x"}}), kDownloadPath, unsafe},
        {"a \"..\" entry", hostile({Entry{"Dorvane/../../evil", Type::File, "x"}}), kDownloadPath, unsafe},
        {"a link to /etc", hostile({Entry{"Dorvane/etc", Type::Link, {}, "/etc"}}), kDownloadPath, unsafe},
        {"a link climbing out", hostile({Entry{"Dorvane/share/up", Type::Link, {}, "../../../.."}}), kDownloadPath, unsafe},
        {"a file below a link", hostile({Entry{"Dorvane/l", Type::Link, {}, "share"}, Entry{"Dorvane/l/x", Type::File, "x"}}), kDownloadPath, unsafe},
        {"a hard link", hostile({Entry{"Dorvane/hard", Type::HardLink, {}, "Dorvane/bin/Dorvane"}}), kDownloadPath, unsafe},
        {"a FIFO", hostile({Entry{"Dorvane/fifo", Type::Fifo}}), kDownloadPath, unsafe},
        {"two top folders", hostile({Entry{"Other", Type::Folder}}), kDownloadPath, unsafe},
        {"no bin/Dorvane", hostile({}, true), kDownloadPath, unsafe},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        item.prepare();
        // The log keeps the requests of earlier cases, so the check that nothing was fetched
        // compares with the count before this case.
        const qsizetype updateRequests = server.requestLog().entriesFor("update.GET").size();
        DVNetworking::sharedNetworking().setDicUpdateVersion(checkReply("optional", "99.0", item.path));
        const qsizetype from = TestSupport::logLines().size();
        // Passes the answer straight to the delegate, as if the button had been pressed, so no
        // prompt has to be opened for each case.
        delegate.updateVersionWindowAnswered(UpdateWindowController::UpdateNow, false);
        const QString prefix = QStringLiteral("ERROR: the update failed: ");
        ASSERT_TRUE(AppFixture::waitForLog(prefix, from, 60000));
        QString logged;
        // Cuts the message out from behind the prefix. If several lines carried it, the last one
        // would count.
        for (const QString& line : AppFixture::logSince(from)) {
            if (line.contains(prefix))
                logged = line.mid(line.indexOf(prefix) + prefix.size());
        }
        if (!item.expected.isEmpty()) {
            EXPECT_EQ(logged, item.expected);
        }
        // The same text in red in the server-settings window.
        ServerSettingWindowController* settings = delegate.serverSettingWindowController();
        // The window is waited for, since it may appear only after the line was logged. Comparing
        // with the logged text ties both places to the same failure.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return settings->window()->isVisible() && settings->messageIsError() && settings->messageText() == logged; }));
        // Cases without an expected text still have to tell the user something.
        EXPECT_FALSE(settings->messageText().isEmpty());
        // The progress window must go away too; otherwise it would remain beside the error.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !delegate.updateProgressController()->window()->isVisible(); }));
        EXPECT_FALSE(delegate.hasTerminated());
        EXPECT_FALSE(QFileInfo::exists(DownloadApp::installerCopyPath()));
        EXPECT_FALSE(QFileInfo::exists(installerMark));
        EXPECT_EQ(snapshot(install), before);
        // From here on, the places an update writes to are checked one by one: the staging folder,
        // the download folder, and the folder outside that the absolute entry aims at.
        EXPECT_TRUE(entriesOf(UpdateImage::stagingRoot()).isEmpty());
        EXPECT_TRUE(entriesOf(downloads()).isEmpty()) << entriesOf(downloads()).join(' ').toStdString();
        EXPECT_TRUE(entriesOf(outside).isEmpty());
        if (QString(item.what) == "no HTTPS") {
            EXPECT_EQ(server.requestLog().entriesFor("update.GET").size(), updateRequests) << "nothing is fetched";
        }
        // Cleared inside the loop, because the same test goes on to the next case and TearDown
        // runs only once at the end.
        server.faults().clear();
    }

    // A folder of the archive's name in the download folder is never replaced.
    good();
    // A folder with something in it now occupies the very name the download wants. The archive
    // served is good, so only the saving can fail.
    const QString folder = downloads() + "/Dorvane-99.0.tar.gz";
    ASSERT_TRUE(QDir().mkpath(folder + "/kept"));
    DVNetworking::sharedNetworking().setDicUpdateVersion(checkReply("optional", "99.0"));
    const qsizetype from = TestSupport::logLines().size();
    delegate.updateVersionWindowAnswered(UpdateWindowController::UpdateNow, false);
    ASSERT_TRUE(AppFixture::waitForLog("ERROR: the update failed: " + text("无法在下载文件夹中保存更新。"), from, 60000));
    EXPECT_TRUE(QFileInfo(folder + "/kept").isDir());
    // Just the folder itself may be there, so no partly downloaded file is left beside it.
    EXPECT_EQ(entriesOf(downloads()), QStringList{"Dorvane-99.0.tar.gz"});
    EXPECT_EQ(snapshot(install), before);
    EXPECT_FALSE(delegate.hasTerminated());
    // Removed by hand, as the download folder is not a scratch folder and the next test needs this
    // name for a real archive.
    QDir(folder).removeRecursively();
    qunsetenv("DORVANE_INSTALL_DIR");
}

TEST_F(Update, TheWholeRoadFromThePromptToTheNewDorvane)
{
    // The install a user has: the build's own install into a prefix in the home.
    const QString install = QDir::homePath() + "/.local/opt/dorvane";
    QProcess cmake;
    // Runs the build's own install step, so missing install rules are found here too and not only
    // faults in the update.
    cmake.start(QStringLiteral(DORVANE_CMAKE_COMMAND),
                {"--install", QStringLiteral(DORVANE_BUILD_DIR), "--prefix", install, "--component", "Dorvane"});
    ASSERT_TRUE(cmake.waitForFinished(240000));
    ASSERT_EQ(cmake.exitCode(), 0) << cmake.readAllStandardError().toStdString();
    // Every program and resource the programs look up is there, and nothing points into the build.
    for (const char* program : {"Dorvane", "Diskmere", "Replantor"})
        EXPECT_TRUE(QFileInfo(install + "/bin/" + program).isExecutable()) << program;
    // The expected list is read from the build's resource folder, so a resource added later is
    // checked without changing this test.
    const QString built = QCoreApplication::applicationDirPath() + "/../share/dorvane";
    QDirIterator resources(built, QDir::Files, QDirIterator::Subdirectories);
    while (resources.hasNext()) {
        const QString name = QDir(built).relativeFilePath(resources.next());
        EXPECT_TRUE(QFileInfo::exists(install + "/share/dorvane/" + name)) << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(install + "/share/applications/dorvane.desktop"));
    EXPECT_TRUE(QFileInfo::exists(install + "/share/icons/hicolor/scalable/apps/dorvane.svg"));
    // Names are relative to bin, so the library is reached by going up first:
    // bin/../lib/dorvane/libdorvane_app.so.
    for (const QString& binary : QDir(install + "/bin").entryList(QDir::Files) + QStringList{"../lib/dorvane/libdorvane_app.so"}) {
        QProcess ldd;
        ldd.start("ldd", {install + "/bin/" + binary});
        ASSERT_TRUE(ldd.waitForFinished(60000));
        const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
        // ldd prints "not found" for a library it cannot resolve. A path into the build folder
        // would resolve here but break as soon as the build is gone.
        EXPECT_FALSE(libraries.contains("not found")) << binary.toStdString() << libraries.toStdString();
        EXPECT_FALSE(libraries.contains(QStringLiteral(DORVANE_BUILD_DIR))) << binary.toStdString() << libraries.toStdString();
    }
    qputenv("DORVANE_INSTALL_DIR", install.toUtf8());

    // The server offers the build tree packed with a marker.
    const QString bin = QCoreApplication::applicationDirPath();
    TestSupport::ScratchFolder scratch;
    // The packed programs are the same as the installed ones, so this extra file is what tells the
    // new tree from the old.
    TestSupport::writeFile(scratch.filePath("marker.txt"), "the new version");
    // Each pair gives a source and its place below the top folder. That folder is called
    // Dorvane-99.0 here, unlike the install folder, so its contents have to end up under the name
    // dorvane.
    ASSERT_TRUE(UpdateArchive::pack(archiveServed(), "Dorvane-99.0",
                                    {{bin + "/Dorvane", "bin/Dorvane"}, {bin + "/Diskmere", "bin/Diskmere"}, {bin + "/Replantor", "bin/Replantor"},
                                     {built, "share/dorvane"}, {scratch.filePath("marker.txt"), "share/dorvane/update-marker.txt"}}));

    // This process takes the name of a running Dorvane, which is what the installer waits on
    // before it touches the tree.
    AppFixture::claimDorvaneName();
    // A real answer from the server and not one from checkReply, so the offered version and path
    // pass through the version check as well.
    const auto reply = DVNetworking::sharedNetworking().requestCheckClientVersion(nullptr);
    ASSERT_TRUE(reply.has_value());
    DVNetworking::sharedNetworking().setDicUpdateVersion(*reply);
    delegate.showUpdateDVVersionWindow(false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return promptShown(delegate); }));
    button(delegate, "btnUpdateNow")->click();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return delegate.updateProgressController() && delegate.updateProgressController()->window()->isVisible(); }));
    // The delegate only marks that it has terminated. The test process itself goes on and can
    // watch the installer.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.hasTerminated(); }, 120000)) << "the quit is asked";
    const QString archive = downloads() + "/Dorvane-99.0.tar.gz";
    EXPECT_TRUE(QFileInfo::exists(archive));
    EXPECT_TRUE(QFileInfo::exists(DownloadApp::installerCopyPath()));

    // The installer waits for the name; once it goes, the tree is swapped and the new Dorvane takes it.
    TestSupport::waitUntil([] { return false; }, 2500);
    // After 2.5 seconds with the name still held, the old tree must be untouched.
    EXPECT_FALSE(QFileInfo::exists(install + "/share/dorvane/update-marker.txt"));
    // Stands for the end of the old process. The test keeps running, so it has to give up the name
    // itself, or the installer would go on waiting.
    ASSERT_TRUE(QDBusConnection::sessionBus().unregisterService("com.valcrest.dorvane"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QFileInfo::exists(install + "/share/dorvane/update-marker.txt"); }, 120000));
    // The marker shows that the tree was swapped; the name on the bus shows that the new program
    // was also started and has taken over.
    ASSERT_TRUE(TestSupport::waitUntil([] { return RunningApplication::isRunning("com.valcrest.dorvane"); }, 120000));
    // Staging folder and archive are waited for, since they may be cleared after the new program
    // has started.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return entriesOf(UpdateImage::stagingRoot()).isEmpty() && !QFileInfo::exists(archive); }, 60000));
    // The new program was not started by this test and would keep running and hold the name, so it
    // is ended by name and its departure awaited.
    EXPECT_TRUE(RunningApplication::terminate("com.valcrest.dorvane"));
    EXPECT_TRUE(TestSupport::waitUntil([] { return !RunningApplication::isRunning("com.valcrest.dorvane"); }, 60000));
    // Looks at the folder above the install, where a saved copy of the old tree or a half-moved
    // new one would show.
    EXPECT_EQ(entriesOf(QFileInfo(install).path()), QStringList{"dorvane"}) << "nothing is left beside the install";
    qunsetenv("DORVANE_INSTALL_DIR");
}
