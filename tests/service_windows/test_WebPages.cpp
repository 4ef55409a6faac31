// The web-page windows' share, preview and favourites pages in a real web view against the local server
// over HTTPS (its CA trusted as browsers trust one), opened as the disk service's commands open them. The
// pages are driven as a user drives them; what they show and what reaches the server is checked.
#include "tests/service_windows/TransferWindowFixture.h"
#include "tests/service_windows/WebPageTestSupport.h"
#include "tests/support/BrowserTrust.h"

#include "Diskmere/AppDelegate.h"
#include "docserver/DirectSeed.h"
#include "platform/Paths.h"
#include "service_windows/FSPageServerCalls.h"
#include "service_windows/FSWebPageWindow.h"
#include "service_windows/FSWindowBridge.h"
#include "service_windows/FSWindowController.h"
#include "session/DVNetworking.h"
#include "session/Localization.h"

#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>
#include <QSettings>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace TestSupport;

namespace {

using WebPageTest::sharedContexts;

// A red 4 by 3 picture, encoded in memory so that the test needs no picture file. The preview case
// only counts the img elements it leads to, so size and colour can change freely.
QByteArray pngBytes()
{
    QImage image(4, 3, QImage::Format_RGB32);
    // A QImage made from a size starts with uninitialised pixels; the fill gives the same bytes on
    // each run.
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PDF with one line of text per page, built in memory. The preview test asks for two pages and
// expects two page pictures, which tells a page-by-page preview from one that stops at the first
// page.
QByteArray pdfBytes(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // The writer starts with a first page already there, so a new one is begun only from the
        // second round on: for 2 pages, newPage() runs once. Calling it each time would put an
        // empty page in front.
        if (page > 0)
            writer.newPage();
        painter.drawText(100, 100, QStringLiteral("page %1").arg(page + 1));
    }
    // Ending the painter writes the closing part of the PDF into the buffer. It has to come before
    // the return, or the bytes could be handed out as an unfinished document.
    painter.end();
    return bytes;
}

// The desktop's opener of file URLs, recording what it is handed and the pages' contents.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    // The handler is registered for the whole process and found by its slot name, so open() must
    // stay a slot of that name and the class needs Q_OBJECT. Only "file" URLs come here; other
    // schemes keep their usual handling.
    BrowserStandIn() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The desktop services keep a pointer to this object, so the registration must end with it.
    ~BrowserStandIn() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
    QStringList pages;

public slots:
    // Reads the file at the moment it is handed over, so that a later change or removal of it
    // doesn't matter to the test. Both lists grow together: pages[i] is the content of opened[i].
    void open(const QUrl& url)
    {
        opened << url;
        pages << QString::fromUtf8(TestSupport::readFile(url.toLocalFile()));
    }
};

