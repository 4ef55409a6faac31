// The ticket sign-in window with a real web view against the local server's stand-in identity page: the
// page filled and submitted by script signs in once with the typed name, also when the done page fetches
// another ticket URL; a used ticket shows the server's refusal and leads back to the password window;
// the ticket is in no log line. The ticket rule itself as a table.
#include "app/AppNotifications.h"
#include "app/LoginWindowController.h"
#include "app/ThirdLoginWindowController.h"
#include "docserver/RequestLog.h"
#include "platform/NotificationCenter.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "session/Localization.h"
#include "tests/app/AppFixture.h"
#include "tests/support/BrowserTrust.h"

#include <QCoreApplication>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The web view shares GL contexts with the application, which must be said before it is made.
const bool sharedContexts = [] {
    // Initialisers of namespace-scope constants run before main, which is early enough for an
    // attribute that Qt reads when the application object is created. The returned value only
    // gives the constant something to hold.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

TEST(TicketRule, WhichURLsCarryATicket)
{
    // The ticket is everything after "?ticket=" up to the end, undecoded and with later parameters
    // included: "ticket=ST-1&user=a&x=%20" gives "ST-1&user=a&x=%20". It must be the first
    // parameter, and a "#" before or after it means no ticket at all.
    const struct {
        QString url;
        // An empty string and no value differ here: "?ticket=" carries a ticket that is empty,
        // while nullopt says that the URL carries none.
        std::optional<QString> ticket;
    } cases[] = {
        {QStringLiteral("https://idp/done?ticket=ST-1"), QStringLiteral("ST-1")},
        {QStringLiteral("https://idp/done?ticket=ST-1&user=a&x=%20"), QStringLiteral("ST-1&user=a&x=%20")},
        {QStringLiteral("https://idp/done?ticket="), QString()},
        {QStringLiteral("https://idp/done?ticket=ST-1#top"), std::nullopt},
        {QStringLiteral("https://idp/#/done?ticket=ST-1"), std::nullopt},
        {QStringLiteral("https://idp/done?user=a&ticket=ST-1"), std::nullopt},
        {QStringLiteral("https://idp/done?tickets=ST-1"), std::nullopt},
        {QStringLiteral("https://idp/login?service=dorvane"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThirdLoginWindowController::ticketInURL(c.url), c.ticket) << c.url.toStdString();
}

// Signs in through a real page, so nearly everything happens asynchronously and the tests wait on
// counters, page state or log lines. The two counters record how a sign-in ended: a success, or
// the way back to the password window. GoogleTest builds a new fixture for each test, so both
// start at zero.
class TicketWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EXPECT_TRUE(sharedContexts);
        DocServer& server = AppFixture::startServer([](DocServerOptions& o) { o.thirdPartyId = QStringLiteral("idp-local"); });
        QString error;
        // The web engine checks certificates itself, so the local server's CA has to be trusted
        // before the first view loads a page from it.
        ASSERT_TRUE(TestSupport::trustCaForBrowsers(server.caFilePath(), &error)) << error.toStdString();
        // Chromium refuses to start as root with its sandbox on. The variable is set before any
        // web view exists, as it is read when the engine starts.
        if (geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        DVGlobeInformation& record = DVGlobeInformation::defaultGlobeInformation();
        // The server's ports are chosen at its start, so the record must be filled from the
        // running server before pageURL() asks for its configuration.
        record.setServer(DVGlobeServer(server.host(), QString::number(server.authPort()), QString::number(server.filePort())));
        record.update();
    }
    void SetUp() override
    {
        // The language is fixed so that the expected alert text does not depend on the machine's
        // locale; TearDown removes the choice again.
        Localization::setLanguage(Localization::Language::SimplifiedChinese);
        NotificationCenter& center = NotificationCenter::defaultCenter();
        center.addObserver(NotificationLoginSuccess, &observer, [this](const QVariantMap&) { ++successes; });
        center.addObserver(NotificationCloseThirdLoginWindowShowLoginWindow, &observer, [this](const QVariantMap&) { ++backToPassword; });
    }
    void TearDown() override { Localization::setLanguage(std::nullopt); }

    static QUrl pageURL()
    {
        // The address is built from the configuration the server reports, as the login window
        // would do it. Without a configuration the URL is empty, which the calling test catches
        // with isValid().
        const std::optional<QVariantMap> config = DVNetworking::sharedNetworking().getServerConfig();
        return config ? LoginWindowController::thirdAuthURL(*config) : QUrl();
    }
    static qsizetype ticketSignIns()
    {
        return AppFixture::server().requestLog().entriesFor(QStringLiteral("auth1.getbythirdparty")).size();
    }
    static bool waitForLoad(ThirdLoginWindowController& controller, const QString& path)
    {
        // Both conditions are needed: the path alone can change while the page is still loading,
        // and a finished load may belong to the previous page. The query is ignored, so a ticket
        // in the URL does not matter.
        return TestSupport::waitUntil([&] { return controller.webView()->url().path() == path && !controller.webView()->page()->isLoading(); },
                                      30000);
    }
    static void run(ThirdLoginWindowController& controller, const QString& script)
    {
        // The call returns before the script has run, so callers have to wait for its effect.
        controller.webView()->page()->runJavaScript(script);
    }

    QObject observer;
    int successes = 0;
    int backToPassword = 0;
};

TEST_F(TicketWindow, TheSubmittedPageSignsInOnceWithTheTypedName)
{
    const QUrl page = pageURL();
    ASSERT_TRUE(page.isValid());
    EXPECT_EQ(QUrlQuery(page).queryItemValue(QStringLiteral("platform")), QStringLiteral("linux"));
    const qsizetype logFrom = TestSupport::logLines().size();
    // Requests are counted from here, so that the later check concerns only the sign-ins this test
    // causes.
    const qsizetype before = ticketSignIns();

    ThirdLoginWindowController controller(page, QStringLiteral("idp-local"));
    controller.showWindow();
    controller.loadThirdWebView();
    ASSERT_TRUE(waitForLoad(controller, QStringLiteral("/idp/login"))) << controller.webView()->url().toString().toStdString();
    run(controller, QStringLiteral("document.getElementById('username').value = 'alice';"
                                   "document.querySelector('input[type=password]').value = 'alice-password';"
                                   "document.forms[0].submit();"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return successes == 1; }, 30000)) << AppFixture::logSince(logFrom).join('\n').toStdString();
    EXPECT_EQ(DVGlobeInformation::defaultGlobeInformation().account().name(), QStringLiteral("alice"));
    EXPECT_TRUE(DVGlobeInformation::defaultGlobeInformation().isLogin());

    // The done page fetching another ticket URL starts no second sign-in.
    ASSERT_TRUE(waitForLoad(controller, QStringLiteral("/idp/done")));
    // The real ticket is read from the done page's URL because it is needed twice: to search the
    // log for it and to present it again.
    const QString ticket = QUrlQuery(controller.webView()->url()).queryItemValue(QStringLiteral("ticket"));
    ASSERT_FALSE(ticket.isEmpty());
    run(controller, QStringLiteral("fetch('/idp/done?ticket=another');"));
    // A second sign-in should not happen, so there is nothing to wait for; the fixed 1.5 seconds
    // give a wrong one time to reach the server.
    TestSupport::waitUntil([] { return false; }, 1500);
    EXPECT_EQ(ticketSignIns(), before + 1);
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(backToPassword, 0);
    for (const QString& line : AppFixture::logSince(logFrom))
        EXPECT_FALSE(line.contains(ticket)) << line.toStdString();

    // The same ticket a second time: the server's refusal, then back to the password window.
    ThirdLoginWindowController again(page, QStringLiteral("idp-local"));
    again.showWindow();
    // Resolving an absolute path keeps the scheme, host and port and replaces the rest, so
    // "/idp/login" with its query becomes "/idp/done" without one.
    QUrl used = page.resolved(QUrl(QStringLiteral("/idp/done")));
    used.setQuery(QStringLiteral("ticket=") + ticket);
    const qsizetype alertFrom = TestSupport::logLines().size();
    // The used URL is loaded directly, which skips the identity page and makes the ticket the
    // first thing this window sees.
    again.webView()->load(used);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return backToPassword == 1; }, 30000));
    const QString messages = QStringLiteral("Messages");
    // The automatic alert logs its text and the button it pressed, joined by an arrow. The text is
    // looked up by the error code 401003, so the check covers the mapping from code to message
    // too.
    EXPECT_TRUE(AppFixture::waitForLog(Localization::text(messages, QStringLiteral("401003")) + QStringLiteral(" -> ")
                                           + Localization::text(messages, QStringLiteral("OK")),
                                       alertFrom, 1000));
    EXPECT_EQ(successes, 1);
    EXPECT_FALSE(again.window()->isVisible());
    // The search starts at the beginning of the test again, so it covers the refused attempt as
    // well as the successful one.
    for (const QString& line : AppFixture::logSince(logFrom))
        EXPECT_FALSE(line.contains(ticket)) << line.toStdString();
}

