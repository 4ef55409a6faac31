// The link-search socket, in this process over the real socket against the local server: document links
// resolved, revealed (a recording owner of org.freedesktop.FileManager1 on the test's private bus) and
// opened (a recording handler of the file and web schemes), web links, invalid and expired links, and
// messages that arrive in pieces or broken.
#include "tests/Diskmere/AlertRecorder.h"
#include "tests/Diskmere/InProcessFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "platform/Paths.h"
#include "platform/UnixSocketClient.h"
#include "session/Localization.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDesktopServices>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace {

class FileManagerRecorder : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("ShowItems"))
            shown << message.arguments().value(0).toStringList();
        connection.send(message.createReply());
        return true;
    }
    QStringList shown;
};

class OpenRecorder : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { opened << url.toString(); }

public:
    QStringList opened;
};

} // namespace

class LinkSearchTest : public InProcessTest {
protected:
    void SetUp() override
    {
        InProcessTest::SetUp();
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        for (const QString& scheme : {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https")})
            QDesktopServices::setUrlHandler(scheme, &opens, "open");
        ASSERT_TRUE(sender.connect());
    }
    void TearDown() override
    {
        sender.close();
        for (const QString& scheme : {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https")})
            QDesktopServices::unsetUrlHandler(scheme);
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        InProcessTest::TearDown();
    }
    static QByteArray message(const QString& key, const QString& text)
    {
        return QJsonDocument(QJsonObject{{key, text}}).toJson(QJsonDocument::Indented) + "\r\n";
    }
    void send(const QByteArray& bytes) { ASSERT_TRUE(sender.send(bytes)); }
    static QString uriOf(const QString& displayPath) { return QUrl::fromLocalFile(Paths::mountPath() + displayPath).toString(); }

    UnixSocketClient sender{QDir(Paths::runtimeDirectory()).filePath(QStringLiteral("search_socket"))};
    FileManagerRecorder fileManager;
    OpenRecorder opens;
    AlertRecorder alerts;
};

TEST_F(LinkSearchTest, ADocumentLinkRevealsTheItemAndOpensOnlyASafeFile)
{
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    const Document deep = DirectSeed::addFolder(server, DirectSeed::addFolder(server, *team, QStringLiteral("Deep")), QStringLiteral("Er"));
    DirectSeed::addFile(server, deep, QStringLiteral("Notes.txt"), "notes");
    DirectSeed::addFile(server, deep, QStringLiteral("launch.desktop"), "[Desktop Entry]\nExec=sh -c 'touch /tmp/x'\n");
    const QString er = QStringLiteral("/GroupDocuments.localized/Team/Deep/Er");

    // A deep document whose folders were never listed: found, revealed and opened; the message comes in
    // pieces of a 600-byte text.
    QByteArray deepLink = message(QStringLiteral("AppEvent"), QStringLiteral("Dorvane://Team/Deep/Er/Notes.txt"));
    deepLink.insert(1, QByteArray(600 - deepLink.size(), ' '));
    for (const QByteArray& piece : {deepLink.left(250), deepLink.mid(250, 250), deepLink.mid(500)}) {
        send(piece);
        QThread::msleep(50);
    }
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !opens.opened.isEmpty(); }, 10000));
    EXPECT_EQ(fileManager.shown, QStringList{uriOf(er + QStringLiteral("/Notes.txt"))});
    EXPECT_EQ(opens.opened, QStringList{uriOf(er + QStringLiteral("/Notes.txt"))});

    // A desktop entry is revealed, never opened; a folder link (trailing "/") is revealed only.
    send(message(QStringLiteral("StatusBarSearching"), QStringLiteral("Dorvane://Team/Deep/Er/launch.desktop")));
    send(message(QStringLiteral("RightService"), QStringLiteral("Dorvane://Team/Deep/\n")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return fileManager.shown.size() == 3; }, 10000));
    EXPECT_EQ(fileManager.shown.value(1), uriOf(er + QStringLiteral("/launch.desktop")));
    EXPECT_EQ(fileManager.shown.value(2), uriOf(QStringLiteral("/GroupDocuments.localized/Team/Deep")));
    QThread::msleep(200);
    TestSupport::waitUntil([] { return false; }, 200);
    EXPECT_EQ(opens.opened.size(), 1);
}