// Fixture for tests that drive a page through scripts. openPage() shows a window and waits for the
// page's own ready mark; click() and textOf() are small scripts passed to run(). A page answers a
// click in its own time, so tests poll with waitUntil() for the effect instead of reading it
// straight after.
class WebPagesTest : public TransferWindowTest {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test's body from running, so no page is opened
        // without the shared contexts.
        ASSERT_TRUE(sharedContexts);
        TransferWindowTest::SetUp();
        QString error;
        // Comes after the base SetUp, once the fixture's server is ready to name its CA file, and
        // before any test opens a page over HTTPS.
        ASSERT_TRUE(trustCaForBrowsers(docserver.server().caFilePath(), &error)) << error.toStdString();
        Localization::setLanguage(Localization::Language::SimplifiedChinese);
        // The name holds the five characters "&amp;" literally. A page that inserted it as markup
        // would show "a&b.txt", so comparing the shown text with the full name catches that.
        plan = docserver.addFile(QStringLiteral("a&amp;b.txt"), "the plan\n");
        FSWebPageWindow::install();
    }
    void TearDown() override
    {
        // The page opener and the language are set through static calls and outlive the fixture
        // object, so they are put back here for the next test, before the base class takes its
        // part down.
        DVWebPageWindow::install({});
        Localization::setLanguage(std::nullopt);
        TransferWindowTest::TearDown();
    }

    static QVariant run(FSWindowController* window, const QString& script) { return WebPageTest::run(window, script); }
    // Waits until the page says it is ready; its state ("shown", "listed", "failed", ...).
    static QString readyState(FSWindowController* window)
    {
        QString state;
        TestSupport::waitUntil([&] {
            // Gives an empty string while there is no body yet or the body has no ready mark, so
            // the poll goes on through loading. After 60 seconds without a mark the empty string
            // is returned, and callers see the timeout as a state that differs from the one they
            // expect.
            state = run(window, QStringLiteral("document.body ? (document.body.dataset.ready || '') : ''")).toString();
            return !state.isEmpty();
        }, 60000);
        return state;
    }
    static QString textOf(FSWindowController* window, const QString& selector)
    {
        // The selector is pasted between double quotes in the script, so it must not contain a
        // double quote itself. Where nothing matches, querySelector gives null and the script
        // throws in the page.
        return run(window, QStringLiteral("document.querySelector(\"%1\").textContent").arg(selector)).toString();
    }
    static void click(FSWindowController* window, const QString& selector)
    {
        // click() has no value of its own; the closing 1 gives the script a plain result to
        // return.
        run(window, QStringLiteral("document.querySelector(\"%1\").click(); 1").arg(selector));
    }
    // A window of our own on the page, ready.
    FSWindowController* openPage(const QString& page, const QString& docid, const QString& name)
    {
        auto* window = new FSWindowController;
        // The window deletes itself once closed, so a pointer from openPage() must not be used
        // after closeWindow(). Tests that compare with a window that may have gone hold it in a
        // QPointer.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->showWebViewWindow(page, docid, name);
        // EXPECT and not ASSERT, as a fatal assertion can only stand in a function that returns
        // void. The window is returned even when the page did not get ready, so tests that depend
        // on a state check it again.
        EXPECT_FALSE(readyState(window).isEmpty()) << page.toStdString();
        return window;
    }
    // The web-page windows on screen.
    static QList<FSWindowController*> openWindows()
    {
        QList<FSWindowController*> open;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // A closed window can still be among the top-level widgets until its deferred deletion
            // runs; the visibility check leaves it out of the count.
            if (auto* window = qobject_cast<FSWindowController*>(widget); window && window->isVisible())
                open << window;
        }
        return open;
    }
    // Only the last part of the path, without query or fragment: a URL ending in "/index.html?x=1"
    // gives "index.html".
    static QString pageOf(FSWindowController* window) { return window->myView()->url().fileName(); }
    static void setSharedPath(const QString& displayPath)
    {
        // Scope, organisation and application name together choose the INI file, and the key must
        // keep exactly this spelling to be found by its reader. The stored path is absolute: the
        // mount path followed by the display path, which therefore starts with a slash.
        QSettings shared(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("dorvane"), QStringLiteral("group.dorvane"));
        shared.setValue(QStringLiteral("ocdispalyPath"), Paths::mountPath() + displayPath);
        // Writes the value out now instead of at some later point, before the test makes the call
        // that depends on it.
        shared.sync();
    }
    // The condition is never true, so the full time passes. It is meant for checks that something
    // does not happen, where there is no result to poll for.
    static void pause(int ms) { TestSupport::waitUntil([] { return false; }, ms); }

    // The document added in SetUp; tests use its docid and name to open pages and to check what
    // those show.
    Document plan;
};

