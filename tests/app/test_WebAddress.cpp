// The web-client item: the address handed to the browser for each kind of server configuration, and
// the offline alert in its place when the server does not answer.
#include "app/AppDelegate.h"
#include "docserver/FaultInjector.h"
#include "session/DVGlobeInformation.h"
#include "session/ErrorMessage.h"
#include "tests/app/AppFixture.h"

#include <QDesktopServices>
#include <QJsonObject>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Stands in for the browser: keeps the addresses it is asked to open.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    // QDesktopServices keeps its handlers for the whole process and calls the slot by its name, so
    // open has to stay a slot that takes one QUrl. With both schemes claimed, an address of either
    // kind lands in opened and no real browser starts.
    BrowserStandIn()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~BrowserStandIn() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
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
    // A case without a configuration gets a reply that does not parse. The empty object set as its
    // reply below is then only a filler.
    fault.kind = c.config ? Fault::Kind::Reply : Fault::Kind::NotJson;
    fault.reply = c.config.value_or(QJsonObject());
    AppFixture::server().faults().add(fault);

    delegate.showDorvaneWeb();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !browser.opened.isEmpty(); }));
    const DVGlobeInformation::Snapshot record = DVGlobeInformation::defaultGlobeInformation().snapshot();
    // The first arg fills %1 with the port. The second takes both strings in one pass, so a
    // percent sign inside the user id cannot be mistaken for the place of the token.
    const QString expected = c.address.arg(AppFixture::server().authPort()).arg(record.userID, record.tokenID);
    // The whole list is compared, so a second opening of the same address fails the test as well.
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(expected)}) << browser.opened.value(0).toString().toStdString();
}

// Version 6 leads to the new path, version 5 or no version to the old one, and the https flag
// picks the scheme. When nothing can be read, the expected address falls back to plain http and
// the old path.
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
        Case{"UnreadableConfiguration", std::nullopt, QStringLiteral("http://127.0.0.1:%1") + kOldClient}),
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

} // namespace

#include "test_WebAddress.moc"
