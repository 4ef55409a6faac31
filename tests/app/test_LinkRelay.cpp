// Links and Services text handed over by a second start reach the real Diskmere over its search socket,
// which reveals the document in the file manager (a recording stand-in here), also after the socket's
// connection was lost.
#include "app/AppDelegate.h"
#include "app/SearchWindowsController.h"
#include "platform/Paths.h"
#include "platform/UnixSocketClient.h"
#include "session/Localization.h"
#include "tests/app/AppFixture.h"

#include <QLineEdit>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Each test runs a real Diskmere under its own AppDelegate and judges the result by the lines a
// recorder process notes in place of the file manager. The server and the Dorvane name are set up
// once for the suite, while recorder, sign-in and volume are started anew for every test. Where an
// earlier line could match as well, a test counts matching lines before its action and waits for
// the count to grow.
class LinkRelay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        AppFixture::startServer();
        AppFixture::claimDorvaneName();
    }

    // The recorder starts first because Diskmere shows the mount folder itself once it has
    // mounted, and that call must already find a listener.
    void SetUp() override
    {
        ASSERT_TRUE(fileManager.start(QStringLiteral("file-manager-recorder")));
        ASSERT_TRUE(AppFixture::signInAlice());
        delegate.addObservers();
        delegate.initialMenu();
        ASSERT_TRUE(AppFixture::startVolume(delegate));
        // A started volume does not yet mean a connected search socket. The client may still be
        // null here, so the pointer is tested before isConnected().
        ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.serviceClient() && delegate.serviceClient()->isConnected(); }))
            << "Dorvane did not connect to the search socket";
    }

    void TearDown() override
    {
        AppFixture::stopVolume(delegate);
        AppFixture::cleanMountPoint();
    }

    static QString revealOfDocument()
    {
        return QStringLiteral("ShowItems ")
               + QUrl::fromLocalFile(Paths::mountPath() + QStringLiteral("/GroupDocuments.localized/Team/a b.txt")).toString();
    }

    // Declared before the delegate, so it is destroyed after it.
    RecorderProcess fileManager;
    AppDelegate delegate;
};

TEST_F(LinkRelay, ALinkAndServicesTextRevealTheDocument)
{
    // The same document in two spellings: a percent-encoded link alone, and raw text with a space
    // and a capital scheme behind --service.
    const QList<QStringList> handedOver{{QStringLiteral("dorvane://Team/a%20b.txt")},
                                        {QStringLiteral("--service"), QStringLiteral("Dorvane://Team/a b.txt")}};
    for (const QStringList& arguments : handedOver) {
        // Both rounds expect the same line, so without this count the first reveal would also
        // satisfy the second round.
        const qsizetype before = fileManager.lines().filter(revealOfDocument()).size();
        delegate.handOver(arguments);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return fileManager.lines().filter(revealOfDocument()).size() > before; }))
            << arguments.join(' ').toStdString() << "\n" << fileManager.lines().join('\n').toStdString();
    }
}

TEST_F(LinkRelay, ALinkAfterTheConnectionWasLostConnectsOnceMore)
{
    // The hand-over follows at once, so handOver itself has to bring the connection back.
    delegate.serviceClient()->close();
    delegate.handOver({QStringLiteral("dorvane://Team/a%20b.txt")});
    EXPECT_TRUE(fileManager.waitForLine(revealOfDocument())) << fileManager.lines().join('\n').toStdString();
}

TEST_F(LinkRelay, TheVolumeItemWhileTheServiceRunsShowsTheMountFolder)
{
    const QString showFolder = QStringLiteral("ShowFolders ") + QUrl::fromLocalFile(Paths::mountPath()).toString();
    // Diskmere shows the folder once itself when it has mounted.
    fileManager.waitForLine(showFolder, 3000);
    const qsizetype before = fileManager.lines().filter(showFolder).size();
    // An unchanged process id at the end shows that the menu item used the running service and
    // started no other.
    const pid_t service = delegate.diskServiceProcessIdentifier();
    delegate.showDorvaneWindow();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return fileManager.lines().filter(showFolder).size() > before; }));
    EXPECT_EQ(delegate.diskServiceProcessIdentifier(), service);
}

TEST_F(LinkRelay, TheSearchWindowsTextReachesDiskmere)
{
    SearchWindowsController search;
    search.showWindow();
    auto* field = search.window()->findChild<QLineEdit*>(QStringLiteral("txtSearchInputField"));
    // A document link reveals the document; an empty text gets Diskmere's invalid-link alert.
    const qsizetype before = fileManager.lines().filter(revealOfDocument()).size();
    field->setText(QStringLiteral("Dorvane://Team/a b.txt"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return fileManager.lines().filter(revealOfDocument()).size() > before; }))
        << fileManager.lines().join('\n').toStdString();
    // Taken before the empty text is sent, so an older alert in the log cannot match.
    const qsizetype from = TestSupport::logLines().size();
    field->clear();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(AppFixture::waitForLog(Localization::text(LocalizationDefaultTable, QStringLiteral("链接地址无效")), from));
}

} // namespace
