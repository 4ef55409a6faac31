// The extension against the real disk service on the local server: Diskmere started as the disk-service
// tests start it, the extension in this process with a recording file-manager side that asks again for
// every item it is told to draw again, as Nautilus does.
// GLib's headers first: Qt's "signals" keyword would spoil them.
#include "tests/Pinmark/PinmarkFixture.h"

#include "tests/Diskmere/ServiceFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/AccountStore.h"
#include "docserver/Fault.h"
#include "docserver/FaultInjector.h"
#include "docserver/LockStore.h"
#include "docserver/RequestLog.h"
#include "platform/RunningApplication.h"
#include "session/Localization.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <map>

namespace {

const QString kTeam = QStringLiteral("GroupDocuments.localized/Team");

std::string inTeam(const QString& name) { return PinmarkTest::volumePath(kTeam + QLatin1Char('/') + name); }

} // namespace

class DiskServiceTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        team = docServer().documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
        ASSERT_TRUE(team.has_value());
        controller.onRedraw = [this](const std::string& path) { history[path].push_back(finderSync->requestBadgeIdentifierForURL(path)); };
        // Made before the disk service runs: its attempts find nobody until the service's start asks it
        // to begin again.
        finderSync = std::make_unique<FinderSync>(&controller);
        ASSERT_TRUE(PinmarkTest::waitUntil([&] { return finderSync->connectionAttemptTimes().size() == 6; }));
    }
    void TearDown() override
    {
        docServer().faults().clear();
        ServiceTest::TearDown();
    }
    ::testing::AssertionResult startAndConnect(const QString& shown)
    {
        const ::testing::AssertionResult started = startShowing(shown);
        if (!started)
            return started;
        if (!PinmarkTest::waitUntil([&] { return finderSync->isConnected(); }, 20000))
            return ::testing::AssertionFailure() << "the extension did not connect";
        return ::testing::AssertionSuccess();
    }
    Document seed(const QString& name, const QByteArray& content)
    {
        return DirectSeed::addFile(docServer(), *team, name, content);
    }
    // Shows the item (asks once) and waits for the badge it ends with.
    bool badgeBecomes(const std::string& path, const std::string& badge, int timeoutMs = 20000)
    {
        finderSync->requestBadgeIdentifierForURL(path);
        return PinmarkTest::waitUntil([&] { return !history[path].empty() && history[path].back() == badge; }, timeoutMs);
    }
    static bool readWhole(const std::string& path)
    {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) && !file.readAll().isEmpty();
    }
    static bool write(const std::string& path, const QByteArray& bytes)
    {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && (file.close(), file.error() == QFileDevice::NoError);
    }
    // The menu of the volume item as titles.
    std::vector<FinderSyncAction> menuOf(const std::string& path)
    {
        controller.select({path});
        const FinderSyncMenuEntries menu = finderSync->fileMenu();
        std::vector<FinderSyncAction> actions;
        if (menu.size() == 1)
            for (const FinderSyncMenuEntry& entry : menu[0].submenu)
                actions.push_back(entry.action);
        return actions;
    }

    std::optional<Document> team;
    RecordingController controller;
    std::unique_ptr<FinderSync> finderSync;
    std::map<std::string, std::vector<std::string>> history; // the badge the item showed at each redraw
};

