// The extension against a server that speaks the disk service's framing: how deliveries cut anywhere
// become badges, which messages are ignored, which items ask, the connection attempts, the menu query's
// pairing and wait, the enable flag and the Quit that restarts the extension instead of ending it.
#include "tests/Pinmark/PinmarkFixture.h"

#include "Pinmark/PinmarkBus.h"
#include "Pinmark/PinmarkPlaces.h"

#include <QElapsedTimer>
#include <QThread>
#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace PinmarkTest;

namespace {

// These constants are computed before main, so volumePath must already give its final answer then.
const std::string kPlan = volumePath(QStringLiteral("GroupDocuments.localized/Team/Plan.docx"));
const std::string kNotes = volumePath(QStringLiteral("GroupDocuments.localized/Team/Notes.txt"));

// A path of the volume whose "Icon" message, pretty-printed with "\r\n", is exactly the given length.
std::string pathForMessageLength(qsizetype length)
{
    // The overhead is measured on a real message whose file name is just ".txt", and the rest is
    // filled with one-byte letters: with an overhead of 140, a length of 300 takes 160 of them.
    // The length must not be below the overhead, because the difference is converted to an
    // unsigned size. The result holds for badges as long as "cloud", such as "local"; another
    // length shifts the total.
    const std::string base = volumePath(QStringLiteral("GroupDocuments.localized/Team/"));
    const qsizetype overhead = iconMessage(base + ".txt", QStringLiteral("cloud")).size();
    return base + std::string(size_t(length - overhead), 'a') + ".txt";
}

} // namespace

// Shared setup for the tests that need a live connection. The server listens before any extension
// object exists, and each test calls start() itself, so the first connection attempt can already
// succeed.
class SocketClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The flag has to be set before the FinderSync is built, since a disabled extension makes
        // no connection.
        setEnabled(true);
        ASSERT_TRUE(server.listening());
    }
    void start()
    {
        finderSync = std::make_unique<FinderSync>(&controller);
        // Both ends must have seen the connection before a test sends anything. The server's count
        // is a running total: it is 1 here and 2 after a reconnect.
        ASSERT_TRUE(waitUntil([&] { return server.connections() == 1 && finderSync->isConnected(); }));
    }
    // Stands in for the file manager drawing an item. It returns the kept badge, or an empty
    // string if there is none, but it is more than a getter: the first call for a volume item
    // without a badge also sends an "Icon" request.
    std::string keptBadge(const std::string& path) { return finderSync->requestBadgeIdentifierForURL(path); }

    FramingServer server;
    RecordingController controller;
    // Declared last and so destroyed first, while the controller it points to and the server still
    // exist.
    std::unique_ptr<FinderSync> finderSync;
};

TEST_F(SocketClientTest, DeliveriesCutAnywhereGiveEachMessageOnce)
{
    start();
    // One row of the table. The function in pieces receives all the messages joined together and
    // returns the separate writes. Entry i of expected belongs to entry i of messages, which is
    // how the badge is looked up below.
    struct Delivery {
        const char* name;
        std::vector<std::pair<std::string, QString>> messages; // path, badge
        std::function<std::vector<QByteArray>(const QByteArray& all)> pieces;
        std::vector<std::string> expected; // paths whose badge arrives
    };
    const std::string p300 = pathForMessageLength(300);
    const std::string p512 = pathForMessageLength(512);
    // Turns rising offsets into pieces, one more than there are cuts: {256} on 300 bytes gives
    // bytes 0 to 255 and then the remaining 44. The offsets are captured by value because the
    // returned function outlives this call.
    const auto cutAt = [](std::vector<qsizetype> cuts) {
        return [cuts](const QByteArray& all) {
            std::vector<QByteArray> parts;
            qsizetype from = 0;
            for (const qsizetype cut : cuts) {
                parts.push_back(all.mid(from, cut - from));
                from = cut;
            }
            parts.push_back(all.mid(from));
            return parts;
        };
    };
    const auto whole = [](const QByteArray& all) { return std::vector<QByteArray>{all}; };
    const std::string a = volumePath(QStringLiteral("MyDocuments.localized/a.txt"));
    const std::string b = volumePath(QStringLiteral("MyDocuments.localized/b.txt"));
    const std::string c = volumePath(QStringLiteral("MyDocuments.localized/c.txt"));
    const std::vector<Delivery> cases = {
        {"300 bytes as 256 + 44", {{p300, "cloud"}}, cutAt({256}), {p300}},
        {"512 bytes ending in \\r\\n as 256 + 256", {{p512, "local"}}, cutAt({256}), {p512}},
        {"two messages in one read", {{a, "syncing"}, {b, "locked"}}, whole, {a, b}},
        {"one message in three pieces, one inside the terminator", {{c, "failed"}}, cutAt({10, 0}), {c}},
    };
    for (const Delivery& delivery : cases) {
        SCOPED_TRACE(delivery.name);
        QByteArray all;
        for (const auto& [path, badge] : delivery.messages)
            all += iconMessage(path, badge);
        std::vector<QByteArray> pieces = delivery.pieces(all);
        // This split depends on the message's length, so it is made here: for N bytes the pieces
        // are 10, N - 11 and 1 long. The second ends with "\r" and the third is the lone "\n", so
        // the terminator has to be recognised across two reads.
        if (std::string(delivery.name).find("three pieces") != std::string::npos)
            pieces = {all.left(10), all.mid(10, all.size() - 11), all.right(1)};
        for (const QByteArray& piece : pieces) {
            ASSERT_TRUE(server.send(piece));
            QThread::msleep(30); // each piece its own read
        }
        for (size_t i = 0; i < delivery.expected.size(); ++i) {
            const std::string& path = delivery.expected[i];
            // The redraw is the sign that the badge has been stored, so the lookup after it can't
            // come too early.
            ASSERT_TRUE(waitUntil([&] { return controller.redrawCount(path) == 1; })) << path;
            EXPECT_EQ(keptBadge(path), delivery.messages[i].second.toStdString());
        }
    }
    // Every item was drawn again once: no message was handled twice.
    EXPECT_EQ(controller.redrawn(), (std::vector<std::string>{p300, p512, a, b, c}));
}

