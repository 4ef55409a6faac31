// The first window at start, decided from the stored server settings, the server check and the version
// check, against the local server on the default port pair (the start-up rewrites any other pair).
#include "app/AppDelegate.h"
#include "app/UserDefaults.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "tests/app/AppFixture.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// One row of the table: what the defaults hold before the start, the fault the server plays if one
// is set, the log line of the window that must open, and the two ports expected in the defaults
// afterwards.
struct Case {
    const char* name;
    QString server;
    QString authPort;
    QString fileport;
    std::optional<Fault> fault;
    QString expectedLog;
    // The ports the defaults hold after the start.
    QString storedAuthPort;
    QString storedFilePort;
};

// Sets target and kind and leaves the other fields at their defaults; reply and errorReply build
// on it for the version check.
Fault fault(const QString& target, Fault::Kind kind)
{
    Fault f;
    f.target = target;
    f.kind = kind;
    return f;
}

// Makes the server answer update.check with exactly this JSON, so a row can leave out a field. The
// NoResult row sends "latest" without "result" and still expects the sign-in window.
Fault reply(const QJsonObject& json)
{
    Fault f = fault(QStringLiteral("update.check"), Fault::Kind::Reply);
    f.reply = json;
    return f;
}

// Makes update.check fail with a code and a message. The code decides the window: 400003 goes on
// to sign-in, while 500001 shows its message.
Fault errorReply(qint64 code, const QString& message)
{
    Fault f = fault(QStringLiteral("update.check"), Fault::Kind::Error);
    f.errcode = code;
    f.errmsg = message;
    return f;
}

const QString kHost = QStringLiteral("127.0.0.1");
const QString kAuth = QStringLiteral("9999");
const QString kFile = QStringLiteral("9124");
const QString kSignIn = QStringLiteral("LoginWindowController: showLoginWindowAutoLoginIfNeeded: YES");
const QString kNoServer = QStringLiteral("ServerSettingWindowController: showServerSettingWindowWithCode: 0");

class StartUpDecisions : public ::testing::TestWithParam<Case> {
protected:
    // The ports are fixed because the stored pair is rewritten to 9999 and 9124; a server on
    // another pair would not be reached by the rows that store different ports.
    static void SetUpTestSuite() { AppFixture::startServer({}, 9999, 9124); }
    // All rows share one server, so a fault left in place would still be there for the next row.
    void TearDown() override { AppFixture::server().faults().clear(); }
};

TEST_P(StartUpDecisions, OpensTheWindowTheSituationAsksFor)
{
    const Case& c = GetParam();
    QSettings& defaults = UserDefaults::standardUserDefaults();
    // Clearing first keeps the previous row's keys, including ports the start-up rewrote, out of
    // this start.
    defaults.clear();
    defaults.setValue(UserDefaultKeyServerID, c.server);
    defaults.setValue(UserDefaultKeyAuthport, c.authPort);
    defaults.setValue(UserDefaultKeyFileport, c.fileport);
    if (c.fault)
        AppFixture::server().faults().add(*c.fault);

    // Taken before the delegate exists. Several rows expect the same sign-in line, and without
    // this mark a line from an earlier row would satisfy the wait.
    const qsizetype from = TestSupport::logLines().size();
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(AppFixture::waitForLog(c.expectedLog, from, 20000)) << AppFixture::logSince(from).join('\n').toStdString();
    // Read after the wait, when the start has got as far as its window. In PlainHttpPairRewritten
    // 9998 and 9123 went in, and 9999 and 9124 must come out.
    EXPECT_EQ(defaults.value(UserDefaultKeyAuthport).toString(), c.storedAuthPort);
    EXPECT_EQ(defaults.value(UserDefaultKeyFileport).toString(), c.storedFilePort);
    // No other first window opened beside the expected one.
    TestSupport::waitUntil([] { return false; }, 300);
    // The expected window's own line matches this pattern too, so a count of 1 means that nothing
    // opened beside it. The pause before it gives a late second window time to log.
    const QStringList windows =
        AppFixture::logSince(from).filter(QRegularExpression(QStringLiteral("(is not available yet|Controller): show")));
    EXPECT_EQ(windows.size(), 1) << windows.join('\n').toStdString();
}

// The last three rows mark the limits of the rewriting. An empty auth port with file port 9200
// becomes 9999 and 9124, but an empty one beside the default 9124 stays empty and the start asks
// for the server. The closing lambda turns the row's name into the test's name, so names must
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, StartUpDecisions,
    ::testing::Values(
        Case{"MissingAddress", {}, kAuth, kFile, {}, kNoServer, kAuth, kFile},
        Case{"DroppedPing", kHost, kAuth, kFile, fault(QStringLiteral("ping"), Fault::Kind::Drop),
             QStringLiteral("ServerSettingWindowController: showServerSettingWindowWithCode: 2"), kAuth, kFile},
        Case{"CurrentVersion", kHost, kAuth, kFile, {}, kSignIn, kAuth, kFile},
        Case{"NoResult", kHost, kAuth, kFile, reply(QJsonObject{{QStringLiteral("latest"), QStringLiteral("1.0.0")}}), kSignIn, kAuth, kFile},
        Case{"Error400003", kHost, kAuth, kFile, errorReply(400003, QStringLiteral("版本信息不存在")), kSignIn, kAuth, kFile},
        Case{"Forced", kHost, kAuth, kFile, reply(QJsonObject{{QStringLiteral("result"), QStringLiteral("forced")}}),
             QStringLiteral("UpdateWindowController: showUpdateDVVersionWindow: forced"), kAuth, kFile},
        Case{"OtherError", kHost, kAuth, kFile, errorReply(500001, QStringLiteral("服务器内部错误")),
             QStringLiteral("showMessageWithErrorLocalizedDescription: 服务器内部错误"), kAuth, kFile},
        // Another stored pair lasts only until the next start: the check runs on the default pair.
        Case{"PlainHttpPairRewritten", kHost, QStringLiteral("9998"), QStringLiteral("9123"), {}, kSignIn, kAuth, kFile},
        Case{"OneOtherPortRewritesBoth", kHost, {}, QStringLiteral("9200"), {}, kSignIn, kAuth, kFile},
        Case{"EmptyPortNotRewritten", kHost, {}, kFile, {}, kNoServer, {}, kFile}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
