// Opening, revealing and clearing the listed rows: a table of log paths (a volume path, a direct upload's
// local path, a missing one with its alert, a desktop entry that is revealed only), seen by an owner of
// org.freedesktop.FileManager1 on the test's private bus and by the handler the desktop's opener hands
// files to; deleting one record and all of them.
#include "tests/service_windows/TransferWindowFixture.h"

#include "platform/Paths.h"
#include "session/Localization.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QUrl>

using namespace TestSupport;

namespace {

// Owns the file manager's name on a connection of its own and keeps the paths it is asked to show.
class FileManagerOwner : public QDBusVirtualObject {
public:
    FileManagerOwner() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager-owner")))
    {
        EXPECT_TRUE(bus_.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), this));
        EXPECT_TRUE(bus_.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }
    ~FileManagerOwner() override
    {
        bus_.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus_.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("file-manager-owner"));
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("ShowItems")) {
            for (const QString& uri : message.arguments().value(0).toStringList())
                shown << QUrl(uri).toLocalFile();
        }
        connection.send(message.createReply());
        return true;
    }
    QStringList shown;

private:
    QDBusConnection bus_;
};

// Takes what the desktop's opener is handed, in place of the user's applications.
class OpenerStandIn : public QObject {
    Q_OBJECT
public:
    OpenerStandIn() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenerStandIn() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toLocalFile(); }
};

class TransferOpenTest : public ChineseTransferWindowTest {
protected:
    // A file at the path (made with its folders), standing in for what the volume shows there.
    static QString fileAt(const QString& path, const QByteArray& bytes = "text")
    {
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    static QString volume(const QString& displayPath) { return Paths::mountPath() + displayPath; }
};

TEST_F(TransferOpenTest, OpenAndRevealByLogPath)
{
    FileManagerOwner fileManager;
    OpenerStandIn opener;
    const QString team = QStringLiteral("/GroupDocuments.localized/Team/");
    fileAt(volume(team + QStringLiteral("report.txt")));
    fileAt(volume(team + QStringLiteral("launcher.desktop")), "[Desktop Entry]\nType=Application\nExec=sh -c true\n");
    const QString local = fileAt(localFiles.path() + QStringLiteral("/local.txt"));

    struct OpenCase {
        const char* name;
        QString logPath;
        bool failed;      // listed in the failed tab (open), else the synchronized one (open and reveal)
        QString opened;   // what the opener is handed; empty: nothing
        QString revealed; // what the file manager is asked to show; empty: nothing
        bool alert;
    };
    const QList<OpenCase> cases{
        {"a volume path", team + QStringLiteral("report.txt"), false, volume(team + QStringLiteral("report.txt")), {}, false},
        {"a local path of a direct upload", local, true, local, {}, false},
        {"a missing path", team + QStringLiteral("gone.txt"), false, {}, {}, true},
        {"a desktop entry", team + QStringLiteral("launcher.desktop"), true, {}, volume(team + QStringLiteral("launcher.desktop")), false},
    };
    int n = 0;
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        opener.opened.clear();
        fileManager.shown.clear();
        logRow(c.logPath, QStringLiteral("2027/01/01 10:00:%1").arg(n++, 2, 10, QLatin1Char('0')),
               c.failed ? QStringLiteral("失败") : QString());
        DVTaskManagerWC* wc = openWindow();
        ASSERT_TRUE(wc);
        const int alertsBefore = int(logLines().filter(QStringLiteral("当前路径不存在")).size());
        c.failed ? wc->showFailedView() : wc->showSynchronizedView();
        c.failed ? wc->selectFailed(0) : wc->openDoc(0);
        const bool expectSomething = !c.opened.isEmpty() || !c.revealed.isEmpty() || c.alert;
        if (expectSomething) {
            TestSupport::waitUntil([&] {
                return !opener.opened.isEmpty() || !fileManager.shown.isEmpty()
                       || logLines().filter(QStringLiteral("当前路径不存在")).size() > alertsBefore;
            }, 10000);
        }
        TestSupport::waitUntil([] { return false; }, 200);
        EXPECT_EQ(opener.opened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened});
        EXPECT_EQ(fileManager.shown, c.revealed.isEmpty() ? QStringList() : QStringList{c.revealed});
        EXPECT_EQ(logLines().filter(QStringLiteral("当前路径不存在")).size() > alertsBefore, c.alert);
        // Each log row only once: cleared before the next case.
        c.failed ? wc->deleteFailed(0) : wc->deleteRecord(0);
        wc->close();
    }

    // Reveal: a synchronized row shows its folder, an unsynchronized file shows itself.
    logRow(team + QStringLiteral("report.txt"), QStringLiteral("2027/01/02 10:00:00"));
    waitingFile(QStringLiteral("stuck.txt"), "s", 5);
    fileAt(volume(team + QStringLiteral("stuck.txt")));
    DVTaskManagerWC* wc = openWindow();
    ASSERT_TRUE(wc);
    fileManager.shown.clear();
    wc->showSynchronizedView();
    wc->openFile(0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !fileManager.shown.isEmpty(); }, 10000));
    EXPECT_EQ(fileManager.shown, QStringList{volume(team.chopped(1))});
    fileManager.shown.clear();
    wc->showUnsynchronizedView();
    wc->selectFailedDoc(0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !fileManager.shown.isEmpty(); }, 10000));
    EXPECT_EQ(fileManager.shown, QStringList{volume(team + QStringLiteral("stuck.txt"))});
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(TransferOpenTest, DeleteOneRecordAndAll)
{
    for (int i = 0; i < 3; ++i) {
        logRow(QStringLiteral("/GroupDocuments.localized/Team/ok%1.txt").arg(i), QStringLiteral("2027/01/01 10:00:0%1").arg(i));
        logRow(QStringLiteral("/GroupDocuments.localized/Team/bad%1.txt").arg(i), QStringLiteral("2027/01/01 10:00:0%1").arg(i),
               QStringLiteral("失败"));
    }
    DVTaskManagerWC* wc = openWindow();
    ASSERT_TRUE(wc);
    ASSERT_EQ(wc->currentView(), wc->syncchronizedView());
    wc->deleteRecord(1); // ok1 (newest first: ok2, ok1, ok0)
    EXPECT_EQ(namesOf(wc, wc->synchronizedTableView()), (QStringList{QStringLiteral("ok2.txt"), QStringLiteral("ok0.txt")}));
    EXPECT_EQ(wc->totalTask()->text(), QStringLiteral("共有 2 个任务同步完成"));
    wc->deleteRecord(7); // beyond the list: nothing
    EXPECT_EQ(wc->synchronizedArr().size(), 2);
    wc->deleteAllDVlog();
    EXPECT_TRUE(wc->synchronizedArr().isEmpty());
    EXPECT_FALSE(wc->placeholder2()->isHidden());
    EXPECT_FALSE(wc->deleteAll()->isEnabled());
    wc->showFailedView();
    ASSERT_EQ(wc->failedArr().size(), 3); // the failures stay
    wc->deleteFailed(0);
    EXPECT_EQ(wc->failedArr().size(), 2);
    wc->deleteAllFailed();
    EXPECT_TRUE(wc->failedArr().isEmpty());
    EXPECT_EQ(wc->totalFalied()->text(), QStringLiteral("共有 0 个任务同步失败"));
    EXPECT_TRUE(manager->submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog"))).isEmpty());
    wc->deleteAllFailed(); // with nothing left: the tab is shown again, count 0
    EXPECT_EQ(wc->totalFalied()->text(), QStringLiteral("共有 0 个任务同步失败"));
}

} // namespace

#include "test_TransferOpenAndClear.moc"
