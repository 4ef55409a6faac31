// External links: opened by a user who may download the file, answered by "get", served to anyone
// until they end or are closed; the end time can be changed while the link keeps its address.
#include "tests/docserver/docserver_fixture.h"

#include "docserver/Identifiers.h"
#include "docserver/Rights.h"

#include <QJsonDocument>
#include <QUrl>
#include <gtest/gtest.h>

using namespace DocServerTest;

namespace {

constexpr qint64 kDay = 24LL * 3600 * 1000 * 1000;

// The link's file as a stranger's browser fetches it: no session, no token.
Reply fetchLink(TestServer& t, const QString& link)
{
    const QUrl url(link);
    return get(QStringLiteral("%1://%2:%3").arg(url.scheme(), url.host()).arg(url.port()), url.path(), t.caFile());
}

} // namespace

TEST(Links, OpenGetServeAndClose)
{
    TestServer t;
    const Account alice = t.addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
    const Account bob = t.addAccount(QStringLiteral("bob"), QStringLiteral("pw"));
    const Document team = t.addLibrary(QStringLiteral("groupdoc"), QStringLiteral("Team"), {{alice, Rights::Full}, {bob, Rights::View}});
    const Document plan = t.addFile(team, QStringLiteral("Plan.docx"), "the plan");
    const Document notes = t.addFolder(team, QStringLiteral("Notes"));
    const Session a = t.signIn(QStringLiteral("alice"), QStringLiteral("pw"));
    const Session b = t.signIn(QStringLiteral("bob"), QStringLiteral("pw"));
    auto link = [&](const Session& s, const char* method, const QJsonObject& body) {
        return t.call(s, QStringLiteral("link"), QLatin1String(method), body);
    };
    const QJsonObject ofPlan{{QStringLiteral("docid"), plan.docid}};

    // No link yet.
    const Reply none = link(a, "get", ofPlan);
    ASSERT_EQ(none.status, 200);
    EXPECT_EQ(none.json().value(QStringLiteral("link")).toString(), QString());
    EXPECT_EQ(none.json().value(QStringLiteral("endtime")).toInteger(), 0);

    const qint64 before = Identifiers::nowMicroseconds();
    const Reply opened = link(a, "open", ofPlan);
    ASSERT_EQ(opened.status, 200) << opened.body.toStdString();
    const QString address = opened.json().value(QStringLiteral("link")).toString();
    const qint64 end = opened.json().value(QStringLiteral("endtime")).toInteger();
    EXPECT_TRUE(address.startsWith(QStringLiteral("https://"))) << address.toStdString();
    EXPECT_EQ(QUrl(address).port(), t.server().authPort());
    EXPECT_GE(end, before + 7 * kDay);
    EXPECT_LE(end, Identifiers::nowMicroseconds() + 7 * kDay);
    EXPECT_EQ(link(a, "get", ofPlan).json().value(QStringLiteral("link")).toString(), address);

    const Reply served = fetchLink(t, address);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, QByteArray("the plan"));

    // A new end keeps the address.
    const qint64 later = Identifiers::nowMicroseconds() + 30 * kDay;
    const Reply moved = link(a, "open", {{QStringLiteral("docid"), plan.docid}, {QStringLiteral("endtime"), later}});
    EXPECT_EQ(moved.json().value(QStringLiteral("link")).toString(), address);
    EXPECT_EQ(moved.json().value(QStringLiteral("endtime")).toInteger(), later);

    // Refusals: no download right, a folder, no such document, bad end times.
    const struct {
        const Session* session;
        QJsonObject body;
        qint64 errcode;
    } refused[] = {
        {&b, ofPlan, 403002},
        {&a, {{QStringLiteral("docid"), notes.docid}}, 404006},
        {&a, {{QStringLiteral("docid"), QStringLiteral("nosuchdoc")}}, 404006},
        {&a, {{QStringLiteral("docid"), plan.docid}, {QStringLiteral("endtime"), before - 1}}, 400000},
        {&a, {{QStringLiteral("docid"), plan.docid}, {QStringLiteral("endtime"), before + 400 * kDay}}, 400000},
        {&a, {{QStringLiteral("docid"), plan.docid}, {QStringLiteral("endtime"), QStringLiteral("soon")}}, 400000},
    };
    for (const auto& r : refused)
        EXPECT_EQ(link(*r.session, "open", r.body).errcode(), r.errcode) << QJsonDocument(r.body).toJson().toStdString();
    EXPECT_EQ(link(b, "get", ofPlan).errcode(), 403002);

    // Closed: the address gives nothing any more; opened again, a new address.
    ASSERT_EQ(link(a, "close", ofPlan).status, 200);
    EXPECT_EQ(fetchLink(t, address).status, 404);
    EXPECT_EQ(link(a, "get", ofPlan).json().value(QStringLiteral("link")).toString(), QString());
    const QString again = link(a, "open", ofPlan).json().value(QStringLiteral("link")).toString();
    EXPECT_FALSE(again.isEmpty());
    EXPECT_NE(again, address);

    // A deleted file takes its link with it.
    ASSERT_EQ(link(a, "get", ofPlan).json().value(QStringLiteral("link")).toString(), again);
    ASSERT_EQ(t.call(a, QStringLiteral("file"), QStringLiteral("delete"), ofPlan).status, 200);
    EXPECT_EQ(fetchLink(t, again).status, 404);
}
