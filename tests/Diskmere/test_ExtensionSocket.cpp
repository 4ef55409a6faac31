// The file-manager extension's socket, in this process over the real socket against the local server:
// the badge answers, the menu answers, the upload request, and how the messages are framed when they
// arrive in pieces, several at once or from two clients at the same time.
#include "tests/Diskmere/AlertRecorder.h"
#include "tests/Diskmere/ExtensionClient.h"
#include "tests/Diskmere/InProcessFixture.h"

#include "Diskmere/ServiceController.h"
#include "cache/DVServiceWindows.h"
#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/Fault.h"
#include "docserver/FaultInjector.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"

#include <QThread>

namespace {

// Each test connects one or two clients to the extension socket, writes maps holding a method and
// a path, and reads the answers back in order. The service runs in the same process, so a test
// first prepares an item's state in the store, or the local server's reply through a fault, and
// then sends its request. Answers on one connection are read in sequence, so one left unread would
// be taken for the answer to a later request. The controller is the process's default one, and
// whatever a test replaces on it has to be taken away again.
const QString kTeam = QStringLiteral("/GroupDocuments.localized/Team");
const QString kPlan = kTeam + QStringLiteral("/Plan.docx");
const QString kDrafts = kTeam + QStringLiteral("/Drafts");

// The path is a QVariant because an upload request carries a list under the same key, and because
// the tests also send numbers and lists where a text belongs.
QVariantMap request(const QString& method, const QVariant& path)
{
    return {{QStringLiteral("method"), method}, {QStringLiteral("path"), path}};
}

} // namespace

class ExtensionSocketTest : public InProcessTest {
protected:
    // The base class has to be set up first, since the store and the local server are used right
    // after it.
    void SetUp() override
    {
        InProcessTest::SetUp();
        controller = ServiceController::defaultController();
        ASSERT_NE(controller, nullptr);
        ASSERT_NE(controller->server(), nullptr);
        DocServer& server = docServer();
        const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
        ASSERT_TRUE(team.has_value());
        // The files are added on the server only if the store does not know the plan yet, so a
        // later test in the same process does not add them twice. In that case the plan member
        // stays default-constructed.
        if (!store->itemWithDisplayPath(kPlan)) {
            plan = DirectSeed::addFile(server, *team, QStringLiteral("Plan.docx"), "plan");
            DirectSeed::addFolder(server, *team, QStringLiteral("Drafts"));
        }
        // The folders are listed from the root down to the library. The two checks below make sure
        // that the seeded file and folder are then in the store, which setState and the menu
        // requests build on.
        listFolders({QStringLiteral("/"), QStringLiteral("/GroupDocuments.localized"), kTeam});
        ASSERT_TRUE(store->itemWithDisplayPath(kPlan));
        ASSERT_TRUE(store->itemWithDisplayPath(kDrafts));
    }
    void TearDown() override
    {
        // A test may end with a replaced server reply still in place, as the version 5 case of the
        // menu test does; it must not reach the next test.
        docServer().faults().clear();
        InProcessTest::TearDown();
    }
    // Display paths start with a slash, so they are appended to the mount path without a
    // separator.
    QString full(const QString& displayPath) const { return controller->mountPath() + displayPath; }
    // A failed ASSERT in here leaves only this helper, not the calling test, which then goes on
    // with the old state.
    void setState(const QString& displayPath, qint64 syncState, qint64 attrbute)
    {
        const std::shared_ptr<DVItem> item = store->itemWithDisplayPath(displayPath);
        ASSERT_TRUE(item);
        item->setSyncState(syncState);
        item->setAttrbute(attrbute);
        ASSERT_TRUE(store->saveChanges());
    }
    // The menu tokens the service answers for the item.
    std::optional<QString> menuOf(ExtensionClient& extension, const QString& displayPath)
    {
        // This helper returns a value, so it can use only EXPECT; the ASSERT macros need a
        // function returning void.
        EXPECT_TRUE(extension.write(ExtensionClient::message(request(QStringLiteral("Menu"), full(displayPath)))));
        const std::optional<QVariantMap> answer = extension.next();
        // An absent value keeps "no answer came" apart from a menu that was answered, and compares
        // unequal to every expected string.
        if (!answer)
            return std::nullopt;
        EXPECT_EQ(answer->value(QStringLiteral("method")).toString(), QStringLiteral("Menu"));
        EXPECT_EQ(answer->value(QStringLiteral("path")).toString(), full(displayPath));
        return answer->value(QStringLiteral("param")).toString();
    }

    ServiceController* controller = nullptr;
    Document plan;
};