TEST_F(WebPagesTest, EachPageLoadsAndReadsItsVariablesOverHttpsWhenTheConfigurationFails)
{
    Fault config;
    config.target = QStringLiteral("auth1.getconfig");
    config.kind = Fault::Kind::Drop;
    config.times = 0;
    // Added before the first window opens, so every value compared below has to come out right
    // without an answer to the configuration call.
    docserver.addFault(config);
    DVNetworking& networking = DVNetworking::sharedNetworking();
    for (const QString& page : {QStringLiteral("index"), QStringLiteral("share"), QStringLiteral("preview"), QStringLiteral("favorites")}) {
        SCOPED_TRACE(page.toStdString());
        FSWindowController* window = openPage(page, plan.docid, plan.name);
        // One script gathers all values into an object that arrives as a map. The outer
        // parentheses make the braces an object and not a block. If one part throws, for example
        // because ocdocstr is no valid JSON, no object comes back and the comparisons below fail
        // together.
        const QVariantMap seen =
            run(window, QStringLiteral("({ochost: app.ochost, VarnPort: app.VarnPort, TobelPort: app.TobelPort, oclocale: app.oclocale, "
                                       "token: app.tokenID, user: app.ocuserID, prefix: app.prefix, "
                                       "docid: JSON.parse(app.ocdocstr).docid, close: document.querySelector('[data-close]').textContent})"))
                .toMap();
        // The host variable has scheme and address but no port; the two ports are variables of
        // their own and are compared as strings.
        EXPECT_EQ(seen.value(QStringLiteral("ochost")).toString(), QStringLiteral("https://") + networking.serverAddress());
        EXPECT_EQ(seen.value(QStringLiteral("VarnPort")).toString(), networking.serverAuthPort());
        EXPECT_EQ(seen.value(QStringLiteral("TobelPort")).toString(), networking.serverFilePort());
        EXPECT_EQ(seen.value(QStringLiteral("oclocale")).toString(), QStringLiteral("zh-cn"));
        EXPECT_EQ(seen.value(QStringLiteral("token")).toString(), networking.tokenID());
        EXPECT_EQ(seen.value(QStringLiteral("user")).toString(), networking.userID());
        EXPECT_EQ(seen.value(QStringLiteral("prefix")).toString(), QStringLiteral("Dorvane://"));
        EXPECT_EQ(seen.value(QStringLiteral("docid")).toString(), plan.docid);
        EXPECT_EQ(seen.value(QStringLiteral("close")).toString(), QStringLiteral("关闭"));
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Dorvane"));
        window->closeWindow();
    }
}

TEST_F(WebPagesTest, TheInternalLinkIsThePrefixAndTheNamePathAndIsCopied)
{
    FSWindowController* window = openPage(QStringLiteral("share"), plan.docid, plan.name);
    ASSERT_EQ(readyState(window), QStringLiteral("shown"));
    const QString link = run(window, QStringLiteral("document.getElementById('link').value")).toString();
    EXPECT_EQ(link, QStringLiteral("Dorvane://Team/a&amp;b.txt"));
    // The server's name is text on the page, never markup.
    EXPECT_EQ(textOf(window, QStringLiteral("#docname")), QStringLiteral("a&amp;b.txt"));
    // A known other text goes in first, so that a link left on the clipboard by an earlier step
    // cannot make the check below pass without the click.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    click(window, QStringLiteral("#copy"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return QGuiApplication::clipboard()->text() == link; }, 10000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return textOf(window, QStringLiteral("#message")) == QStringLiteral("已复制"); }, 10000));

    // The page speaks the user's language.
    const struct {
        Localization::Language language;
        QString locale, title;
    } languages[] = {
        {Localization::Language::TraditionalChinese, QStringLiteral("zh-tw"), QStringLiteral("內鏈共享")},
        {Localization::Language::English, QStringLiteral("en-us"), QStringLiteral("Share with users")},
    };
    for (const auto& l : languages) {
        // The language is changed before a new window is opened, so what is checked is the
        // language a page loads with, not a change in a page already open.
        Localization::setLanguage(l.language);
        FSWindowController* other = openPage(QStringLiteral("share"), plan.docid, plan.name);
        EXPECT_EQ(run(other, QStringLiteral("document.documentElement.lang")).toString(), l.locale);
        EXPECT_EQ(textOf(other, QStringLiteral("h1")), l.title);
        other->closeWindow();
    }
}

