// The web-client item: the address handed to the browser for each kind of server configuration, through
// a private page that forwards to it (the session token is never on a command line), the offline alert
// in its place when the server does not answer, and the alerts when no browser or file manager opens
// anything.
#include "app/AppDelegate.h"
#include "docserver/FaultInjector.h"
#include "session/DVGlobeInformation.h"
#include "session/ErrorMessage.h"
#include "tests/app/AppFixture.h"

#include "session/Localization.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QJsonObject>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Stands in for the browser: keeps the addresses it is asked to open and, for a local page, the address
// the page forwards to (as a browser would follow it), with the page's file and its mode.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    BrowserStandIn()
    {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~BrowserStandIn() override
    {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;
    QStringList pages;
    QList<QFile::Permissions> pageModes;

public slots:
    void open(const QUrl& url)
    {
        if (!url.isLocalFile()) {
            opened << url;
            return;
        }
        pages << url.toLocalFile();
        pageModes << QFileInfo(url.toLocalFile()).permissions();
        const QString page = QString::fromUtf8(TestSupport::readFile(url.toLocalFile()));
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("location\\.replace\\(\"([^\"]*)\"\\)")).match(page);
        QString target = match.captured(1);
        // The page escapes every character outside a plain set as \uXXXX.
        static const QRegularExpression escaped(QStringLiteral("\\\\u([0-9a-f]{4})"));
        QRegularExpressionMatch code;
        while ((code = escaped.match(target)).hasMatch())
            target.replace(code.capturedStart(), code.capturedLength(), QChar(code.captured(1).toUShort(nullptr, 16)));
        opened << QUrl(target);
    }
};

struct Case {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // The server configuration's reply; nullopt: a reply that is no JSON.
    std::optional<QJsonObject> config;
    // The expected address, %1 the port, %2 the user id, %3 the token.
    QString address;
};

// Both paths keep %2 and %3 open. The table puts the scheme, the host and %1 in front, and the
// test fills in all three.
const QString kNewClient = QStringLiteral("/login?redirect=/home/documents/all&userid=%2&tokenid=%3&platform=linux");
const QString kOldClient = QStringLiteral("/#/jumping?action=redirect&target=userdoc&userid=%2&tokenid=%3&platform=linux");

class WebAddress : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        AppFixture::startServer();
        QString failure;
        ASSERT_TRUE(AppFixture::signInAlice(&failure)) << failure.toStdString();
    }
    // The server outlives the single case and a fault with times 0 does not wear off, so it is
    // removed before the next case adds its own.
    void TearDown() override { AppFixture::server().faults().clear(); }

    AppDelegate delegate;
    BrowserStandIn browser;
};

TEST_P(WebAddress, TheBrowserGetsTheAddressOfTheServersWebClient)
{
    const Case& c = GetParam();
    Fault fault;
    fault.target = QStringLiteral("auth1.getconfig");
    fault.times = 0;
    fault.kind = c.config ? Fault::Kind::Reply : Fault::Kind::NotJson;
    fault.reply = c.config.value_or(QJsonObject());
    AppFixture::server().faults().add(fault);

    delegate.showDorvaneWeb();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !browser.opened.isEmpty(); }));
    const DVGlobeInformation::Snapshot record = DVGlobeInformation::defaultGlobeInformation().snapshot();
    const QString expected = c.address.arg(AppFixture::server().authPort()).arg(record.userID, record.tokenID);
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(expected)}) << browser.opened.value(0).toString().toStdString();
    // The token went through a page only this user can read, whose name does not carry it.
    ASSERT_EQ(browser.pages.size(), 1);
    EXPECT_FALSE(browser.pages.first().contains(record.tokenID));
    EXPECT_EQ(browser.pageModes.first(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebAddress,
    ::testing::Values(
        Case{"SecureNewServer", QJsonObject{{QStringLiteral("https"), true}, {QStringLiteral("server_version"), 6}},
             QStringLiteral("https://127.0.0.1:%1") + kNewClient},
        Case{"PlainNewServer", QJsonObject{{QStringLiteral("https"), false}, {QStringLiteral("server_version"), 6}},
             QStringLiteral("http://127.0.0.1:%1") + kNewClient},
        Case{"Version5", QJsonObject{{QStringLiteral("https"), true}, {QStringLiteral("server_version"), 5}},
             QStringLiteral("https://127.0.0.1:%1") + kOldClient},
        Case{"NoVersion", QJsonObject{{QStringLiteral("https"), true}}, QStringLiteral("https://127.0.0.1:%1") + kOldClient},
        // The client reaches this server over https: a failed configuration call does not make it plain.
        Case{"UnreadableConfiguration", std::nullopt, QStringLiteral("https://127.0.0.1:%1") + kOldClient}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(WebAddressOffline, AServerThatDoesNotAnswerGetsTheOfflineAlertAndNoBrowser)
{
    AppFixture::startServer();
    ASSERT_TRUE(AppFixture::signInAlice());
    // Added after the sign-in, so that only what showDorvaneWeb sends can run into it.
    Fault dropped;
    dropped.target = QStringLiteral("ping");
    dropped.kind = Fault::Kind::Drop;
    dropped.times = 0; // a dropped reused connection is tried once more by the transfer library
    AppFixture::server().faults().add(dropped);
    ButtonAnswers answers;
    BrowserStandIn browser;
    AppDelegate delegate;
    delegate.showDorvaneWeb();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !answers.texts.isEmpty(); }));
    // Exactly one alert is expected; a repeated one would make the lists differ.
    EXPECT_EQ(answers.texts, QStringList{ErrorMessage::errorForNetBreak().localizedDescription()});
    EXPECT_TRUE(browser.opened.isEmpty());
    // A plain TEST has no TearDown to do this. Between adding the fault and this line there are
    // only EXPECTs, which do not return early, so the shared server gets its fault removed even
    // when a check fails.
    AppFixture::server().faults().clear();
}

TEST(OpenActions, AnActionThatOpensNothingSaysSo)
{
    AppFixture::startServer();
    ASSERT_TRUE(AppFixture::signInAlice());
    // No handler, no desktop opener and no file manager in the test's world: nothing opens anything.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    const struct {
        const char* what;
        std::function<void(AppDelegate&)> act;
        QString alert;
    } cases[] = {
        {"Open Web Client", [](AppDelegate& d) { d.showDorvaneWeb(); }, QStringLiteral("无法打开网页客户端")},
        {"Open Disk with the disk service running", [](AppDelegate& d) { d.reopenDorvane(); }, QStringLiteral("无法打开云盘")},
    };
    // A desktop whose bus starts a file manager on demand would show the folder after all.
    const bool fileManagerActivatable = QDBusConnection::sessionBus().interface()->activatableServiceNames().value().contains(
        QStringLiteral("org.freedesktop.FileManager1"));
    for (const auto& c : cases) {
        if (fileManagerActivatable && QByteArray(c.what).startsWith("Open Disk"))
            continue;
        ButtonAnswers answers;
        AppDelegate delegate;
        c.act(delegate);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !answers.texts.isEmpty(); }, 15000)) << c.what;
        EXPECT_EQ(answers.texts, QStringList{Localization::text(LocalizationDefaultTable, c.alert)}) << c.what;
    }
    qputenv("PATH", path);
}

} // namespace

#include "test_WebAddress.moc"