// First in the file: nobody has spoken to this process's socket yet.
TEST_F(ExtensionSocketTest, APushedBadgeReachesOnlyAClientThatHasSpoken)
{
    ExtensionClient extension;
    ASSERT_TRUE(extension.connect());
    // The client is connected but has not written anything, so the push has nobody to go to. Only
    // waiting shows that nothing arrives.
    controller->tellFinderSyncTheFileBadgeWithBadge(kPlan, QStringLiteral("syncing"));
    EXPECT_FALSE(extension.next(300).has_value());

    // State 0 is one that gets a badge, so the request that makes this client known is certain to
    // be answered.
    setState(kPlan, 0, 0);
    ASSERT_TRUE(extension.write(ExtensionClient::message(request(QStringLiteral("Icon"), full(kPlan)))));
    // The answer to the request itself is taken off first. It would say "cloud" for state 0, so
    // the "syncing" read next can only be the push.
    ASSERT_TRUE(extension.next().has_value());
    controller->tellFinderSyncTheFileBadgeWithBadge(kPlan, QStringLiteral("syncing"));
    const std::optional<QVariantMap> pushed = extension.next();
    ASSERT_TRUE(pushed.has_value());
    EXPECT_EQ(pushed->value(QStringLiteral("param")).toString(), QStringLiteral("syncing"));

    // Pushes follow the client that sent data last.
    ExtensionClient second;
    ASSERT_TRUE(second.connect());
    ASSERT_TRUE(second.write(ExtensionClient::message(request(QStringLiteral("Icon"), full(kPlan)))));
    ASSERT_TRUE(second.next().has_value());
    controller->tellFinderSyncTheFileBadgeWithBadge(kPlan, QStringLiteral("failed"));
    ASSERT_TRUE(second.next().has_value());
    // The first client is still connected and has spoken earlier, yet the push for the second one
    // must not reach it as well.
    EXPECT_FALSE(extension.next(300).has_value());
}

TEST_F(ExtensionSocketTest, AnIconRequestIsAnsweredWithTheBadgeOfTheItemsState)
{
    ExtensionClient extension;
    ASSERT_TRUE(extension.connect());
    // The attribute bit 0x2 matters only together with state 3, where "local" becomes "locked";
    // with state 2 the badge stays "syncing". State 7 has no badge at all.
    const struct {
        QString path;
        qint64 syncState;
        qint64 attrbute;
        const char* badge; // "" for no answer
    } cases[] = {
        {kPlan, 0, 0, "cloud"},     {kPlan, 1, 0, "cloud"},     {kPlan, 2, 0, "syncing"},  {kPlan, 3, 0, "local"},
        {kPlan, 4, 0, "syncing"},   {kPlan, 5, 0, "failed"},    {kPlan, 2, 0x2, "syncing"}, {kPlan, 3, 0x2, "locked"},
        {kPlan, 7, 0, ""},
        // A folder made locally is never synchronised and shows no badge, whatever its state.
        {QStringLiteral("/.Trashes"), 3, 0, ""},
        {QStringLiteral("/Nothing/here"), 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path.toStdString() << " state " << c.syncState << " attr " << c.attrbute);
        // A path the store does not know has no state to set; its request is sent all the same.
        if (store->itemWithDisplayPath(c.path))
            setState(c.path, c.syncState, c.attrbute);
        ASSERT_TRUE(extension.write(ExtensionClient::message(request(QStringLiteral("Icon"), full(c.path)))));
        // A request that gets no answer is followed by one that does: the next answer must be that one's.
        ASSERT_TRUE(extension.write(ExtensionClient::message(request(QStringLiteral("Menu"), full(kDrafts)))));
        std::optional<QVariantMap> answer = extension.next();
        ASSERT_TRUE(answer.has_value());
        // With a badge two answers are due, the icon and then the menu; without one the menu is
        // already the first. For state 7 the answer read above is therefore the one checked after
        // this block.
        if (*c.badge) {
            EXPECT_EQ(answer->value(QStringLiteral("method")).toString(), QStringLiteral("Icon"));
            EXPECT_EQ(answer->value(QStringLiteral("path")).toString(), full(c.path));
            EXPECT_EQ(answer->value(QStringLiteral("param")).toString().toStdString(), c.badge);
            answer = extension.next();
            ASSERT_TRUE(answer.has_value());
        }
        EXPECT_EQ(answer->value(QStringLiteral("method")).toString(), QStringLiteral("Menu"));
    }
    // The last row for this file left it in state 7, which is never answered. Without this reset
    // the closing icon request below would wait in vain.
    setState(kPlan, 0, 0);

    // Paths outside the volume, paths with "." or ".." names, or no text at all, are ignored rather than
    // cut into some other path.
    for (const QVariant& path : {QVariant(QStringLiteral("/etc/passwd")), QVariant(controller->mountPath() + QStringLiteral("X/a")),
                                 QVariant(controller->mountPath() + QStringLiteral("/GroupDocuments.localized/..") + kPlan),
                                 QVariant(controller->mountPath() + QStringLiteral("/.") + kPlan),
                                 QVariant(42), QVariant(QVariantList{full(kPlan)})}) {
        // Neither request may produce an answer. The path with ".." would lead back to the real
        // file if it were resolved, and the one with "X/a" starts with the mount path's text but
        // lies beside the volume.
        ASSERT_TRUE(extension.write(ExtensionClient::message(request(QStringLiteral("Icon"), path))));
        ASSERT_TRUE(extension.write(ExtensionClient::message(request(QStringLiteral("Menu"), path))));
    }
    // One good request closes the series. Its answer has to be the first to arrive, so any answer
    // to an ignored path would show up here instead.
    ASSERT_TRUE(extension.write(ExtensionClient::message(request(QStringLiteral("Icon"), full(kPlan)))));
    const std::optional<QVariantMap> answer = extension.next();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value(QStringLiteral("path")).toString(), full(kPlan));
}

