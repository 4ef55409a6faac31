// What the local server's request log keeps of a real client's sign-ins, token refresh and password
// change: the requests are there, their secrets are not.
#include "session/DVNetworking.h"
#include "tests/session/rest_fixture.h"

#include "docserver/RequestLog.h"
#include "docserver/SessionStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Takes the client through a password sign-in, a token refresh, a password change and a ticket
// sign-in, then searches the server's request log for the secrets they used. The search is done
// twice: first in the last body of each target, where secret fields must hold the redaction mark
// and another field must survive, then in the whole log as JSON text. Tokens and the ticket come
// from the server, so the test collects them as it goes.
DVNetworking& net()
{
    return DVNetworking::sharedNetworking();
}

// The log as the admin method "requestlog" hands it out.
QByteArray logAsHandedOut(DocServer& server)
{
    QJsonArray entries;
    // Uses each entry's full JSON and not just its body, so a secret in any other field written by
    // toJson() would be found too.
    for (const LoggedRequest& entry : server.requestLog().entries())
        entries.append(entry.toJson());
    return QJsonDocument(entries).toJson();
}

QJsonObject lastBody(DocServer& server, const QString& target)
{
    const auto entries = server.requestLog().entriesFor(target);
    return entries.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(entries.last().body).object();
}

} // namespace

TEST(RestRequestLog, KeepsNoTokenPasswordOrTicketOfTheSessionCalls)
{
    RestTest::LocalServer server([](DocServerOptions& o) { o.thirdPartyId = QStringLiteral("sso"); });
    server.useForClient();
    const Account lin = server.addAccount(QStringLiteral("lin"), QStringLiteral("secret"));

    std::optional<DVError> failure;
    net().loginWithAccountName(QStringLiteral("lin"), QStringLiteral("secret"), [&](const std::optional<DVError>& e) { failure = e; });
    ASSERT_FALSE(failure) << failure->debugDescription().toStdString();
    // Kept now because the ticket sign-in later opens another session; the final search covers the
    // tokens of both.
    const QString signInToken = net().tokenID();
    ASSERT_TRUE(net().refreshToken().isValid());
    net().changeThePassword(QStringLiteral("secret"), QStringLiteral("new-secret"), &failure);
    ASSERT_FALSE(failure) << failure->debugDescription().toStdString();

    RestTest::signOutLocally();
    // Issued directly by the session store, so the test knows the value it has to search for. The
    // sign-in below names the same third-party id the server was started with.
    const QString ticket = server.server().sessions().issueTicket(lin.userid);
    net().loginWithTicket(ticket, QStringLiteral("Lin"), QStringLiteral("sso"), [&](const std::optional<DVError>& e) { failure = e; });
    ASSERT_FALSE(failure) << failure->debugDescription().toStdString();

    // Each call is logged, its secret fields replaced and its other fields kept.
    const struct {
        const char* target;
        QStringList secrets;
        const char* keptField;
    } calls[] = {
        {"auth1.getnew", {QStringLiteral("password")}, "account"},
        {"auth1.refreshtoken", {QStringLiteral("tokenid")}, "userid"},
        {"auth1.modifypassword", {QStringLiteral("oldpwd"), QStringLiteral("newpwd")}, "account"},
    };
    for (const auto& call : calls) {
        const QJsonObject body = lastBody(server.server(), QLatin1String(call.target));
        // An empty body would mean that the request was not logged or could not be parsed, and the
        // checks below would then say nothing about redaction.
        ASSERT_FALSE(body.isEmpty()) << call.target;
        EXPECT_TRUE(body.contains(QLatin1String(call.keptField))) << call.target;
        for (const QString& secret : call.secrets)
            EXPECT_EQ(body.value(secret).toString(), RequestLog::kRedacted) << call.target << " " << secret.toStdString();
    }
    // The ticket sits inside "params", so redaction has to reach below the top level of the body.
    const QJsonObject ticketBody = lastBody(server.server(), QStringLiteral("auth1.getbythirdparty"));
    EXPECT_EQ(ticketBody.value(QStringLiteral("params")).toObject().value(QStringLiteral("ticket")).toString(), RequestLog::kRedacted);

    const QByteArray handedOut = logAsHandedOut(server.server());
    for (const QString& secret : {signInToken, net().tokenID(), ticket, QStringLiteral("new-secret")})
        EXPECT_FALSE(handedOut.contains(secret.toUtf8())) << secret.toStdString();
}