TEST_F(WebPagesTest, TheExternalLinkPageGrowsForItsSettingsOpensCopiesAndClosesTheLink)
{
    FSWindowController* window = openPage(QStringLiteral("index"), plan.docid, plan.name);
    ASSERT_EQ(readyState(window), QStringLiteral("shown"));
    EXPECT_EQ(textOf(window, QStringLiteral("#endtime")), QStringLiteral("链接未开启"));
    // The reference for the rest of the test: the grown geometry is worked out from it, and the
    // window must come back to exactly this place and size.
    const QRect small = window->geometry();
    EXPECT_EQ(small.size(), QSize(650, 200));

    // Shrinking before any growth changes nothing; the window remembers it was asked.
    run(window, QStringLiteral("app.changeWindow_(false); 1"));
    // No change is expected, so there is nothing to poll for; the window gets half a second in
    // which a wrong resize would show.
    pause(500);
    EXPECT_EQ(window->geometry(), small);
    EXPECT_EQ(window->start(), QStringLiteral("首次打开"));

    click(window, QStringLiteral("#settings"));
    // The height grows by 490, from 200 to 690, and the top moves up by half of that, 245. The
    // middle stays where it was: 100 below the old top, and 345 - 245 = 100 from it after the
    // growth. The width and the left edge do not change.
    const QRect grown(small.x(), small.y() - 245, 650, 690);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return window->geometry() == grown; }, 10000)) << window->geometry().y() << " " << window->geometry().height();
    EXPECT_FALSE(run(window, QStringLiteral("document.getElementById('settings-panel').hidden")).toBool());

    // Setting the value by script fires no input or change event, so the page has to read the
    // field when the button is clicked.
    run(window, QStringLiteral("document.getElementById('days').value = '30'; 1"));
    click(window, QStringLiteral("#open-link"));
    QString link;
    // The link field is read anew on each poll, and the last value read stays in link for the
    // comparisons that follow.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !(link = run(window, QStringLiteral("document.getElementById('link').value")).toString()).isEmpty(); }, 20000));
    // Asks the server directly, past the page, so that a link shown but not really opened would be
    // noticed.
    const std::optional<QVariantMap> onServer = DVNetworking::sharedNetworking().requestExternalLink(QStringLiteral("get"), plan.docid, {}, nullptr);
    ASSERT_TRUE(onServer);
    EXPECT_EQ(onServer->value(QStringLiteral("link")).toString(), link);
    // The server's end time is in microseconds: divided by 1000 it can be compared with the
    // clock's milliseconds. Whole-number division then drops the part day, so 30 days less a few
    // seconds gives 29.
    const qint64 days = (onServer->value(QStringLiteral("endtime")).toLongLong() / 1000 - QDateTime::currentMSecsSinceEpoch()) / (24 * 3600 * 1000);
    EXPECT_EQ(days, 29) << "a 30-day link, a little less than 30 days from now";
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    click(window, QStringLiteral("#copy"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return QGuiApplication::clipboard()->text() == link; }, 10000));

    // Back to the former size at the former place.
    click(window, QStringLiteral("#settings"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return window->geometry() == small; }, 10000));

    click(window, QStringLiteral("#close-link"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return textOf(window, QStringLiteral("#endtime")) == QStringLiteral("链接未开启"); }, 20000));
    // The page's text alone would not prove that the link is gone. A missing entry and an empty
    // one both read as an empty string here, so either answer passes.
    EXPECT_EQ(DVNetworking::sharedNetworking().requestExternalLink(QStringLiteral("get"), plan.docid, {}, nullptr)->value(QStringLiteral("link")).toString(),
              QString());

    // The web client opens in the browser through a private page: the session is on no command line.
    // Its port is the https one of the host information, also when the configuration call fails.
    Fault config;
    config.target = QStringLiteral("auth1.getconfig");
    config.kind = Fault::Kind::Drop;
    config.times = 0;
    docserver.addFault(config);
    Fault hostInfo;
    hostInfo.target = QStringLiteral("redirect.gethostinfo");
    hostInfo.kind = Fault::Kind::Reply;
    // The two ports differ so that the address tells which was used: 1443 is expected below, and
    // 1080 would show that the plain HTTP port was taken.
    hostInfo.reply = QJsonObject{{QStringLiteral("port"), QStringLiteral("1080")}, {QStringLiteral("https_port"), QStringLiteral("1443")}};
    hostInfo.times = 0;
    docserver.addFault(hostInfo);
    // Must exist before the click, or the file URL would go to the real desktop opener. Its end at
    // the close of the test removes the handler again.
    BrowserStandIn browser;
    click(window, QStringLiteral("#web"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !browser.opened.isEmpty(); }, 20000));
    DVNetworking& networking = DVNetworking::sharedNetworking();
    // The URL is what an opener may pass on as a program's argument, where other processes can
    // read it. The token may therefore stand only in the file's content, which is checked next.
    EXPECT_FALSE(browser.opened.first().toString().contains(networking.tokenID()));
    // The arguments are given in one arg() call, so a percent sign and digit inside an earlier
    // value is not taken for a later placeholder. The file is searched as raw text, so the address
    // must stand in it with its & signs unescaped.
    const QString address = QStringLiteral("https://%1:1443/#/jumping?action=redirect&target=apvreq&userid=%2&tokenid=%3&platform=mac")
                                .arg(networking.serverAddress(), networking.userID(), networking.tokenID());
    EXPECT_TRUE(browser.pages.first().contains(address)) << browser.pages.first().toStdString();
}

