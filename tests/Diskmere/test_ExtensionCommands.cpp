// The file-manager extension's share, preview and favourite commands, handled in this process as the
// disk service handles them: the notifications arrive over the test's private bus, the checks ask the
// local server (whose answers the tests bend with faults), alerts go to a recording presenter and the
// web pages to recording windows.
#include "tests/Diskmere/AlertRecorder.h"
#include "tests/Diskmere/InProcessFixture.h"

#include "Diskmere/AppDelegate.h"
#include "Diskmere/DVWebPageWindow.h"
#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/Fault.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Paths.h"
#include "session/DVNetworking.h"
#include "session/Alert.h"
#include "session/ErrorMessage.h"
#include "session/Localization.h"

#include <QSettings>

namespace {

// Seeds three items in the Team library, points the shared settings at one of them, posts a
// command notification and compares the alerts and pages that follow with what is expected. The
// handlers belong to an AppDelegate that observes the notification centre, so a test sees nothing
// of them directly: alertsOf posts the command and then waits on a second notification and a
// marker alert before it reads the records. The observers must be in place before a command is
// posted, and the shared path must be written before it too. Seeded items outlast a test, while
// the delegate and the window records are made anew.
const QString kTeam = QStringLiteral("/GroupDocuments.localized/Team");
const QString kPlan = kTeam + QStringLiteral("/Plan.docx");
const QString kVirtual = kTeam + QStringLiteral("/Virtual");
const QString kLocal = kTeam + QStringLiteral("/Local.txt");

// What a window was last asked to show. The record stays in the list after the window closes, so
// tests can still count and inspect closed windows.
struct WindowRecord {
    QString page;
    QString docid;
    QString name;
    bool open = false;
};

// Keeps an index into the list rather than a reference to its record, because appending the record
// of a later window may move the earlier ones in memory. The list is borrowed and must outlive the
// window.
class RecordingWindow : public DVWebPageWindow {
public:
    // The index is read before the append: with two records in the list it is 2, and the new
    // record becomes the third. The list therefore grows when a window is made, before anything is
    // shown in it.
    explicit RecordingWindow(QList<WindowRecord>* records) : records_(records), index_(records->size()) { *records << WindowRecord(); }
    // Showing the same window again overwrites its record, so the list has one entry per window
    // and not one per show.
    void showWebViewWindow(const QString& page, const QString& docid, const QString& name) override
    {
        (*records_)[index_] = WindowRecord{page, docid, name, true};
    }
    // Clears just the open mark; page, docid and name stay readable for checks made after the
    // window has closed.
    void closeWindow() override { (*records_)[index_].open = false; }

private:
    QList<WindowRecord>* records_;
    qsizetype index_;
};

// Makes a fault that answers the target call with the given object in place of the server's own
// answer. The times field keeps its default.
Fault reply(const QString& target, const QJsonObject& object)
{
    Fault fault;
    fault.target = target;
    fault.kind = Fault::Kind::Reply;
    fault.reply = object;
    return fault;
}

} // namespace