TEST_F(SocketClientTest, BrokenMessagesAreSkippedAndTheOthersStillArrive)
{
    start();
    const std::string first = volumePath(QStringLiteral("MyDocuments.localized/first.txt"));
    const std::string last = volumePath(QStringLiteral("MyDocuments.localized/last.txt"));
    const std::string other = volumePath(QStringLiteral("MyDocuments.localized/other.txt"));
    // Built as a valid message first, then given the bytes FF and FE, which never occur in UTF-8,
    // so the encoding is all that is wrong with it.
    QByteArray invalidUtf8 = iconMessage(other, QStringLiteral("cloud"));
    invalidUtf8.replace("other", "oth\xff\xfer");
    // Five messages in one write: a good one, JSON that breaks off, invalid UTF-8, an array where
    // an object is expected, and a good one again.
    const QByteArray stream = iconMessage(first, QStringLiteral("cloud")) + "{\"method\": \"Icon\", \"path\": \r\n"
                              + invalidUtf8 + "[1, 2]\r\n" + iconMessage(last, QStringLiteral("locked"));
    ASSERT_TRUE(server.send(stream));
    // Messages are handled in order, so once the last has been drawn the three broken ones have
    // been passed over, and the list of redraws is final.
    ASSERT_TRUE(waitUntil([&] { return controller.redrawCount(last) == 1; }));
    EXPECT_EQ(controller.redrawn(), (std::vector<std::string>{first, last}));
    EXPECT_EQ(keptBadge(first), "cloud");

    // A tail past 1 MiB without a terminator is dropped; the connection goes on afterwards.
    ASSERT_TRUE(server.send(QByteArray(1024 * 1024 + 4096, 'x')));
    // The leading "\r\n" closes whatever remains of the long run of x, so the message behind it
    // starts on a clean boundary.
    ASSERT_TRUE(server.send("\r\n" + iconMessage(other, QStringLiteral("syncing"))));
    ASSERT_TRUE(waitUntil([&] { return controller.redrawCount(other) == 1; }, 20000));
    EXPECT_EQ(keptBadge(other), "syncing");
}