TEST_F(WebPagesTest, FavouritesAreListedAndRemoved)
{
    std::optional<DVError> error;
    // Added before the window opens, so that the page finds it when it loads its list.
    DVNetworking::sharedNetworking().addFavoriteFile(plan.docid, &error);
    ASSERT_FALSE(error);
    FSWindowController* window = openPage(QStringLiteral("favorites"), {}, {});
    ASSERT_EQ(readyState(window), QStringLiteral("listed"));
    EXPECT_EQ(run(window, QStringLiteral("document.querySelectorAll('#favorites tbody tr').length")).toInt(), 1);
    EXPECT_EQ(textOf(window, QStringLiteral("#favorites tbody td")), QStringLiteral("a&amp;b.txt"));
    EXPECT_EQ(run(window, QStringLiteral("document.querySelectorAll('#favorites tbody button').length")).toInt(), 4);

    click(window, QStringLiteral("#favorites button[data-action=unfavorite]"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return textOf(window, QStringLiteral("#message")) == QStringLiteral("还没有收藏的文档"); }, 20000));
    EXPECT_EQ(run(window, QStringLiteral("document.querySelectorAll('#favorites tbody tr').length")).toInt(), 0);
    // An emptied table only shows that the page dropped the row; the server's own list shows that
    // the removal reached it.
    const std::optional<QVariantMap> left = DVNetworking::sharedNetworking().requestFavoriteList(nullptr);
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->value(QStringLiteral("docinfos")).toList().isEmpty());
}