class ExtensionCommandsTest : public InProcessTest {
protected:
    void SetUp() override
    {
        InProcessTest::SetUp();
        // The factory captures this fixture and hands out pointers to its window list, so TearDown
        // has to replace it before the fixture goes away.
        DVWebPageWindow::install([this] { return std::make_shared<RecordingWindow>(&windows); });
        delegate = std::make_unique<AppDelegate>();
        // Without the observers the notifications posted by the tests would not reach the
        // delegate.
        delegate->addFinderSyncObservers();
        // The items are made once per process; later tests find them in the store as the first left them.
        if (store->itemWithDisplayPath(kPlan))
            return;
        DocServer& server = docServer();
        const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
        ASSERT_TRUE(team.has_value());
        DirectSeed::addFile(server, *team, QStringLiteral("Plan.docx"), "plan");
        DirectSeed::addFolder(server, *team, QStringLiteral("Virtual"));
        DirectSeed::addFile(server, *team, QStringLiteral("Local.txt"), "local");
        // Listed from the root down and after the seeding, so that the store has entries for the
        // new items when they are looked up next.
        listFolders({QStringLiteral("/"), QStringLiteral("/GroupDocuments.localized"), kTeam});
        const std::shared_ptr<DVItem> virtualEntry = store->itemWithDisplayPath(kVirtual);
        const std::shared_ptr<DVItem> local = store->itemWithDisplayPath(kLocal);
        ASSERT_TRUE(virtualEntry && local);
        // On the server this is an ordinary folder; the flag and the empty identifier are set on
        // the store's item alone. Both the share checks and the favourite commands are tested
        // against it.
        virtualEntry->setFlag(QStringLiteral("syncEntryVirtual"));
        virtualEntry->setIdentifier(QString());
        // The file does exist on the server. Changing the path in the store is what makes the
        // checks answer that it is not synchronised.
        local->setPath(QStringLiteral("local"));
        ASSERT_TRUE(store->saveChanges());
    }
    void TearDown() override
    {
        // The delegate goes first, while the window factory and the alert recorder it may use are
        // still there. Faults are cleared because the server is used again by the next test.
        delegate.reset();
        DVWebPageWindow::install({});
        docServer().faults().clear();
        InProcessTest::TearDown();
    }
    // The notifications carry no path, so this setting is how a command learns which item is
    // meant. It has to be written before the notification is posted, and sync writes it out before
    // returning.
    static void setSharedPath(const QVariant& fullPath)
    {
        QSettings shared(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("dorvane"), QStringLiteral("group.dorvane"));
        shared.setValue(QStringLiteral("ocdispalyPath"), fullPath);
        shared.sync();
    }
    static QString full(const QString& displayPath) { return Paths::mountPath() + displayPath; }
    // Posts the notification and then Dorvane's favourites request, whose window shows that everything
    // the first one did is done; answers the alerts it showed as "message|info".
    QStringList alertsOf(const QString& notification)
    {
        // Both counts are taken before posting, so alerts and windows from earlier calls in the
        // same test are not taken for results of this one.
        const qsizetype shownBefore = alerts.shown.size();
        const qsizetype windowsBefore = windows.size();
        DistributedNotificationCenter::defaultCenter().post(notification);
        DistributedNotificationCenter::defaultCenter().post(QStringLiteral("NotificationOpenMyFavorites"));
        // The size check rules out a favourites window left by an earlier call. The page check is
        // needed as well, because a window's record is appended when it is made and gets its page
        // when it is shown.
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            return windows.size() > windowsBefore && windows.last().page == QLatin1String("favorites");
        }, 10000));
        // Alerts show one after another: once a marker queued now has shown, so have the handler's.
        static int markers = 0;
        Alert marker;
        marker.setMessageText(QStringLiteral("marker %1").arg(++markers));
        marker.beginModal();
        EXPECT_TRUE(alerts.waitForText(marker.messageText()));
        QStringList texts;
        // The marker is the last alert and is left out. With 3 alerts shown before, one from the
        // handler and the marker, the size is 5 and the loop takes index 3 alone.
        for (qsizetype i = shownBefore; i < alerts.shown.size() - 1; ++i)
            texts << alerts.shown[i].text + QLatin1Char('|') + alerts.shown[i].info;
        return texts;
    }
    // The pages opened since the index, favourites pages left out.
    QStringList pagesSince(qsizetype index) const
    {
        QStringList pages;
        for (qsizetype i = index; i < windows.size(); ++i) {
            // alertsOf opens a favourites page of its own on each call, which would otherwise show
            // up in the results. A window that was made but not shown would appear here as an
            // empty text.
            if (windows[i].page != QLatin1String("favorites"))
                pages << windows[i].page;
        }
        return pages;
    }

    // Declared before the delegate, so it is constructed earlier and destroyed later.
    AlertRecorder alerts;
    QList<WindowRecord> windows;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(ExtensionCommandsTest, TheShareChecksRunInOrderAndTheFirstThatFailsSaysWhy)
{
    Fault offline;
    offline.target = QStringLiteral("ping");
    offline.kind = Fault::Kind::Drop;
    offline.times = 0;
    // With kind and times left at their defaults the call fails. The row that uses it expects
    // neither an alert nor a page: a configuration that cannot be read ends the command silently.
    Fault configFails;
    configFails.target = QStringLiteral("perm1.getsharedocconfig");
    // An expected alert is written as "message|info" with the untranslated texts, which are also
    // the keys for the translation. The bar is required even when there is no info. Rows that pass
    // the checks expect a page instead: "index" for an external share and "share" for an internal
    // one.
    const struct {
        const char* what;
        QString path;
        QList<Fault> faults;
        QString notification;
        QStringList alerts;
        QStringList pages;
    } cases[] = {
        {"offline", kPlan, {offline}, QStringLiteral("NotificationExternalShare"), {QStringLiteral("请检查网络状态后重试|")}, {}},
        {"frozen", kPlan, {reply(QStringLiteral("user.get"), {{QStringLiteral("freezestatus"), true}})},
         QStringLiteral("NotificationExternalShare"), {QStringLiteral("无法开启链接共享|您的账号已被冻结")}, {}},
        {"group sharing off", kPlan,
         {reply(QStringLiteral("perm1.getsharedocconfig"),
                {{QStringLiteral("out_link"), QJsonObject{{QStringLiteral("enable_group_doc_out_link_share"), false}}}})},
         QStringLiteral("NotificationExternalShare"), {QStringLiteral("无法开启链接共享|您没有共享群组文档权限")}, {}},
        {"keys at the top level", kPlan,
         {reply(QStringLiteral("perm1.getsharedocconfig"), {{QStringLiteral("enable_group_doc_inner_link_share"), false}})},
         QStringLiteral("NotificationInternalShare"), {QStringLiteral("无法进行权限配置|您没有共享群组文档权限")}, {}},
        {"configuration fails", kPlan, {configFails}, QStringLiteral("NotificationExternalShare"), {}, {}},
        {"virtual entry", kVirtual, {}, QStringLiteral("NotificationInternalShare"), {QStringLiteral("无法进行权限配置|您不是该文件所有者")}, {}},
        {"not on the server", kLocal, {}, QStringLiteral("NotificationExternalShare"), {QStringLiteral("文件未同步至服务器|")}, {}},
        {"shared", kPlan, {}, QStringLiteral("NotificationExternalShare"), {}, {QStringLiteral("index")}},
        {"internal", kPlan, {}, QStringLiteral("NotificationInternalShare"), {}, {QStringLiteral("share")}},
        {"no item counts as normal", kTeam + QStringLiteral("/Unknown.txt"), {}, QStringLiteral("NotificationExternalShare"), {},
         {QStringLiteral("index")}},
        {"preview of a local file", kLocal, {}, QStringLiteral("NotificationShowPreview"), {QStringLiteral("文件未同步至服务器|")}, {}},
        {"a path outside the volume", QStringLiteral("/etc/passwd"), {}, QStringLiteral("NotificationExternalShare"), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Faults of the row before must not reach this one; the "shared" row, for example, has to
        // meet a server that answers normally.
        docServer().faults().clear();
        for (const Fault& fault : c.faults)
            docServer().faults().add(fault);
        setSharedPath(full(c.path));
        // full() has put the mount path before every row's path. For "/etc/passwd" the setting is
        // overwritten here with the bare path, which is then outside the volume; paths under
        // /GroupDocuments keep the prefix.
        if (c.path.startsWith(QLatin1Char('/')) && !c.path.startsWith(QLatin1String("/GroupDocuments")))
            setSharedPath(c.path);
        const qsizetype before = windows.size();
        QStringList expected;
        for (const QString& alert : c.alerts) {
            const QStringList texts = alert.split(QLatin1Char('|'));
            // An empty info is not looked up, so "请检查网络状态后重试|" becomes the translated message
            // followed by a bare bar, the same form alertsOf builds for an alert without info.
            expected << Localization::text(LocalizationDefaultTable, texts[0]) + QLatin1Char('|')
                            + (texts[1].isEmpty() ? QString() : Localization::text(LocalizationDefaultTable, texts[1]));
        }
        // Has to come before the check of the pages, since this call is what posts the command and
        // waits for it. Whole lists are compared, so an additional alert fails the row too.
        EXPECT_EQ(alertsOf(c.notification), expected);
        EXPECT_EQ(pagesSince(before), c.pages);
    }
}

TEST_F(ExtensionCommandsTest, OneWindowOfAKindAndTheWindowsOwnDocumentReachesThePage)
{
    setSharedPath(full(kPlan));
    alertsOf(QStringLiteral("NotificationShowPreview"));
    alertsOf(QStringLiteral("NotificationShowPreview"));
    QList<WindowRecord> previews;
    for (const WindowRecord& window : windows) {
        if (window.page == QLatin1String("preview"))
            previews << window;
    }
    // Two requests made two windows: the second did not reuse the first but closed it.
    ASSERT_EQ(previews.size(), 2);
    EXPECT_FALSE(previews[0].open);
    EXPECT_TRUE(previews[1].open);
    // Every favourites page but the last was closed by the next one.
    qsizetype openFavorites = 0;
    // The condition counts as 0 or 1. Two calls of alertsOf opened two favourites pages, of which
    // one may still be open.
    for (const WindowRecord& window : windows)
        openFavorites += window.page == QLatin1String("favorites") && window.open;
    EXPECT_EQ(openFavorites, 1);

    // The window's own request hands its document to the page; the checks still use the shared path.
    AppDelegate::postFromWindow(NotificationInternalShareFromWindow,
                                {{QStringLiteral("docid"), QStringLiteral("gns://ABC")}, {QStringLiteral("name"), QStringLiteral("x.docx")}});
    // The last window is the favourites page of the preceding alertsOf call, so this cannot be
    // true before the share page has been shown.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return windows.last().page == QLatin1String("share"); }, 10000));
    EXPECT_EQ(windows.last().docid, QStringLiteral("gns://ABC"));
    EXPECT_EQ(windows.last().name, QStringLiteral("x.docx"));
    // The docid sent next is the same as before and the shared path alone changes. The refusal
    // that follows can therefore come from nothing but the shared path.
    setSharedPath(full(kLocal));
    const qsizetype shown = alerts.shown.size();
    AppDelegate::postFromWindow(NotificationExternalShareFromWindow, {{QStringLiteral("docid"), QStringLiteral("gns://ABC")}});
    ASSERT_TRUE(alerts.waitForText(Localization::text(LocalizationDefaultTable, QStringLiteral("文件未同步至服务器"))));
    EXPECT_EQ(alerts.shown.size(), shown + 1);
}

TEST_F(ExtensionCommandsTest, FavouritesAreAddedAndRemovedOnTheServer)
{
    const std::shared_ptr<DVItem> plan = store->itemWithDisplayPath(kPlan);
    ASSERT_TRUE(plan);
    // Asks the server afresh on each call instead of trusting the store. If the check gives no
    // result, the empty map reads as not favourited.
    const auto favorited = [&] {
        std::optional<DVError> error;
        return DVNetworking::sharedNetworking().checkFileFavorite({plan->identifier()}, &error).value_or(QVariantMap())
            .value(QStringLiteral("favorited")).toBool();
    };
    setSharedPath(full(kPlan));
    // alertsOf also serves as the wait here: when it returns, the command has been carried out and
    // the server can be asked.
    EXPECT_TRUE(alertsOf(QStringLiteral("NotificationAddFavorite")).isEmpty());
    EXPECT_TRUE(favorited());
    EXPECT_TRUE(alertsOf(QStringLiteral("NotificationRevokeFavorite")).isEmpty());
    EXPECT_FALSE(favorited());

    // Without an identifier: the refusal names the item, and a removal asks the server nothing.
    const QString refusal = ErrorMessage::errorForAddFavoriteToVirtualEntry(QStringLiteral("Virtual")).localizedDescription();
    setSharedPath(full(kVirtual));
    EXPECT_EQ(alertsOf(QStringLiteral("NotificationAddFavorite")), QStringList{refusal + QLatin1Char('|')
                                                                              + ErrorMessage::errorForAddFavoriteToVirtualEntry(QStringLiteral("Virtual")).localizedRecoverySuggestion()});
    // Cleared after the refused addition, so that the log holds just the calls made from the
    // removal on.
    docServer().requestLog().clear();
    alertsOf(QStringLiteral("NotificationRevokeFavorite"));
    EXPECT_TRUE(docServer().requestLog().entriesFor(QStringLiteral("favorites.delete")).isEmpty());
}
