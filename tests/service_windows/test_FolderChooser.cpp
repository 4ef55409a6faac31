// The direct-upload window's folder chooser: a real web view on the install's page against the local
// server over HTTPS (its CA trusted as browsers trust one). The page is driven as a user drives it; what
// it hands back is checked; it stays on its own page.
#include "tests/service_windows/TransferWindowFixture.h"
#include "tests/service_windows/WebPageTestSupport.h"
#include "tests/support/BrowserTrust.h"

#include "docserver/DirectSeed.h"
#include "service_windows/FSWindowBridge.h"
#include "service_windows/FSWindowController.h"
#include "session/DVNetworking.h"
#include "session/Localization.h"

#include <QClipboard>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace TestSupport;

namespace {

using WebPageTest::sharedContexts;

// Drives the direct-upload window's folder chooser from both ends: the values handed to its page,
// and what the page's scripts and clicks do to the window. The first test needs neither server nor
// web view; it checks how a session record and the server's configuration become page variables.
// The other tests share a fixture that signs in to a local server, seeds folders, opens the upload
// window and then the chooser from it. Scripts run in the page stand for the user's clicks, and
// the results are read back from the window, the transfer object, the clipboard or the log.
TEST(PageVariables, SchemeAndPortsFollowTheSignInRecordAndNeverGoLower)
{
    const FSWindowVariables::Session https{QStringLiteral("docs.example"), QStringLiteral("19999"), QStringLiteral("19124"),
                                           QStringLiteral("u1"), QStringLiteral("t1"), QStringLiteral("Ann")};
    // The two sessions differ in their ports alone, so a different scheme in the results can come
    // only from the ports together with the configuration flag.
    FSWindowVariables::Session http = https;
    http.authPort = QStringLiteral("9998");
    http.filePort = QStringLiteral("9123");
    // An absent flag means the configuration is unknown, and then the record decides: 9998 and
    // 9123 stay on http, 19999 and 19124 on https. A flag of true lifts an http record to https
    // and moves each port up by one, 9998 to 9999 and 9123 to 9124. A flag of false does not pull
    // an https record down.
    const struct {
        FSWindowVariables::Session session;
        std::optional<bool> config;
        QString host, varnPort, tobelPort;
    } cases[] = {
        {https, std::nullopt, QStringLiteral("https://docs.example"), QStringLiteral("19999"), QStringLiteral("19124")},
        {https, false, QStringLiteral("https://docs.example"), QStringLiteral("19999"), QStringLiteral("19124")},
        {https, true, QStringLiteral("https://docs.example"), QStringLiteral("19999"), QStringLiteral("19124")},
        {http, true, QStringLiteral("https://docs.example"), QStringLiteral("9999"), QStringLiteral("9124")},
        {http, false, QStringLiteral("http://docs.example"), QStringLiteral("9998"), QStringLiteral("9123")},
        {http, std::nullopt, QStringLiteral("http://docs.example"), QStringLiteral("9998"), QStringLiteral("9123")},
    };
    for (const auto& c : cases) {
        const FSWindowVariables v = FSWindowVariables::make(c.session, c.config, Localization::Language::TraditionalChinese, {});
        EXPECT_EQ(v.ochost, c.host) << c.session.authPort.toStdString();
        EXPECT_EQ(v.VarnPort, c.varnPort);
        EXPECT_EQ(v.TobelPort, c.tobelPort);
        EXPECT_EQ(v.oclocale, QStringLiteral("zh-tw"));
    }
    // The slash in the name shows whether the document text keeps it plain; some JSON writers
    // would escape it as \/.
    const QVariantMap document{{QStringLiteral("docid"), QStringLiteral("gns://A/B")}, {QStringLiteral("name"), QStringLiteral("a/b.txt")}};
    const QString text = FSWindowVariables::make(https, true, Localization::Language::English, document).ocdocstr;
    EXPECT_TRUE(text.contains(QStringLiteral("\"a/b.txt\""))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("\\/")));
    // An empty document still gives a JSON object, not an empty string. Trimming drops the outer
    // whitespace, so only the braces and the line break between them are compared.
    EXPECT_EQ(FSWindowVariables::make(https, true, Localization::Language::English, {}).ocdocstr.trimmed(), QStringLiteral("{\n}"));
}