TEST_F(SocketClientTest, OnlyBadgesOfTheFiveForVolumeItemsAreKept)
{
    start();
    const std::string item = volumePath(QStringLiteral("MyDocuments.localized/item.txt"));
    const std::string outside = homePath(QStringLiteral("Dorvane-notes.txt"));
    const std::string guard = volumePath(QStringLiteral("MyDocuments.localized/guard.txt"));
    // The first four messages must be ignored: a badge outside the five, a path beside the volume,
    // the mount path itself, and a message without a path. The guard comes last, so its redraw
    // shows that the others have been dealt with.
    ASSERT_TRUE(server.send(iconMessage(item, QStringLiteral("shared")) + iconMessage(outside, QStringLiteral("cloud"))
                            + iconMessage(PinmarkPlaces::mountPath(), QStringLiteral("cloud"))
                            + message({{QStringLiteral("method"), QStringLiteral("Icon")}, {QStringLiteral("param"), QStringLiteral("cloud")}})
                            + iconMessage(guard, QStringLiteral("cloud"))));
    ASSERT_TRUE(waitUntil([&] { return controller.redrawCount(guard) == 1; }));
    EXPECT_EQ(controller.redrawn(), std::vector<std::string>{guard});

    // The same badge again changes nothing and draws nothing again; a different one does.
    ASSERT_TRUE(server.send(iconMessage(guard, QStringLiteral("cloud")) + iconMessage(item, QStringLiteral("local"))));
    // The item's message was sent after the repeated one, so by the time it is drawn the repeat
    // has been handled and the guard's count can be trusted. It also shows that the badge refused
    // earlier doesn't block a valid one for the same item.
    ASSERT_TRUE(waitUntil([&] { return controller.redrawCount(item) == 1; }));
    EXPECT_EQ(controller.redrawCount(guard), 1u);
}

TEST_F(SocketClientTest, OnlyItemsBelowTheMountPathAskAndEachAsksOnce)
{
    start();
    const std::string category = volumePath(QStringLiteral("GroupDocuments.localized"));
    // None of these may send a request: the mount path itself, a sibling whose name only starts
    // like the volume's, other places in and outside the home folder, and a name that isn't valid
    // UTF-8 and so can't be carried in JSON text.
    const std::vector<std::string> silent = {
        PinmarkPlaces::mountPath(),
        homePath(QStringLiteral("Dorvane-notes.txt")),
        homePath(QStringLiteral("Documents/report.txt")),
        "/tmp/x.txt",
        volumePath(QStringLiteral("MyDocuments.localized/")) + "bad-\xff.txt",
    };
    for (const std::string& path : silent)
        EXPECT_EQ(keptBadge(path), "");
    // A folder directly below the mount path does ask, although the mount path doesn't. The empty
    // result only means that no answer has come yet.
    EXPECT_EQ(keptBadge(category), "");
    EXPECT_EQ(keptBadge(kPlan), "");
    EXPECT_EQ(keptBadge(kPlan), ""); // shown again before the answer: no second request
    ASSERT_TRUE(server.waitForReceived(2));
    // Two requests are already in; the pause gives an unwanted third one time to arrive before the
    // list is compared.
    QThread::msleep(100);
    const QList<QVariantMap> sent = server.received();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0], (QVariantMap{{"method", "Icon"}, {"path", QString::fromStdString(category)}}));
    EXPECT_EQ(sent[1], (QVariantMap{{"method", "Icon"}, {"path", QString::fromStdString(kPlan)}}));

    // The answer is kept and the item drawn again, which asks again and gets the emblem from what is kept.
    ASSERT_TRUE(server.send(iconMessage(kPlan, QStringLiteral("cloud"))));
    ASSERT_TRUE(waitUntil([&] { return controller.redrawCount(kPlan) == 1; }));
    EXPECT_EQ(keptBadge(kPlan), "cloud");
    QThread::msleep(100);
    // Still the two requests from before: the lookup after the answer was served from what is
    // kept.
    EXPECT_EQ(server.received().size(), 2);
}

TEST(SocketClientAttempts, WithoutAServerSixAttemptsAreMadeTwoTenthsApartThenNone)
{
    setEnabled(true);
    RecordingController controller;
    FinderSync finderSync(&controller);
    ASSERT_TRUE(waitUntil([&] { return finderSync.connectionAttemptTimes().size() == 6; }));
    // Five more intervals of 0.2 s pass here, so a seventh attempt would be recorded before the
    // count is checked.
    turnFor(1000);
    const std::vector<gint64> times = finderSync.connectionAttemptTimes();
    // The times are in microseconds. Six attempts have five gaps between them, and each must reach
    // 195000, which is 0.2 s less 5 ms of tolerance.
    ASSERT_EQ(times.size(), 6u);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 195000) << "attempt " << i;

    // A server that comes later is not found: the budget is spent.
    FramingServer server;
    // More than two intervals long, so a client that was still trying would have connected by now.
    turnFor(500);
    EXPECT_EQ(server.connections(), 0);
    EXPECT_FALSE(finderSync.isConnected());
}