TEST_F(WebPagesTest, ThePreviewShowsTextPicturesAndPdfPages)
{
    // Each case gives a document, the kind the page must report and a script that proves the
    // content is really shown. The text case has tags in it: they must appear as characters, with
    // no b element made from them. The doubled backslash there leaves \n for the script to read as
    // a line break.
    const struct {
        QString name;
        // The binary case passes its length, because it begins with a zero byte and would
        // otherwise count as an empty string.
        QByteArray content;
        QString kind;
        QString check; // a script whose value must be true
    } cases[] = {
        {QStringLiteral("notes.txt"), "line <b>1</b>\n", QStringLiteral("text"),
         QStringLiteral("document.querySelector('#content pre').textContent === 'line <b>1</b>\\n' && !document.querySelector('#content b')")},
        {QStringLiteral("dot.png"), pngBytes(), QStringLiteral("image"),
         QStringLiteral("document.querySelectorAll('#content img').length === 1")},
        {QStringLiteral("two.pdf"), pdfBytes(2), QStringLiteral("pdf"),
         QStringLiteral("document.querySelectorAll('#content img.page').length === 2")},
        {QStringLiteral("blob.bin"), QByteArray("\x00\x01\x02\xff\xfe", 5), QStringLiteral("other"),
         QStringLiteral("document.getElementById('message').textContent === '该类型的文档无法预览'")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const Document file = docserver.addFile(c.name, c.content);
        FSWindowController* window = openPage(QStringLiteral("preview"), file.docid, c.name);
        ASSERT_EQ(readyState(window), QStringLiteral("shown"));
        EXPECT_EQ(run(window, QStringLiteral("document.body.dataset.kind")).toString(), c.kind);
        EXPECT_TRUE(run(window, c.check).toBool());
        EXPECT_EQ(textOf(window, QStringLiteral("#docname")), c.name);
        // Taken from the screen the window is on, so the test holds for any display size: with
        // 1920 by 1080 available, the window must be 1880 by 1080.
        const QRect screen = window->screen()->availableGeometry();
        EXPECT_EQ(window->size(), QSize(screen.width() - 40, screen.height()));
        window->closeWindow();
    }
    // A document the server does not give: the page says so.
    FSWindowController* window = openPage(QStringLiteral("preview"), QStringLiteral("gns://nowhere"), QStringLiteral("x.txt"));
    EXPECT_EQ(readyState(window), QStringLiteral("failed"));
    EXPECT_EQ(textOf(window, QStringLiteral("#message")), QStringLiteral("无法预览该文档"));
}

TEST_F(WebPagesTest, SetTheHeightSetsTheChooserElement)
{
    FSWindowController* window = new FSWindowController;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->showWebViewWindow(QStringLiteral("docSelector"), {}, {});
    ASSERT_EQ(readyState(window), QStringLiteral("libraries"));
    run(window, QStringLiteral("app.setTheHeight(); 1"));
    // The expected height leaves 40 of the available height free. The page holds it as a CSS
    // length, from which parseFloat takes the number: "1040px" gives 1040 on a screen with 1080
    // available. An element without a height gives NaN, which equals nothing, so the poll goes on.
    const double wanted = window->screen()->availableGeometry().height() - 40;
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return run(window, QStringLiteral("parseFloat(document.querySelector('#doc-selector').style.height)")).toDouble() == wanted;
    }, 10000));
}