TEST_F(DiskServiceTest, BadgesAskedAndPushedAsTheItemsChange)
{
    seed(QStringLiteral("Plan.docx"), QByteArray(200000, 'p'));
    const Document locked = seed(QStringLiteral("Locked.docx"), QByteArray(1000, 'l'));
    Account bob;
    bob.account = QStringLiteral("bob");
    bob.name = QStringLiteral("Bob");
    docServer().locks().take(locked.docid, docServer().accounts().ensureAccount(bob).userid, QStringLiteral("bob-session"));
    ASSERT_TRUE(startAndConnect(kTeam + QStringLiteral("/Plan.docx")));

    const std::string plan = inTeam(QStringLiteral("Plan.docx"));
    const std::string lockedPath = inTeam(QStringLiteral("Locked.docx"));
    EXPECT_TRUE(badgeBecomes(plan, "cloud"));
    EXPECT_TRUE(badgeBecomes(lockedPath, "locked")); // another user holds it
    // Read in full: the disk service tells the new state unasked.
    ASSERT_TRUE(readWhole(plan));
    EXPECT_TRUE(PinmarkTest::waitUntil([&] { return history[plan].back() == "local"; }, 20000)) << history[plan].size();
    // Read in full it stays locked: the disk service's word changes nothing and draws nothing again.
    ASSERT_TRUE(readWhole(lockedPath));
    PinmarkTest::turnFor(500);
    EXPECT_EQ(history[lockedPath], std::vector<std::string>{"locked"});

    // A new file, its upload held: syncing while it waits, local once it is on the server.
    Fault held;
    held.target = QStringLiteral("file.osinitmultiupload");
    held.kind = Fault::Kind::Delay;
    held.delayMs = 3000;
    docServer().faults().add(held);
    const std::string fresh = inTeam(QStringLiteral("Fresh.txt"));
    ASSERT_TRUE(write(fresh, "fresh content"));
    EXPECT_TRUE(badgeBecomes(fresh, "syncing"));
    EXPECT_TRUE(PinmarkTest::waitUntil([&] { return history[fresh].back() == "local"; }, 60000));

    // An upload that the server refuses (no right to write there).
    Fault refused;
    refused.target = QStringLiteral("file.osinitmultiupload");
    refused.errcode = 403002;
    refused.times = 0;
    docServer().faults().add(refused);
    const std::string failing = inTeam(QStringLiteral("Failing.txt"));
    ASSERT_TRUE(write(failing, "refused content"));
    finderSync->requestBadgeIdentifierForURL(failing);
    EXPECT_TRUE(PinmarkTest::waitUntil([&] { return !history[failing].empty() && history[failing].back() == "failed"; }, 20000));
}

