// The search window against a listener on "search_socket" in the runtime folder: Return sends the text as
// one indented JSON message, other keys send nothing, closing empties the field and keeps the connection,
// and a window loaded before the listener existed still delivers once it is there.
#include "app/SearchSocketPath.h"
#include "app/SearchWindowsController.h"
#include "platform/UnixSocketServer.h"
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMutex>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Listener : public UnixSocketServerDelegate {
public:
    Listener() : server(searchSocketPath(), this) {}
    bool listen() { return server.listen(5); }

    void socketServerDidAcceptClient(UnixSocketServer&, const QString& clientID) override
    {
        QMutexLocker lock(&mutex);
        clients.insert(clientID);
    }
    void socketServerDidReceiveData(UnixSocketServer&, const QByteArray& data, const QString&) override
    {
        QMutexLocker lock(&mutex);
        bytes += data;
    }
    QByteArray received()
    {
        QMutexLocker lock(&mutex);
        return bytes;
    }
    qsizetype clientCount()
    {
        QMutexLocker lock(&mutex);
        return clients.size();
    }
    // The texts of the complete messages so far.
    QStringList texts()
    {
        QStringList result;
        for (const QByteArray& message : received().split('\r')) {
            const QByteArray json = message.trimmed();
            if (!json.isEmpty())
                result << QJsonDocument::fromJson(json).object().value(QStringLiteral("StatusBarSearching")).toString();
        }
        return result;
    }

    QMutex mutex;
    QByteArray bytes;
    QSet<QString> clients;
    UnixSocketServer server;
};

QLineEdit* fieldOf(SearchWindowsController& controller)
{
    return controller.window()->findChild<QLineEdit*>(QStringLiteral("txtSearchInputField"));
}

void type(QLineEdit* field, const QString& text)
{
    field->clear();
    QTest::keyClicks(field, text);
}

TEST(SearchWindow, ReturnSendsOneIndentedMessageWithTheTextAsItIs)
{
    Listener listener;
    ASSERT_TRUE(listener.listen());
    SearchWindowsController controller;
    controller.showWindow();
    QLineEdit* field = fieldOf(controller);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return listener.clientCount() == 1; }));

    const QString longLink = QStringLiteral("Dorvane://Team/") + QString(600, QLatin1Char('x')) + QStringLiteral(".txt");
    const QStringList sent{QStringLiteral("Dorvane://Team/a b.txt"), QString(), longLink};
    for (const QString& text : sent) {
        type(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return listener.texts().size() == sent.size(); }));
    EXPECT_EQ(listener.texts(), sent);
    // Pretty-printed, each message ended the way Diskmere splits them; the field keeps the last text.
    const QByteArray first = QJsonDocument(QJsonObject{{QStringLiteral("StatusBarSearching"), sent[0]}}).toJson(QJsonDocument::Indented) + "\r\n";
    EXPECT_TRUE(listener.received().startsWith(first));
    EXPECT_EQ(field->text(), longLink);

    // Other keys send nothing.
    const qsizetype before = listener.received().size();
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Tab, Qt::Key_A})
        QTest::keyClick(field, key);
    QTest::qWait(200);
    EXPECT_EQ(listener.received().size(), before);
}

TEST(SearchWindow, ClosingEmptiesTheFieldAndReopeningKeepsTheOneConnection)
{
    Listener listener;
    ASSERT_TRUE(listener.listen());
    SearchWindowsController controller;
    controller.showWindow();
    QLineEdit* field = fieldOf(controller);
    type(field, QStringLiteral("https://example.org/page"));
    QTest::keyClick(controller.window(), Qt::Key_Escape);
    EXPECT_FALSE(controller.window()->isVisible());
    EXPECT_TRUE(field->text().isEmpty());

    controller.showWindow();
    type(field, QStringLiteral("again"));
    QTest::keyClick(field, Qt::Key_Enter);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return listener.texts() == QStringList{QStringLiteral("again")}; }));
    EXPECT_EQ(listener.clientCount(), 1);
}

TEST(SearchWindow, AWindowLoadedBeforeTheListenerDeliversOnceItIsThere)
{
    SearchWindowsController controller;
    controller.showWindow();
    EXPECT_FALSE(controller.isConnected());
    QLineEdit* field = fieldOf(controller);
    type(field, QStringLiteral("lost"));
    QTest::keyClick(field, Qt::Key_Return);

    Listener listener;
    ASSERT_TRUE(listener.listen());
    type(field, QStringLiteral("Dorvane://Team/x"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !listener.texts().isEmpty(); }));
    EXPECT_EQ(listener.texts(), QStringList{QStringLiteral("Dorvane://Team/x")});
    EXPECT_TRUE(controller.isConnected());
}

} // namespace