TEST_F(LinkSearchTest, TextsThatAreNoDocumentLinkGetTheirAlertOrTheBrowser)
{
    const struct {
        QString key;
        QString text;
        const char* message; // the alert's message and informative text, or the opened web link
        const char* info;
    } cases[] = {
        {QStringLiteral("StatusBarSearching"), QStringLiteral("Dorvane://"), "", "链接地址无效"},
        {QStringLiteral("RightService"), QStringLiteral("just words"), "", "链接地址无效"},
        {QStringLiteral("RightService"), QStringLiteral("file:///home/u/x.desktop?http://"), "", "链接地址无效"},
        {QStringLiteral("AppEvent"), QStringLiteral("Dorvane://Team/Gone.txt"), "无法打开", "链接地址已失效"},
        // "." and ".." never walk a link out of its library: refused before the server is asked.
        {QStringLiteral("AppEvent"), QStringLiteral("Dorvane://Team/../Team/Gone.txt"), "", "链接地址无效"},
        {QStringLiteral("RightService"), QStringLiteral("Dorvane://Team/./Gone.txt"), "", "链接地址无效"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const qsizetype before = alerts.shown.size();
        send(message(c.key, c.text));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return alerts.shown.size() > before; }, 10000));
        const auto localized = [](const char* key) {
            return *key ? Localization::text(LocalizationDefaultTable, QString::fromUtf8(key)) : QString();
        };
        EXPECT_EQ(alerts.shown.last().text, localized(c.message));
        EXPECT_EQ(alerts.shown.last().info, localized(c.info));
    }
    // A web link opens in the browser; with both keys, the search window's text counts.
    send(QJsonDocument(QJsonObject{{QStringLiteral("StatusBarSearching"), QStringLiteral("see https://example.org/a b")},
                                   {QStringLiteral("RightService"), QStringLiteral("Dorvane://")}})
             .toJson()
         + "\r\n");
    send(message(QStringLiteral("RightService"), QStringLiteral("https://example.org/page?q=1")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !opens.opened.isEmpty(); }, 5000));
    TestSupport::waitUntil([] { return false; }, 300);
    // "see https://..." is no absolute web address: it gets the invalid-link alert, not the browser.
    EXPECT_EQ(opens.opened, QStringList{QStringLiteral("https://example.org/page?q=1")});
    EXPECT_TRUE(fileManager.shown.isEmpty());
}

TEST_F(LinkSearchTest, ABrokenMessageDoesNotStopTheNextOne)
{
    // A value whose braces never close, one that does not parse, then good messages in the same write
    // and in the next one: only the broken ones are dropped.
    send(QByteArray("{\"RightService\": {\"never\": [\r\n{\"RightService\": ]\r\n")
         + message(QStringLiteral("RightService"), QStringLiteral("https://example.org/same")));
    QThread::msleep(100);
    send(message(QStringLiteral("RightService"), QStringLiteral("https://example.org/next")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return opens.opened.size() == 2; }, 5000));
    EXPECT_EQ(opens.opened, (QStringList{QStringLiteral("https://example.org/same"), QStringLiteral("https://example.org/next")}));
    // Half a message from a connection that then goes does not spoil the next connection's messages.
    {
        UnixSocketClient half(sender.path());
        ASSERT_TRUE(half.connect());
        ASSERT_TRUE(half.send("{\"RightService\": \"https://example.org/ha"));
        QThread::msleep(100);
    }
    send(message(QStringLiteral("RightService"), QStringLiteral("https://example.org/after")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return opens.opened.size() == 3; }, 5000));
    EXPECT_EQ(opens.opened.value(2), QStringLiteral("https://example.org/after"));
}

#include "test_LinkSearch.moc"