class FolderChooserTest : public TransferWindowTest {
protected:
    // The base set-up comes before the rest because the certificate path and the account are read
    // from its running server. The certificate has to be trusted before a chooser loads its page
    // over HTTPS. The language is fixed because later checks compare Chinese texts, such as the
    // button's label.
    void SetUp() override
    {
        ASSERT_TRUE(sharedContexts);
        TransferWindowTest::SetUp();
        QString error;
        ASSERT_TRUE(trustCaForBrowsers(docserver.server().caFilePath(), &error)) << error.toStdString();
        Localization::setLanguage(Localization::Language::SimplifiedChinese);
        // The account gets full rights on this library, and the tests expect it as the destination
        // a fresh upload window starts with.
        own = DirectSeed::addLibrary(docserver.server(), QStringLiteral("userdoc"), QStringLiteral("我的文档"),
                                     {{docserver.account, fullRights}});
        inbox = DirectSeed::addFolder(docserver.server(), docserver.library, QStringLiteral("Inbox"));
    }
    void TearDown() override
    {
        // The language is shared by the whole process, so it is reset here to keep Chinese texts
        // out of later tests.
        Localization::setLanguage(std::nullopt);
        TransferWindowTest::TearDown();
    }

    // Returns the window this call opened, or null if none replaced the earlier one within the 30
    // seconds. Callers must check for null before using it.
    DVDirectUploadWindowController* openWindow()
    {
        // A guarded pointer turns null when the old window is destroyed, so a new window that
        // happens to get the same address still counts as different.
        QPointer<DVDirectUploadWindowController> before = transfer->directUploadWindowController();
        DVFileCacheManager::sharedInstance().showDirctUploadPanel();
        TestSupport::waitUntil([&] {
            DVDirectUploadWindowController* now = transfer->directUploadWindowController();
            return now && now != before && !now->isBusy();
        }, 30000);
        return transfer->directUploadWindowController() != before ? transfer->directUploadWindowController() : nullptr;
    }
    // Presses "浏览" and waits until the page has listed the libraries.
    FSWindowController* openChooser(DVDirectUploadWindowController* window)
    {
        window->browseButton()->click();
        // Read straight after the click, so the controller must already exist when the click
        // handler returns; only the page's content is waited for.
        FSWindowController* chooser = window->docSelectorController();
        if (!chooser)
            return nullptr;
        // The test for document.body covers polls that arrive before the page has a body. If the
        // libraries never appear, the failure shows the page's own message text, but the chooser
        // is still returned.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return run(chooser, QStringLiteral("document.body && document.body.dataset.ready")).toString() == "libraries"; }, 60000))
            << run(chooser, QStringLiteral("document.getElementById('message').textContent")).toString().toStdString();
        return chooser;
    }
    static QVariant run(FSWindowController* window, const QString& script) { return WebPageTest::run(window, script); }
    // Clicks the tree node of the name, as the user does.
    static bool clickNode(FSWindowController* chooser, const QString& name)
    {
        // Matching the end of the text lets a node carry something in front of its name. The first
        // match in document order wins, so "box" would also hit "Inbox". The name is pasted
        // between single quotes and must hold no quote or backslash.
        const QString script = QStringLiteral("(() => { for (const n of document.querySelectorAll('.node')) "
                                              "if (n.textContent.endsWith(%1)) { n.click(); return true; } return false; })()")
                                   .arg(QStringLiteral("'") + name + QStringLiteral("'"));
        bool clicked = false;
        // Child nodes may appear some time after their parent is clicked, so the search repeats.
        // The wait ends at the first true result, which keeps the node from being clicked twice.
        TestSupport::waitUntil([&] { return clicked = run(chooser, script).toBool(); }, 20000);
        return clicked;
    }

    Document own;
    // Its document id is what the upload window must hold after the folder is picked.
    Document inbox;
};

TEST_F(FolderChooserTest, AFolderPickedInThePageBecomesTheDestination)
{
    DVDirectUploadWindowController* window = openWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->destinationPathText()->text(), QStringLiteral("/我的文档"));
    FSWindowController* first = openChooser(window);
    ASSERT_TRUE(first);
    // Opening the second chooser may delete the first, so a plain pointer could dangle; a deleted
    // chooser and a hidden one both pass the check below.
    QPointer<FSWindowController> firstGuard(first);
    // Reopened: one chooser, the first closed.
    FSWindowController* chooser = openChooser(window);
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(!firstGuard || !firstGuard->isVisible());
    EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Dorvane"));
    EXPECT_EQ(chooser->size(), QSize(460, 442));
    EXPECT_EQ(run(chooser, QStringLiteral("document.getElementById('choose').textContent")).toString(), QStringLiteral("确定"));

    // The library is clicked first because its folders are looked for only after it has been
    // opened.
    ASSERT_TRUE(clickNode(chooser, QStringLiteral("Team")));
    ASSERT_TRUE(clickNode(chooser, QStringLiteral("Inbox")));
    QPointer<FSWindowController> guard(chooser);
    run(chooser, QStringLiteral("document.getElementById('choose').click()"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return window->destinationPathText()->text() == QStringLiteral("/Team/Inbox"); }, 20000));
    // The path is only display text; the id shows that the very folder seeded in the set-up was
    // chosen.
    EXPECT_EQ(window->destinationInfo()->value(QStringLiteral("docid")).toString(), inbox.docid);
    EXPECT_TRUE(!guard || !guard->isVisible()) << "the chooser closes itself";
    EXPECT_EQ(transfer->destinationPathText(), QStringLiteral("/Team/Inbox"));
}