TEST(SocketClientAttempts, DisabledMeansNoConnectionAndNoMenu)
{
    setEnabled(false);
    FramingServer server;
    RecordingController controller;
    FinderSync finderSync(&controller);
    // Attempts are counted even while the extension is disabled. Waiting for all six means the
    // budget is used up before the server's count is checked, so the zero isn't just an early
    // look.
    ASSERT_TRUE(waitUntil([&] { return finderSync.connectionAttemptTimes().size() == 6; }));
    EXPECT_EQ(server.connections(), 0);
    // With the flag on, an item in the home folder gets the upload entry, so the empty menu here
    // comes from the flag and not from the selection.
    controller.select({homePath(QStringLiteral("report.txt"))});
    EXPECT_TRUE(finderSync.fileMenu().empty());
}

TEST_F(SocketClientTest, QuitDropsTheEmblemsAndConnectsAfreshWithoutEndingTheProcess)
{
    start();
    // The call below is addressed to this bus name, so it would not reach the extension if the
    // name weren't owned.
    ASSERT_TRUE(finderSync->ownsBusName());
    EXPECT_EQ(keptBadge(kPlan), "");
    ASSERT_TRUE(server.send(iconMessage(kPlan, QStringLiteral("local"))));
    // Polling with keptBadge adds no requests, since an item asks only once per connection. The
    // request count at the end of the test relies on that.
    ASSERT_TRUE(waitUntil([&] { return keptBadge(kPlan) == "local"; }));
    // Forgets the redraw caused by the badge's arrival, so that only those caused by Quit are
    // compared.
    controller.clearRedrawn();

    // The disk service's start asks every running extension to quit, as it asks the other programs.
    std::atomic<bool> answered = false;
    // The call blocks until the reply comes, so it gets a thread of its own and leaves the test's
    // thread free to keep waiting below.
    std::thread caller([&] {
        g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // GLib's shared bus connection ends the process by default when the bus closes it, which
        // would take the whole test program down.
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        // The reply is null on an error or after 5 s without an answer, and then the flag stays
        // false and the wait below fails.
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(bus, PinmarkBusName, "/", "com.valcrest.dorvane.Application", "Quit",
                                                                nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        answered = reply != nullptr;
    });
    ASSERT_TRUE(waitUntil([&] { return answered.load() && server.connections() == 2 && finderSync->isConnected(); }));
    caller.join();
    // Its emblem went, and once connected it is drawn again, which asks the new connection.
    EXPECT_EQ(controller.redrawn(), (std::vector<std::string>{kPlan, kPlan}));
    // The recording controller only notes redraws, so this call plays the part of the file manager
    // drawing the item again. It finds no badge and sends the second request, the first having
    // gone out before Quit.
    EXPECT_EQ(keptBadge(kPlan), "");
    ASSERT_TRUE(waitUntil([&] { return server.received().size() == 2; }));
    EXPECT_EQ(server.received().back().value("path").toString().toStdString(), kPlan);
}

TEST_F(SocketClientTest, ALostConnectionDropsTheEmblems)
{
    start();
    EXPECT_EQ(keptBadge(kNotes), "");
    ASSERT_TRUE(server.send(iconMessage(kNotes, QStringLiteral("cloud"))));
    ASSERT_TRUE(waitUntil([&] { return keptBadge(kNotes) == "cloud"; }));
    server.close();
    // The count is 2 because the badge's arrival drew the item once and the loss of the connection
    // draws it again, this time without the emblem.
    ASSERT_TRUE(waitUntil([&] { return controller.redrawCount(kNotes) == 2; }));
    EXPECT_EQ(keptBadge(kNotes), "");
    EXPECT_FALSE(finderSync->isConnected());
}

TEST_F(SocketClientTest, TheMenuQueryTakesOnlyTheReplyForItsPathAndWaitsTwoSeconds)
{
    start();
    controller.select({kPlan});
    // The server answers each query late and for another item first.
    std::atomic<bool> stop = false;
    // fileMenu() holds the test's thread until a reply comes or its wait runs out, so the answers
    // have to come from another thread.
    std::thread answering([&] {
        // Counts the messages already looked at, so that each query is answered once although the
        // whole list is fetched on every round.
        qsizetype seen = 0;
        while (!stop) {
            const QList<QVariantMap> sent = server.received();
            for (; seen < sent.size(); ++seen) {
                if (sent[seen].value("method") != "Menu")
                    continue;
                // The reply for the other item goes first and says "favorited" where the right one
                // says "favorite". The AddFavorite action expected below therefore shows that the
                // reply with the matching path was used.
                server.send(message({{"method", "Menu"}, {"path", QString::fromStdString(kNotes)}, {"param", "favorited,preview"}}));
                server.send(message({{"method", "Menu"}, {"path", sent[seen].value("path")}, {"param", "favorite,preview"}}));
            }
            QThread::msleep(5);
        }
    });
    const FinderSyncMenuEntries menu = finderSync->fileMenu();
    // The answering thread has to be stopped and joined before the second query; otherwise it
    // would answer that one too, and the silent case would never be tested.
    stop = true;
    answering.join();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].title, "Dorvane");
    std::vector<FinderSyncAction> actions;
    for (const FinderSyncMenuEntry& entry : menu[0].submenu)
        actions.push_back(entry.action);
    // The two link entries come first whatever the reply says; "favorite" adds the third and
    // "preview" the fourth.
    EXPECT_EQ(actions, (std::vector<FinderSyncAction>{FinderSyncAction::ShareInboundLink, FinderSyncAction::ShareInternalLink,
                                                      FinderSyncAction::AddFavorite, FinderSyncAction::ShowPreviewWebview}));

    // Silent: after 2.0 s the two link entries.
    QElapsedTimer waited;
    waited.start();
    const FinderSyncMenuEntries silent = finderSync->fileMenu();
    // The limit is 2000 ms less 10 ms of tolerance for the timers. Only a lower bound is checked,
    // so a slow machine doesn't fail the test.
    EXPECT_GE(waited.elapsed(), 1990);
    ASSERT_EQ(silent.size(), 1u);
    ASSERT_EQ(silent[0].submenu.size(), 2u);
    EXPECT_EQ(silent[0].submenu[1].action, FinderSyncAction::ShareInternalLink);
}