// Follows one document through windows opened by the delegate: external share page, internal one,
// and back, each replacing the one before. After that, repeated preview and favourites calls must
// not pile up windows.
TEST_F(WebPagesTest, ShareRequestsOfAPageOpenTheOtherSharePageAndOneWindowStaysPerKind)
{
    AppDelegate delegate;
    delegate.addFinderSyncObservers();
    // showShareWindow() is handed its document, but showPreviewWebview() takes no argument and
    // depends on this setting.
    setSharedPath(QStringLiteral("/GroupDocuments.localized/Team/") + plan.name);

    delegate.showShareWindow({{QStringLiteral("docid"), plan.docid}, {QStringLiteral("name"), plan.name}});
    ASSERT_TRUE(TestSupport::waitUntil([] { return openWindows().size() == 1; }, 30000));
    FSWindowController* index = openWindows().first();
    ASSERT_EQ(readyState(index), QStringLiteral("shown"));
    EXPECT_EQ(pageOf(index), QStringLiteral("index.html"));

    // The page asks for the internal-link page: it replaces the external one, for the same document.
    QPointer<FSWindowController> indexGuard(index);
    click(index, QStringLiteral("#internal"));
    FSWindowController* share = nullptr;
    // While one window goes and the other comes there may be none or two, so the poll waits for
    // exactly one that isn't the old one. share is set anew on each poll and holds no window from
    // an earlier round.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const QList<FSWindowController*> open = openWindows();
        share = open.size() == 1 && open.first() != indexGuard ? open.first() : nullptr;
        return share != nullptr;
    }, 30000));
    ASSERT_EQ(readyState(share), QStringLiteral("shown"));
    EXPECT_EQ(pageOf(share), QStringLiteral("share.html"));
    EXPECT_EQ(run(share, QStringLiteral("JSON.parse(app.ocdocstr).docid")).toString(), plan.docid);
    EXPECT_EQ(run(share, QStringLiteral("document.getElementById('link').value")).toString(), QStringLiteral("Dorvane://Team/a&amp;b.txt"));

    // And back to the external one.
    QPointer<FSWindowController> shareGuard(share);
    click(share, QStringLiteral("#external"));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const QList<FSWindowController*> open = openWindows();
        // The page name is part of the condition because a window can be visible before its view
        // has the new URL.
        return open.size() == 1 && open.first() != shareGuard && pageOf(open.first()) == QLatin1String("index.html");
    }, 30000));

    // Two previews and two favourites pages leave one window of each kind (and the share window). The
    // preview is of the item the shared settings name.
    listTeam({plan});
    delegate.showPreviewWebview();
    delegate.showPreviewWebview();
    delegate.showMyFavorits();
    delegate.showMyFavorits();
    FSWindowController* preview = nullptr;
    // The order of top-level widgets is not defined, so the names are sorted before the
    // comparison. The list must match as a whole: a second preview or favourites window would add
    // an entry and fail it. In the round that succeeds, preview is the one preview window left.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        QStringList pages;
        for (FSWindowController* window : openWindows()) {
            pages << pageOf(window);
            if (pages.last() == QLatin1String("preview.html"))
                preview = window;
        }
        pages.sort();
        return pages == QStringList{QStringLiteral("favorites.html"), QStringLiteral("index.html"), QStringLiteral("preview.html")};
    }, 30000));
    ASSERT_TRUE(preview);
    ASSERT_EQ(readyState(preview), QStringLiteral("shown")) << run(preview, QStringLiteral("document.getElementById('message').textContent + JSON.stringify(app.ocdocinfo) + app.ocdocstr")).toString().toStdString();
    EXPECT_EQ(run(preview, QStringLiteral("app.ocdocinfo.docid + '|' + app.ocdocinfo.name")).toString(), plan.docid + QLatin1Char('|') + plan.name);
    EXPECT_EQ(run(preview, QStringLiteral("document.querySelector('#content pre').textContent")).toString(), QStringLiteral("the plan\n"));
}

TEST_F(WebPagesTest, PagesStayOnOurPagesAndTheServerAndRefuseAnUntrustedCertificate)
{
    FSWindowController* window = openPage(QStringLiteral("share"), plan.docid, plan.name);
    const QUrl page = window->myView()->url();
    // Three ways off the page: following a link to another site, a new window on that site, and a
    // new window on one of our own pages. The view must keep its URL and no further window may
    // appear.
    run(window, QStringLiteral("const a = document.createElement('a'); a.href = 'https://example.org/'; document.body.append(a); a.click(); "
                               "window.open('https://example.org/'); window.open('share.html'); 1"));
    pause(500);
    EXPECT_EQ(window->myView()->url(), page);
    EXPECT_EQ(openWindows().size(), 1);

    int certificateErrors = 0;
    // Only counts the errors and neither accepts nor rejects them, so the window's own handling
    // decides.
    QObject::connect(window->myView()->page(), &QWebEnginePage::certificateError, window,
                     [&](const QWebEngineCertificateError&) { ++certificateErrors; });
    // Loads a URL and waits until loading has ended, well or badly. It connects before load() so
    // that the signal can't be missed, and leaves the success flag aside because the callers judge
    // by the page's content and the error count.
    auto load = [&](const QUrl& url) {
        bool finished = false;
        const QMetaObject::Connection connection =
            QObject::connect(window->myView(), &QWebEngineView::loadFinished, [&](bool) { finished = true; });
        window->myView()->load(url);
        TestSupport::waitUntil([&] { return finished; }, 30000);
        // The connected function refers to the local variable finished, so it must be gone before
        // this function returns; a later load would otherwise write to a variable that no longer
        // exists.
        QObject::disconnect(connection);
    };
    // The configured server, whose CA the user's browser trust holds: its page loads.
    const QString server = DVNetworking::sharedNetworking().serverAddress();
    const QUrl trusted(QStringLiteral("https://%1:%2/").arg(server).arg(docserver.server().authPort()));
    // (Its page without a session is a 401, which the engine reports as a failed load: the page shown
    // and no certificate error tell it came.)
    load(trusted);
    EXPECT_TRUE(run(window, QStringLiteral("!!document.getElementById('signed-out')")).toBool());
    EXPECT_EQ(certificateErrors, 0);

    // The same address with a certificate of another CA: refused, nothing of it shown.
    LocalDocServer other;
    const QUrl untrusted(QStringLiteral("https://%1:%2/").arg(server).arg(other.server().authPort()));
    load(untrusted);
    // At least one, since a load may report more than one error.
    EXPECT_GE(certificateErrors, 1);
    // The page loaded before had this element, so its absence also shows that the old page is no
    // longer standing there.
    EXPECT_FALSE(run(window, QStringLiteral("!!document.getElementById('signed-out')")).toBool());
}