TEST_F(ExtensionSocketTest, TheMenuOffersFavouritesAboveVersionFiveAndPreviewForFiles)
{
    ExtensionClient extension;
    ASSERT_TRUE(extension.connect());
    const std::shared_ptr<DVItem> file = store->itemWithDisplayPath(kPlan);
    ASSERT_TRUE(file && !file->identifier().isEmpty());
    std::optional<DVError> error;
    // The file may or may not be a favourite from before. Both are a fine start, so the error of
    // this call is not looked at and is reset before the next one.
    DVNetworking::sharedNetworking().deleteFavoriteFile(file->identifier(), &error);

    // Version 6 stands for the server's own reply, with no fault set; any other number replaces
    // the configuration reply. Clearing first keeps at most one such reply in place.
    const auto serverVersion = [&](int version) {
        docServer().faults().clear();
        if (version == 6)
            return;
        Fault old;
        old.target = QStringLiteral("auth1.getconfig");
        old.kind = Fault::Kind::Reply;
        old.times = 0;
        old.reply = QJsonObject{{QStringLiteral("server_version"), version}, {QStringLiteral("https"), true}};
        docServer().faults().add(old);
    };
    serverVersion(6);
    EXPECT_EQ(menuOf(extension, kPlan), QStringLiteral("favorite,preview"));
    EXPECT_EQ(menuOf(extension, kDrafts), QStringLiteral("favorite"));
    error.reset();
    DVNetworking::sharedNetworking().addFavoriteFile(file->identifier(), &error);
    // The message is built only if the check fails, so the error is dereferenced only when there
    // is one.
    ASSERT_FALSE(error.has_value()) << error->debugDescription().toStdString();
    EXPECT_EQ(menuOf(extension, kPlan), QStringLiteral("favorited,preview"));

    serverVersion(5);
    // The file is still a favourite from the step above, so it is the version alone that removes
    // the entry.
    EXPECT_EQ(menuOf(extension, kPlan), QStringLiteral("preview"));
    EXPECT_EQ(menuOf(extension, kDrafts), QString(""));
}

TEST_F(ExtensionSocketTest, AnUploadRequestFillsTheDirectUploadWindowOnlyWhileOnline)
{
    AlertRecorder alerts;
    ExtensionClient extension;
    ASSERT_TRUE(extension.connect());
    const QStringList paths{QStringLiteral("/home/u/report.pdf"), QStringLiteral("/home/u/photos")};
    // A list with something other than a text in it is not taken.
    ASSERT_TRUE(extension.write(ExtensionClient::message(
        request(QStringLiteral("Upload"), QVariantList{QStringLiteral("/home/u/a"), 7}))));
    ASSERT_TRUE(extension.write(ExtensionClient::message(request(QStringLiteral("Upload"), QVariant(paths)))));
    // An upload request is not answered on the socket, so the test polls the names held by the
    // upload window.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return DVServiceWindows::current()->directUploadFileNames() == paths; }));
    EXPECT_TRUE(alerts.shown.isEmpty());

    // From here on the service believes it is offline, whatever the local server does.
    controller->setReachabilityCheck([] { return false; });
    ASSERT_TRUE(extension.write(ExtensionClient::message(request(QStringLiteral("Upload"), QVariantList{QStringLiteral("/home/u/other")}))));
    // The alert also shows that the request has been handled, so the check that the names are
    // unchanged does not run too early.
    EXPECT_TRUE(alerts.waitForText(ErrorMessage::errorForNetDown().localizedDescription()));
    // The controller is shared by the whole process, and a check left in place would keep it
    // offline for later tests.
    controller->setReachabilityCheck({});
    EXPECT_EQ(DVServiceWindows::current()->directUploadFileNames(), paths);
}