TEST_F(TicketWindow, AServerTheSystemDoesNotTrustIsNeverShown)
{
    // A second server with a CA of its own, which nobody trusts.
    TestSupport::ScratchFolder folder;
    DocServerOptions options;
    options.dataFolder = folder.filePath(QStringLiteral("data"));
    options.thirdPartyId = QStringLiteral("idp-local");
    DocServer untrusted(options);
    ASSERT_TRUE(untrusted.start());
    // The query is there on purpose: its "service=dorvane" is the text that must not turn up in
    // the log afterwards.
    const QUrl page(untrusted.authBaseUrl() + QStringLiteral("/idp/login?service=dorvane&platform=linux"));

    const qsizetype logFrom = TestSupport::logLines().size();
    const qsizetype before = untrusted.requestLog().entriesFor(QStringLiteral("idp.login")).size();
    ThirdLoginWindowController controller(page, QStringLiteral("idp-local"));
    controller.showWindow();
    controller.loadThirdWebView();
    EXPECT_TRUE(AppFixture::waitForLog(QStringLiteral("ERROR: the identity page's certificate is not trusted"), logFrom, 30000));
    // Waiting for the load to end makes the count below final, since a request could otherwise
    // still arrive after it was read.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !controller.webView()->page()->isLoading(); }, 30000));
    // The page was never requested, and the refusal names the page without its query.
    EXPECT_EQ(untrusted.requestLog().entriesFor(QStringLiteral("idp.login")).size(), before);
    for (const QString& line : AppFixture::logSince(logFrom))
        EXPECT_FALSE(line.contains(QStringLiteral("service=dorvane"))) << line.toStdString();
}

} // namespace