// Needs no window or server: checked() either gives the call to make or nothing, and both outcomes
// can be tested on plain values.
TEST(PageServerCalls, OnlyTheNamedCallsWithTheirArgumentsAreMade)
{
    // Numbers from a script arrive as doubles. 1.8e15 is whole and below 2^53, about 9.007e15, so
    // it turns into a 64-bit integer without loss.
    const QVariantMap withEnd{{QStringLiteral("docid"), QStringLiteral("d1")}, {QStringLiteral("endtime"), 1.8e15}};
    // The refused cases each break one rule: a name that is not on offer, an empty id, an id that
    // is not text or has a line break in it, an end time given to a call that takes none, and an
    // end time that is fractional, negative or not a number.
    const struct {
        QString what;
        QVariant argument;
        bool allowed;
    } cases[] = {
        {QStringLiteral("entrydoc.get"), QString(), true},
        {QStringLiteral("favorites.list"), QVariant(), true},
        {QStringLiteral("dir.list"), QStringLiteral("d1"), true},
        {QStringLiteral("file.preview"), QVariantMap{{QStringLiteral("docid"), QStringLiteral("d1")}}, true},
        {QStringLiteral("link.open"), withEnd, true},
        {QStringLiteral("favorites.add"), QStringLiteral("d1"), false},
        {QStringLiteral("file.delete"), QStringLiteral("d1"), false},
        {QStringLiteral("dir.list"), QString(), false},
        {QStringLiteral("dir.list"), 42, false},
        {QStringLiteral("favorites.delete"), QStringLiteral("a\nb"), false},
        {QStringLiteral("link.get"), QVariantMap{{QStringLiteral("docid"), 7}}, false},
        {QStringLiteral("link.get"), withEnd, false},
        {QStringLiteral("link.open"), QVariantMap{{QStringLiteral("docid"), QStringLiteral("d1")}, {QStringLiteral("endtime"), 1.5}}, false},
        {QStringLiteral("link.open"), QVariantMap{{QStringLiteral("docid"), QStringLiteral("d1")}, {QStringLiteral("endtime"), -5}}, false},
        {QStringLiteral("link.open"), QVariantMap{{QStringLiteral("docid"), QStringLiteral("d1")}, {QStringLiteral("endtime"), QStringLiteral("soon")}}, false},
    };
    for (const auto& c : cases) {
        const std::optional<FSPageServerCalls::Call> call = FSPageServerCalls::checked(c.what, c.argument);
        EXPECT_EQ(call.has_value(), c.allowed) << c.what.toStdString() << " " << c.argument.toString().toStdString();
    }
    // An allowed call must also carry its argument over unchanged, here as an integer.
    EXPECT_EQ(FSPageServerCalls::checked(QStringLiteral("link.open"), withEnd)->endTime, qint64(1.8e15));
}

} // namespace

#include "test_WebPages.moc"
