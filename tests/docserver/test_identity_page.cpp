// The stand-in identity page of the authentication port: what the server configuration names, the form,
// its sign-in with the lock counting of "getnew", and the one-use ticket it hands to "getbythirdparty".
#include "tests/docserver/docserver_fixture.h"

#include "docserver/RequestLog.h"

#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>

using namespace DocServerTest;

namespace {

const QString kIdentityId = QStringLiteral("idp-local");

// The form's POST as a browser sends it, to the page's own URL.
Reply postForm(TestServer& t, const QString& pathAndQuery, const QByteArray& user, const QByteArray& password)
{
    const QByteArray body = "username=" + QUrl::toPercentEncoding(user) + "&password=" + QUrl::toPercentEncoding(password);
    return post(t.server().authBaseUrl(), pathAndQuery, body, t.caFile(), {}, "application/x-www-form-urlencoded");
}

QJsonObject thirdAuthConfig(TestServer& t)
{
    return t.callOpen(QStringLiteral("auth1"), QStringLiteral("getconfig"))
        .json().value(QStringLiteral("thirdauth")).toObject().value(QStringLiteral("config")).toObject();
}

Reply redeem(TestServer& t, const QString& ticket)
{
    return t.callOpen(QStringLiteral("auth1"), QStringLiteral("getbythirdparty"),
                      {{QStringLiteral("thirdpartyid"), kIdentityId},
                       {QStringLiteral("params"), QJsonObject{{QStringLiteral("ticket"), ticket}}}});
}

// The value of the element with id="username" of a page, as a script in the page would read it.
QString usernameValue(const QByteArray& html)
{
    static const QRegularExpression field(QStringLiteral("<input [^>]*id=\"username\"[^>]*value=\"([^\"]*)\""));
    const auto match = field.match(QString::fromUtf8(html));
    return match.hasMatch() ? match.captured(1) : QStringLiteral("<no field>");
}

class IdentityPageTest : public ::testing::Test {
protected:
    TestServer t{[](DocServerOptions& o) {
        o.thirdPartyId = kIdentityId;
        o.failedSignInsBeforeLock = 3;
    }};
    Account alice = t.addAccount(QStringLiteral("alice"), QStringLiteral("Secret-1"));
    QString loginPath = QStringLiteral("/idp/login?service=dorvane&platform=linux");
};

} // namespace

TEST(IdentityPageOffer, TheConfigurationNamesThePageOnlyWhenNoOtherIsConfigured)
{
    const struct {
        const char* what;
        QString id;
        QString authServer;
        bool offersPage;
    } cases[] = {
        {"identity id, no page", kIdentityId, {}, true},
        {"identity id and a page", kIdentityId, QStringLiteral("https://idp.example/login?service=dorvane"), false},
        {"no identity service", {}, {}, false},
    };
    for (const auto& c : cases) {
        TestServer t([&](DocServerOptions& o) {
            o.thirdPartyId = c.id;
            o.thirdPartyAuthServer = c.authServer;
        });
        const QString named = thirdAuthConfig(t).value(QStringLiteral("authServer")).toString();
        const Reply page = get(t.server().authBaseUrl(), QStringLiteral("/idp/login?service=dorvane"), t.caFile());
        EXPECT_EQ(page.status, c.offersPage ? 200 : 404) << c.what;
        if (c.offersPage)
            EXPECT_EQ(named, QStringLiteral("https://127.0.0.1:%1/idp/login?service=dorvane").arg(t.server().authPort()))
                << c.what;
        else
            EXPECT_EQ(named, c.authServer) << c.what;
    }
}

TEST_F(IdentityPageTest, ServesAPlainFormAtTheUrlTheConfigurationNames)
{
    // The URL as the client builds it: "authServer" with the platform added, fetched over verified HTTPS.
    QUrl url(thirdAuthConfig(t).value(QStringLiteral("authServer")).toString());
    url.setQuery(url.query() + QStringLiteral("&platform=linux"));
    const Reply page = get(url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString(),
                           url.path() + QLatin1Char('?') + url.query(), t.caFile());
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.header("content-type").startsWith("text/html"));
    const QString html = QString::fromUtf8(page.body);
    EXPECT_EQ(usernameValue(page.body), QString());
    EXPECT_TRUE(html.contains(QStringLiteral("<form method=\"post\">")));
    EXPECT_TRUE(html.contains(QStringLiteral("type=\"password\" id=\"password\" name=\"password\"")));
    // Works without script, and nothing on it carries a ticket the client would take.
    EXPECT_FALSE(html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    // A script may still submit it: no element named "submit" hides the form's submit().
    EXPECT_FALSE(html.contains(QRegularExpression(QStringLiteral("(id|name)=\"submit\""))));
    EXPECT_FALSE(html.contains(QStringLiteral("ticket")));
}