TEST_F(ExtensionSocketTest, MessagesArriveWholeHoweverTheyAreCut)
{
    ExtensionClient extension;
    ASSERT_TRUE(extension.connect());
    // Spaces after the first byte lengthen the message without changing its content. The length
    // must not be below the message's own size, as nothing is ever cut off.
    const auto paddedMenu = [&](const QString& displayPath, int length) {
        QByteArray bytes = ExtensionClient::message(request(QStringLiteral("Menu"), full(displayPath)));
        bytes.insert(1, QByteArray(length - bytes.size(), ' '));
        return bytes;
    };
    // A missing answer counts as false, the same as one for another path.
    const auto answeredFor = [&](const QString& displayPath) {
        const std::optional<QVariantMap> answer = extension.next();
        return answer && answer->value(QStringLiteral("path")).toString() == full(displayPath);
    };

    // Two messages in one write, in order.
    ASSERT_TRUE(extension.write(ExtensionClient::message(request(QStringLiteral("Menu"), full(kPlan)))
                                + ExtensionClient::message(request(QStringLiteral("Menu"), full(kDrafts)))));
    EXPECT_TRUE(answeredFor(kPlan));
    EXPECT_TRUE(answeredFor(kDrafts));

    // 300 bytes at once arrive as 256 + 44.
    ASSERT_TRUE(extension.write(paddedMenu(kPlan, 300)));
    EXPECT_TRUE(answeredFor(kPlan));

    // A first read of 256 bytes that ends inside a multi-byte character.
    const QString chinese = kTeam + QStringLiteral("/设计稿.docx");
    // This fixture seeds no file of that name; only the path in the answer is compared, which
    // shows whether the characters survived the cut.
    QByteArray wide = ExtensionClient::message(request(QStringLiteral("Menu"), full(chinese)));
    const qsizetype nameAt = wide.indexOf("设计稿");
    // If the name starts at offset 120, for example, 135 spaces move it to offset 255. The first
    // 256 bytes then end with one byte of the character, and its other two come with the second
    // write.
    wide.insert(1, QByteArray(255 - nameAt, ' ')); // the first of its three bytes is byte 256
    // This also catches a name that was not found in the raw bytes, or that already started beyond
    // offset 255.
    ASSERT_EQ(wide.mid(255, 3), QByteArray("设"));
    ASSERT_TRUE(extension.write(wide.left(256)));
    // Without the pause the socket could hand over both writes in a single read, and the cut would
    // not be tested.
    QThread::msleep(100);
    ASSERT_TRUE(extension.write(wide.mid(256)));
    EXPECT_TRUE(answeredFor(chinese));

    // One message in three small pieces, each its own read.
    const QByteArray pieces = ExtensionClient::message(request(QStringLiteral("Menu"), full(kDrafts)));
    // The pieces are bytes 0 to 9, bytes 10 to 29 and the rest, so no byte is sent twice or left
    // out.
    for (const QByteArray& piece : {pieces.left(10), pieces.mid(10, 20), pieces.mid(30)}) {
        ASSERT_TRUE(extension.write(piece));
        QThread::msleep(100);
    }
    EXPECT_TRUE(answeredFor(kDrafts));

    // Two connections interleaving their pieces: each message arrives whole, each answer on its own line.
    ExtensionClient other;
    ASSERT_TRUE(other.connect());
    const QByteArray mine = ExtensionClient::message(request(QStringLiteral("Menu"), full(kPlan)));
    const QByteArray theirs = ExtensionClient::message(request(QStringLiteral("Menu"), full(kDrafts)));
    // A buffer shared by both connections would now collect 15 bytes of one message followed by 20
    // of the other, and neither could be read. Each connection needs its own.
    ASSERT_TRUE(extension.write(mine.left(15)));
    QThread::msleep(100);
    ASSERT_TRUE(other.write(theirs.left(20)));
    QThread::msleep(100);
    ASSERT_TRUE(extension.write(mine.mid(15)));
    QThread::msleep(100);
    ASSERT_TRUE(other.write(theirs.mid(20)));
    EXPECT_TRUE(answeredFor(kPlan));
    const std::optional<QVariantMap> otherAnswer = other.next();
    ASSERT_TRUE(otherAnswer.has_value());
    EXPECT_EQ(otherAnswer->value(QStringLiteral("path")).toString(), full(kDrafts));
    // The first client has had its one answer; the other's must not be sent to it too.
    EXPECT_FALSE(extension.next(300).has_value());
}
