// Injected faults, the request log and the admin endpoint: what tests use to show a client keeps working
// and loses nothing when the server misbehaves.
#include "tests/docserver/docserver_fixture.h"

#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "docserver/Rights.h"
#include "docserver/SampleContent.h"
#include "docserver/SecretFile.h"
#include "docserver/ServerContext.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <future>
#include <gtest/gtest.h>

using namespace DocServerTest;

namespace {

// Puts Fault objects on a running TestServer, through faults() or the admin endpoint, then sends
// client requests and compares what comes back with what the fault ordered. A fault is matched by
// its target, such as "dir.list", "object" or "ping", narrowed by port or docid where set, and is
// used up by the requests it answers. So tests add one just before the call it is meant to hit,
// and often send another request to see it spent. fault() sets target and kind alone; callers fill
// in errcode, times, skip and the like before add().
Fault fault(const char* target, Fault::Kind kind)
{
    Fault f;
    f.target = QLatin1String(target);
    f.kind = kind;
    return f;
}

// Members are initialised in the order they are declared, and each step needs the one before: the
// library names alice, the file goes into the library, and the sign-in needs her account. Keep
// that order when adding members. Googletest builds a new fixture for each test, so faults and log
// entries do not carry over.
class FaultsTest : public ::testing::Test {
protected:
    TestServer t;
    Account alice = t.addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
    Document team = t.addLibrary(QStringLiteral("groupdoc"), QStringLiteral("Team"), {{alice, Rights::Full}});
    // The object tests compare downloads with SampleContent::bytes(5, 0, 300'000), so size and
    // seed must change together with them.
    Document data = t.addGeneratedFile(team, QStringLiteral("data.bin"), 300'000, 5);
    Session s = t.signIn(QStringLiteral("alice"), QStringLiteral("pw"));

    Reply list() { return t.call(s, QStringLiteral("dir"), QStringLiteral("list"), {{QStringLiteral("docid"), team.docid}}); }
    // Expects exactly one entry because data.bin is alone in the library; adding another file to
    // the fixture would make this fail. A reply without "files" counts as an empty array and so as
    // not working.
    bool listWorks()
    {
        const Reply reply = list();
        return reply.status == 200 && reply.json().value(QStringLiteral("files")).toArray().size() == 1;
    }
};

} // namespace

TEST_F(FaultsTest, AnErrorFaultAnswersTheGivenErrorAsOftenAsAsked)
{
    Fault f = fault("dir.list", Fault::Kind::Error);
    f.errcode = 404027;
    f.errmsg = QStringLiteral("用户不存在");
    f.causemsg = QStringLiteral("gone");
    f.detail = {{QStringLiteral("k"), 1}};
    f.times = 2;
    t.server().faults().add(f);
    for (int i = 0; i < 2; ++i) {
        const Reply reply = list();
        // No httpStatus is set, so the status follows from the code: 404027 gives 404.
        EXPECT_EQ(reply.status, 404);
        EXPECT_EQ(reply.errcode(), 404027);
        EXPECT_EQ(reply.json().value(QStringLiteral("errmsg")).toString(), QStringLiteral("用户不存在"));
        EXPECT_EQ(reply.json().value(QStringLiteral("causemsg")).toString(), QStringLiteral("gone"));
        EXPECT_EQ(reply.json().value(QStringLiteral("detail")).toObject().value(QStringLiteral("k")).toInt(), 1);
    }
    // The two replies above used up times = 2, so the third request reaches the real method.
    EXPECT_TRUE(listWorks());

    // skip lets requests through first; an explicit status overrides the code's; array methods get an array.
    Fault later = fault("favorites.check", Fault::Kind::Error);
    later.errcode = 401001;
    later.skip = 1;
    later.httpStatus = 503;
    t.server().faults().add(later);
    auto check = [&] {
        return t.call(s, QStringLiteral("favorites"), QStringLiteral("check"), {{QStringLiteral("docids"), QJsonArray{data.docid}}});
    };
    // With skip = 1 and times left at its default, the three checks give 200, 503, 200: one let
    // through, one failed, one after the fault is spent. The 503 stands where 401001 alone would
    // have given 401.
    EXPECT_EQ(check().status, 200);
    const Reply failed = check();
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(failed.array().at(0).toObject().value(QStringLiteral("errcode")).toInteger(), 401001);
    EXPECT_EQ(check().status, 200);

    // A fault on one port's ping leaves the other's alone; times 0 lasts until cleared.
    Fault ping = fault("ping", Fault::Kind::Error);
    ping.port = QStringLiteral("file");
    ping.times = 0;
    t.server().faults().add(ping);
    EXPECT_EQ(t.ping(false).status, 200);
    // A fault with neither errcode nor httpStatus answers 500. Two calls in a row show that it is
    // not used up by the first.
    EXPECT_EQ(t.ping(true).status, 500);
    EXPECT_EQ(t.ping(true).status, 500);
    t.server().faults().clear();
    EXPECT_EQ(t.ping(true).status, 200);
}

TEST_F(FaultsTest, DelaysDropsAndBrokenRepliesOfRestMethods)
{
    Fault delay = fault("dir.list", Fault::Kind::Delay);
    delay.delayMs = 300;
    t.server().faults().add(delay);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(listWorks());
    // A delayed request still gets its proper reply. The bound is 10 ms under the delay to allow
    // for timer rounding, and there is no upper bound, so a slow machine does not fail the test.
    EXPECT_GE(timer.elapsed(), 290);

    t.server().faults().add(fault("dir.list", Fault::Kind::Drop));
    const Reply dropped = list();
    // A dropped connection brings no HTTP reply, so there is no status or error code to compare.
    EXPECT_FALSE(dropped.transportOk);

    t.server().faults().add(fault("dir.list", Fault::Kind::NotJson));
    const Reply html = list();
    // The status alone looks like success here; a client notices the trouble only when the body
    // fails to parse, which fromJson() reports as a null document.
    EXPECT_EQ(html.status, 200);
    EXPECT_TRUE(html.body.startsWith("<html>"));
    EXPECT_TRUE(QJsonDocument::fromJson(html.body).isNull());

    t.server().faults().add(fault("dir.list", Fault::Kind::ShortBody));
    // A body cut short shows up as a failed transfer, the same way as a drop, and not as a reply
    // with less in it.
    EXPECT_FALSE(list().transportOk);

    // Each fault was used up; the method works again.
    EXPECT_TRUE(listWorks());
}

// What the sign-in windows' tests inject: a configuration of the server's choosing in place of the real
// one, and the sign-in errors that demand a new password, which leave the account's failure count alone.
// A stalled server answers nothing, as a stopped process: a request on a connection kept open and one
// on a new connection both wait, and both are answered once the stall is lifted.
TEST_F(FaultsTest, AStalledServerHoldsEveryRequestUntilItGoesOn)
{
    ASSERT_EQ(t.ping(false).status, 200); // the auth port's connection stays open
    ServerContext& context = t.server().context();
    context.setStalled(true);
    std::future<Reply> keptOpen = std::async(std::launch::async, [this] { return t.ping(false); });
    std::future<Reply> fresh = std::async(std::launch::async, [this] { return t.ping(true); });
    QElapsedTimer clock;
    clock.start();
    while (context.stalledWaiters() < 2 && clock.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(context.stalledWaiters(), 2);
    EXPECT_EQ(keptOpen.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    context.setStalled(false);
    EXPECT_EQ(keptOpen.get().status, 200);
    EXPECT_EQ(fresh.get().status, 200);
    EXPECT_EQ(context.stalledWaiters(), 0);
}

// What the sign-in windows' tests inject: a configuration of the server's choosing in place of the real
// one, and the sign-in errors that demand a new password, which leave the account's failure count alone.
TEST_F(FaultsTest, SignInMethodsAnswerInjectedConfigurationsAndErrors)
{
    Fault config = fault("auth1.getconfig", Fault::Kind::Reply);
    config.reply = {{QStringLiteral("thirdauth"),
                     QJsonObject{{QStringLiteral("id"), QStringLiteral("sso")},
                                 {QStringLiteral("config"), QJsonObject{{QStringLiteral("hideLogin"), true}}}}}};
    t.server().faults().add(config);
    // The injected object is the whole reply body, not merged into the real configuration. The
    // next call gets the real one, which has no "thirdauth".
    EXPECT_EQ(t.callOpen(QStringLiteral("auth1"), QStringLiteral("getconfig")).json(), config.reply);
    EXPECT_FALSE(t.callOpen(QStringLiteral("auth1"), QStringLiteral("getconfig")).json().contains(QStringLiteral("thirdauth")));

    for (const qint64 code : {401012, 401013, 401017}) {
        Fault refusal = fault("auth1.getnew", Fault::Kind::Error);
        refusal.errcode = code;
        refusal.times = 5; // as many as would lock the account if they counted
        // The five sign-ins below use this fault up before the next code's is added; otherwise the
        // codes would mix.
        t.server().faults().add(refusal);
        for (int i = 0; i < 5; ++i) {
            // The password is right, so the refusal can come from nothing but the fault.
            const Reply reply = t.signInRaw(QStringLiteral("alice"), QStringLiteral("pw"));
            EXPECT_EQ(reply.status, 401) << code;
            EXPECT_EQ(reply.errcode(), code);
        }
    }
    // After 3 × 5 = 15 injected refusals the account still signs in, so none of them was counted
    // as a failure.
    EXPECT_EQ(t.signInRaw(QStringLiteral("alice"), QStringLiteral("pw")).status, 200);
}

TEST(Faults, DropsPlainHttpConnectionsToo)
{
    // The fixture's server is started without options, so this test builds its own to turn HTTPS
    // off. The fault names no port, and one ping uses it up.
    TestServer t([](DocServerOptions& o) { o.https = false; });
    Fault drop;
    drop.target = QStringLiteral("ping");
    drop.kind = Fault::Kind::Drop;
    t.server().faults().add(drop);
    EXPECT_FALSE(t.ping(true).transportOk);
    EXPECT_EQ(t.ping(true).status, 200);
}

TEST_F(FaultsTest, ObjectRequestsFailInTheirOwnWays)
{
    // Both ends of a byte range are inclusive: 131071 - 65536 + 1 = 65536 bytes, starting at
    // offset 65536.
    const QByteArray range = "bytes=65536-131071";
    auto dataFault = [&](Fault::Kind kind) {
        Fault f = fault("object", kind);
        f.docid = data.docid;
        return f;
    };
    t.server().faults().add(dataFault(Fault::Kind::WholeObject));
    const Reply whole = t.download(s, data.docid, range);
    // The range is ignored: 200 and all 300,000 bytes instead of 206 and 65,536. A client that
    // wrote this body at the asked offset would corrupt its file, so it has to look at the status
    // first.
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, SampleContent::bytes(5, 0, 300'000));

    t.server().faults().add(dataFault(Fault::Kind::ShortBody));
    EXPECT_FALSE(t.download(s, data.docid, range).transportOk);
    t.server().faults().add(dataFault(Fault::Kind::Drop));
    EXPECT_FALSE(t.download(s, data.docid, range).transportOk);
    Fault unavailable = dataFault(Fault::Kind::Error);
    // With no errcode, the explicit status is all that tells this failure from the default 500.
    unavailable.httpStatus = 503;
    t.server().faults().add(unavailable);
    EXPECT_EQ(t.download(s, data.docid, range).status, 503);

    // A fault for another document's object leaves this one alone.
    Fault other = dataFault(Fault::Kind::Drop);
    other.docid = QStringLiteral("another");
    t.server().faults().add(other);
    // The unmatched fault is still waiting while this request runs. The 206 also shows that the
    // four faults before it are used up.
    const Reply ranged = t.download(s, data.docid, range);
    EXPECT_EQ(ranged.status, 206);
    EXPECT_EQ(ranged.body, SampleContent::bytes(5, 65536, 65536));
}

TEST_F(FaultsTest, TheRequestLogKeepsMethodsQueriesAndBodiesButNoToken)
{
    // Drops what the fixture's sign-in left behind, so the entries checked below come from the two
    // requests that follow.
    t.server().requestLog().clear();
    ASSERT_TRUE(listWorks());
    ASSERT_EQ(t.download(s, data.docid, "bytes=0-9").status, 206);

    const QList<LoggedRequest> lists = t.server().requestLog().entriesFor(QStringLiteral("dir.list"));
    // An ASSERT, not an EXPECT, because at(0) below must not run on an empty list.
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists.at(0).port, QStringLiteral("file"));
    EXPECT_TRUE(lists.at(0).query.contains(QStringLiteral("method=list")));
    EXPECT_TRUE(lists.at(0).query.contains(QStringLiteral("userid=") + s.userid));
    // The query stays readable, with method and user, but the session's token must not be found in
    // it.
    EXPECT_FALSE(lists.at(0).query.contains(s.tokenid));
    EXPECT_EQ(QJsonDocument::fromJson(lists.at(0).body).object().value(QStringLiteral("docid")).toString(), team.docid);

    const QList<LoggedRequest> objects = t.server().requestLog().entriesFor(QStringLiteral("object"));
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(objects.at(0).range, QStringLiteral("bytes=0-9"));
    EXPECT_EQ(objects.at(0).docid, data.docid);
    // Looks for the parameter's name, so even a blanked value would fail.
    EXPECT_FALSE(objects.at(0).query.contains(QStringLiteral("signature")));
    // One download makes two logged requests: file.osdownload and the object itself. That is why
    // faults on "object" leave the first of them alone.
    EXPECT_EQ(t.server().requestLog().entriesFor(QStringLiteral("file.osdownload")).size(), 1);
    for (const LoggedRequest& entry : t.server().requestLog().entries())
        EXPECT_FALSE(entry.query.contains(s.tokenid));
}

TEST_F(FaultsTest, TheAdminEndpointNeedsItsSecretAndControlsTheServer)
{
    // The secret is read from the file the server names, and trimmed so that a line end in the
    // file does not become part of the header. An unreadable file gives an empty key, which the
    // next line stops.
    const QByteArray secret = SecretFile::read(t.server().adminSecretPath()).value_or(QByteArray()).trimmed();
    ASSERT_FALSE(secret.isEmpty());
    auto admin = [&](const char* method, const QJsonObject& body, const QByteArray& key) {
        QList<QPair<QByteArray, QByteArray>> headers;
        // An empty key sends no header at all, so the first 403 below covers a missing secret and
        // the second a wrong one.
        if (!key.isEmpty())
            headers.append({"X-Dorvane-Admin", key});
        return post(t.server().fileBaseUrl(), QStringLiteral("/v1/admin?method=") + QLatin1String(method),
                    QJsonDocument(body).toJson(), t.caFile(), headers);
    };
    EXPECT_EQ(admin("clearfaults", {}, {}).status, 403);
    EXPECT_EQ(admin("clearfaults", {}, "wrong").status, 403);
    // The right secret with one character more is refused too, so a comparison of the beginning
    // would not do.
    EXPECT_EQ(admin("clearfaults", {}, secret + "x").status, 403);

    const QJsonObject f{{QStringLiteral("target"), QStringLiteral("dir.list")}, {QStringLiteral("kind"), QStringLiteral("error")},
                        {QStringLiteral("errcode"), 401033}};
    EXPECT_EQ(admin("addfault", f, secret).status, 200);
    // Has to come before list(), which uses the fault up.
    EXPECT_EQ(admin("faults", {}, secret).json().value(QStringLiteral("faults")).toArray().size(), 1);
    EXPECT_EQ(list().errcode(), 401033);
    EXPECT_EQ(admin("addfault", {{QStringLiteral("kind"), QStringLiteral("explode")}}, secret).errcode(), 400000);

    const QJsonArray log = admin("requestlog", {}, secret).json().value(QStringLiteral("entries")).toArray();
    EXPECT_FALSE(log.isEmpty());
    EXPECT_FALSE(QJsonDocument(log).toJson().contains(s.tokenid.toUtf8()));

    // Comes after the other uses of the session because it ends it. No fault is waiting by now, so
    // the 401001 below is the server's own answer to an expired token. The admin calls go on
    // working, since they rely on the secret and not on a session.
    EXPECT_EQ(admin("expiretoken", {{QStringLiteral("tokenid"), s.tokenid}}, secret).status, 200);
    EXPECT_EQ(list().errcode(), 401001);

    const QString ticket = admin("issueticket", {{QStringLiteral("account"), QStringLiteral("alice")}}, secret)
                               .json().value(QStringLiteral("ticket")).toString();
    EXPECT_FALSE(ticket.isEmpty());
}