TEST_F(IdentityPageTest, ASignInOnTheFormGivesOneTicketThatSignsInOnce)
{
    // Names match ignoring case, as with "getnew"; the landing page shows the name as it was typed.
    const Reply posted = postForm(t, loginPath, "ALICE", "Secret-1");
    ASSERT_EQ(posted.status, 302) << posted.body.toStdString();
    const QByteArray location = posted.header("location");
    ASSERT_TRUE(location.startsWith("/idp/done?ticket=")) << location.constData();
    const QString ticket = QString::fromLatin1(location.mid(int(qstrlen("/idp/done?ticket="))));
    EXPECT_FALSE(ticket.isEmpty());
    EXPECT_FALSE(ticket.contains(QLatin1Char('&')) || ticket.contains(QLatin1Char('#')));

    const QByteArray cookie = posted.header("set-cookie").split(';').value(0);
    const Reply done = get(t.server().authBaseUrl(), QString::fromLatin1(location), t.caFile(), {{"Cookie", cookie}});
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(usernameValue(done.body), QStringLiteral("ALICE"));

    const Reply first = redeem(t, ticket);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.json().value(QStringLiteral("userid")).toString(), alice.userid);
    EXPECT_EQ(redeem(t, ticket).errcode(), 401003);
    EXPECT_EQ(redeem(t, QStringLiteral("0123abcd")).errcode(), 401003);

    // The request log holds the page's requests without the password or the ticket.
    const QList<LoggedRequest> page = t.server().requestLog().entriesFor(QStringLiteral("idp.login"));
    ASSERT_EQ(page.size(), 1);
    EXPECT_EQ(page.at(0).body, "username=ALICE&password=<redacted>");
    const QList<LoggedRequest> landing = t.server().requestLog().entriesFor(QStringLiteral("idp.done"));
    ASSERT_EQ(landing.size(), 1);
    EXPECT_FALSE(landing.at(0).query.contains(ticket));
}

TEST_F(IdentityPageTest, ARefusalShowsTheFormAgainAndCountsTowardsTheLockOfGetNew)
{
    const struct {
        const char* what;
        QByteArray user;
        QByteArray password;
        const char* message;
    } refusals[] = {
        {"unknown account", "nobody", "Secret-1", "账号或密码不正确。"},
        {"empty form", "", "", "账号或密码不正确。"},
        // Typed text comes back in the field as text, never as markup.
        {"markup in the name", "<b>\"x\"</b>", "y", "账号或密码不正确。"},
        {"wrong password", "alice", "secret-1", "账号或密码不正确。"},
    };
    for (const auto& r : refusals) {
        const Reply reply = postForm(t, loginPath, r.user, r.password);
        EXPECT_EQ(reply.status, 200) << r.what;
        EXPECT_TRUE(reply.header("location").isEmpty()) << r.what;
        EXPECT_TRUE(QString::fromUtf8(reply.body).contains(QString::fromUtf8(r.message))) << r.what;
        EXPECT_EQ(usernameValue(reply.body), QString::fromUtf8(r.user).toHtmlEscaped()) << r.what;
    }
    // One wrong password on the form, one through "getnew": the third failure, on the form, locks alice.
    EXPECT_EQ(t.signInRaw(QStringLiteral("alice"), QStringLiteral("wrong")).errcode(), 401003);
    const Reply locked = postForm(t, loginPath, "alice", "wrong-again");
    EXPECT_TRUE(QString::fromUtf8(locked.body).contains(QStringLiteral("Try again in 30 minutes.")))
        << locked.body.toStdString();
    // Locked on both ways in, even with the right password.
    EXPECT_EQ(t.signInRaw(QStringLiteral("alice"), QStringLiteral("Secret-1")).errcode(), 401020);
    EXPECT_TRUE(postForm(t, loginPath, "alice", "Secret-1").header("location").isEmpty());
}

TEST_F(IdentityPageTest, ARightPasswordOnTheFormClearsTheFailuresCounted)
{
    EXPECT_EQ(t.signInRaw(QStringLiteral("alice"), QStringLiteral("wrong")).errcode(), 401003);
    EXPECT_EQ(postForm(t, loginPath, "alice", "wrong").status, 200);
    EXPECT_EQ(postForm(t, loginPath, "alice", "Secret-1").status, 302);
    // Two more failures do not reach the threshold of three again.
    EXPECT_EQ(t.signInRaw(QStringLiteral("alice"), QStringLiteral("wrong")).errcode(), 401003);
    EXPECT_EQ(t.signInRaw(QStringLiteral("alice"), QStringLiteral("wrong")).errcode(), 401003);
    EXPECT_EQ(t.signInRaw(QStringLiteral("alice"), QStringLiteral("Secret-1")).status, 200);
}