TEST_F(FolderChooserTest, ThePageReadsTheSessionAndStaysOnItsOwnPage)
{
    // The configuration call fails: the page still talks https on the record's ports.
    Fault config;
    config.target = QStringLiteral("auth1.getconfig");
    config.kind = Fault::Kind::Drop;
    config.times = 0;
    // The fault must be in place before the window opens, or the configuration could be fetched
    // normally first.
    docserver.addFault(config);
    DVDirectUploadWindowController* window = openWindow();
    ASSERT_TRUE(window);
    FSWindowController* chooser = openChooser(window);
    ASSERT_TRUE(chooser);
    const FSWindowVariables& v = chooser->bridge()->variables();
    // The parentheses make the braces an object literal; without them the script would start with
    // a block. One script reads all values together.
    const QVariantMap seen = run(chooser, QStringLiteral("({ochost: app.ochost, VarnPort: app.VarnPort, TobelPort: app.TobelPort, "
                                                         "oclocale: app.oclocale, prefix: app.prefix, user: app.ocuserID})")).toMap();
    EXPECT_TRUE(seen.value(QStringLiteral("ochost")).toString().startsWith(QStringLiteral("https://")));
    EXPECT_EQ(seen.value(QStringLiteral("VarnPort")).toString(), DVNetworking::sharedNetworking().serverAuthPort());
    EXPECT_EQ(seen.value(QStringLiteral("TobelPort")).toString(), DVNetworking::sharedNetworking().serverFilePort());
    EXPECT_EQ(seen.value(QStringLiteral("oclocale")).toString(), QStringLiteral("zh-cn"));
    EXPECT_EQ(seen.value(QStringLiteral("prefix")).toString(), QStringLiteral("Dorvane://"));
    EXPECT_EQ(seen.value(QStringLiteral("user")).toString(), v.ocuserID);

    // copyString_ replaces what the clipboard held.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_TRUE(run(chooser, QStringLiteral("new Promise(r => app.copyString_('gns://x', r))")).toBool()
                || QGuiApplication::clipboard()->text() == QStringLiteral("gns://x"));
    EXPECT_TRUE(TestSupport::waitUntil([] { return QGuiApplication::clipboard()->text() == QStringLiteral("gns://x"); }, 10000));

    // What is no document id does nothing: the chooser stays, the destination too.
    for (const QString& bad : {QStringLiteral("42"), QStringLiteral("''"), QStringLiteral("null"), QStringLiteral("{}"),
                               QStringLiteral("'a\\nb'")}) {
        run(chooser, QStringLiteral("app.docSelector_({docid: %1})").arg(bad));
        // The condition is never true, so this simply lets events run for 50 ms.
        TestSupport::waitUntil([] { return false; }, 50);
    }
    run(chooser, QStringLiteral("1")); // the calls before have reached the client
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(window->destinationPathText()->text(), QStringLiteral("/我的文档"));

    // Navigation elsewhere and new windows are refused.
    const QUrl page = chooser->myView()->url();
    // The closing 1 gives the script a plain result, whatever the navigation attempts return.
    run(chooser, QStringLiteral("window.open('https://example.org/'); location.href = 'https://example.org/'; 1"));
    // A refused navigation gives no signal to wait for, so half a second is allowed for a wrong
    // one to show in the address.
    TestSupport::waitUntil([] { return false; }, 500);
    EXPECT_EQ(chooser->myView()->url(), page);

    // A folder the server cannot name: the alert, the destination stays.
    QPointer<FSWindowController> guard(chooser);
    // Unlike the values above, this is a well-formed string, so it gets as far as the lookup and
    // fails there with an alert, which the test sees through the log.
    run(chooser, QStringLiteral("app.docSelector_({docid: 'nowhere'})"));
    EXPECT_TRUE(TestSupport::waitUntil([] { return logContains(QStringLiteral("NOTE: alert (automatic): 文档创建失败。")); }, 20000));
    EXPECT_EQ(window->destinationPathText()->text(), QStringLiteral("/我的文档"));
}

} // namespace