TEST_F(SocketClientTest, MenusFollowWhereTheSelectionIs)
{
    start();
    struct Case {
        const char* name;
        std::vector<std::string> selection;
        std::vector<FinderSyncAction> top; // the entries at the top level
    };
    // An empty list on the right means no menu at all. A single item deep in the volume isn't
    // among the cases because its menu would query the server, and the check after the loop
    // expects that nothing was sent.
    const std::vector<Case> cases = {
        {"two volume items", {kPlan, kNotes}, {}},
        {"the volume itself", {PinmarkPlaces::mountPath()}, {}},
        {"a category folder", {volumePath(QStringLiteral("GroupDocuments.localized"))}, {}},
        {"a name that only begins like the volume", {homePath(QStringLiteral("Dorvane-notes.txt"))}, {FinderSyncAction::SendDirectUploadMission}},
        {"several home items", {homePath(QStringLiteral("a.txt")), homePath(QStringLiteral("Pictures"))}, {FinderSyncAction::SendDirectUploadMission}},
        {"outside the home folder", {"/tmp/a.txt"}, {}},
        {"a path that is not UTF-8", {homePath(QString()) + "bad-\xff.txt"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.select(c.selection);
        std::vector<FinderSyncAction> top;
        for (const FinderSyncMenuEntry& entry : finderSync->fileMenu())
            top.push_back(entry.action);
        EXPECT_EQ(top, c.top);
    }
    // None of them asked the disk service; only the folder's background, sidebar and toolbar remain.
    EXPECT_TRUE(server.received().isEmpty());
    // This item does get a menu when it is selected itself, so the empty menus below are due to
    // the kind of menu asked for.
    controller.select({kPlan});
    EXPECT_TRUE(finderSync->menuForMenuKind(FinderSyncMenuKind::ContextualMenuForContainer).empty());
    EXPECT_TRUE(finderSync->menuForMenuKind(FinderSyncMenuKind::ToolbarItemMenu).empty());

    // The send command carries every selected path in one message.
    controller.select({homePath(QStringLiteral("a.txt")), homePath(QStringLiteral("b 文件.txt"))});
    finderSync->perform(FinderSyncAction::SendDirectUploadMission);
    ASSERT_TRUE(server.waitForReceived(1));
    // Nothing was sent before this, so the first message is the upload. Its path is a list in the
    // order of the selection, and the whole map is compared, so an extra key would fail as well.
    EXPECT_EQ(server.received()[0],
              (QVariantMap{{"method", "Upload"},
                           {"path", QVariantList{QString::fromStdString(homePath("a.txt")), QString::fromStdString(homePath("b 文件.txt"))}}}));
}