TEST_F(DiskServiceTest, MenusFollowTheServerAndCommandsReachTheDiskServiceWithTheirItem)
{
    const Document doc = seed(QStringLiteral("Doc.docx"), "doc");
    DirectSeed::addFolder(docServer(), *team, QStringLiteral("Drafts"));
    ASSERT_TRUE(startAndConnect(kTeam + QStringLiteral("/Doc.docx")));
    const std::string docPath = inTeam(QStringLiteral("Doc.docx"));
    const std::string drafts = inTeam(QStringLiteral("Drafts"));
    using A = FinderSyncAction;
    const std::vector<A> links = {A::ShareInboundLink, A::ShareInternalLink};
    const auto with = [&](std::vector<A> more) {
        std::vector<A> all = links;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };

    EXPECT_EQ(menuOf(docPath), with({A::AddFavorite, A::ShowPreviewWebview}));
    EXPECT_EQ(menuOf(drafts), with({A::AddFavorite}));
    docServer().requestLog().clear();
    controller.select({docPath});
    finderSync->perform(A::AddFavorite);
    ASSERT_TRUE(PinmarkTest::waitUntil([&] { return !docServer().requestLog().entriesFor(QStringLiteral("favorites.add")).isEmpty(); }, 10000));
    EXPECT_TRUE(docServer().requestLog().entriesFor(QStringLiteral("favorites.add"))[0].body.contains(doc.docid.toUtf8()));
    EXPECT_EQ(menuOf(docPath), with({A::RevokeFavorite, A::ShowPreviewWebview}));
    finderSync->perform(A::RevokeFavorite);
    ASSERT_TRUE(PinmarkTest::waitUntil([&] { return !docServer().requestLog().entriesFor(QStringLiteral("favorites.delete")).isEmpty(); }, 10000));
    EXPECT_TRUE(docServer().requestLog().entriesFor(QStringLiteral("favorites.delete"))[0].body.contains(doc.docid.toUtf8()));

    // A server of version 5 has no favourites.
    Fault old;
    old.target = QStringLiteral("auth1.getconfig");
    old.kind = Fault::Kind::Reply;
    old.times = 0;
    old.reply = QJsonObject{{QStringLiteral("server_version"), 5}, {QStringLiteral("https"), true}};
    docServer().faults().add(old);
    EXPECT_EQ(menuOf(docPath), with({A::ShowPreviewWebview}));
    EXPECT_EQ(menuOf(drafts), links);
    docServer().faults().clear();

    // An item that never reached the server: share and preview are refused by their handlers for it.
    Fault refused;
    refused.target = QStringLiteral("file.osinitmultiupload");
    refused.times = 0;
    docServer().faults().add(refused);
    const std::string unsent = inTeam(QStringLiteral("Unsent.txt"));
    ASSERT_TRUE(write(unsent, "never on the server"));
    const auto alertsSaying = [](const QString& text) {
        const QString shown = Localization::text(LocalizationDefaultTable, text);
        return qsizetype(TestSupport::logLines().filter(QStringLiteral("NOTE: alert")).filter(shown).size());
    };
    const qsizetype before = alertsSaying(QStringLiteral("文件未同步至服务器"));
    controller.select({unsent});
    finderSync->perform(A::ShareInboundLink);
    EXPECT_TRUE(PinmarkTest::waitUntil([&] { return alertsSaying(QStringLiteral("文件未同步至服务器")) == before + 1; }, 20000));
    finderSync->perform(A::ShowPreviewWebview);
    EXPECT_TRUE(PinmarkTest::waitUntil([&] { return alertsSaying(QStringLiteral("文件未同步至服务器")) == before + 2; }, 20000));
    // A share the server's configuration forbids, for the group document chosen.
    Fault forbidden;
    forbidden.target = QStringLiteral("perm1.getsharedocconfig");
    forbidden.kind = Fault::Kind::Reply;
    forbidden.times = 0;
    forbidden.reply = QJsonObject{{QStringLiteral("inner_link"), QJsonObject{{QStringLiteral("enable_group_doc_inner_link_share"), false}}}};
    docServer().faults().add(forbidden);
    controller.select({docPath});
    finderSync->perform(A::ShareInternalLink);
    EXPECT_TRUE(PinmarkTest::waitUntil([&] { return alertsSaying(QStringLiteral("您没有共享群组文档权限")) == 1; }, 20000));

    // The send command of home-folder items: one message with every path, listed in the direct-upload window.
    controller.select({PinmarkTest::homePath(QStringLiteral("report.pdf")), PinmarkTest::homePath(QStringLiteral("照片"))});
    finderSync->perform(A::SendDirectUploadMission);
    EXPECT_TRUE(PinmarkTest::waitUntil([] { return TestSupport::logContains(QStringLiteral("the direct-upload window lists 2 items to send")); }, 20000));
}

TEST_F(DiskServiceTest, ADiskServiceStartedAgainAnswersAgainWithoutTheExtensionRestarted)
{
    seed(QStringLiteral("Again.docx"), "again");
    ASSERT_TRUE(startAndConnect(kTeam + QStringLiteral("/Again.docx")));
    const std::string again = inTeam(QStringLiteral("Again.docx"));
    ASSERT_TRUE(badgeBecomes(again, "cloud"));

    ASSERT_TRUE(RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere")));
    ASSERT_EQ(waitForExit(), 0);
    EXPECT_TRUE(PinmarkTest::waitUntil([&] { return history[again].back().empty(); }, 10000)); // its emblem went
    EXPECT_FALSE(finderSync->isConnected());

    const FinderSync* same = finderSync.get();
    ASSERT_TRUE(startAndConnect(kTeam + QStringLiteral("/Again.docx")));
    EXPECT_TRUE(PinmarkTest::waitUntil([&] { return history[again].back() == "cloud"; }, 20000));
    EXPECT_EQ(finderSync.get(), same);
}
