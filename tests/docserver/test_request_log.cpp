// The request log on its own: secrets replaced at any depth, other bodies kept byte for byte, long bodies
// cut, and only the most recent requests kept.
#include "docserver/RequestLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

LoggedRequest request(const QString& method, const QByteArray& body)
{
    return {QStringLiteral("auth"), QStringLiteral("auth1"), method, {}, body, {}, {}};
}

} // namespace

TEST(RequestLog, ReplacesSecretValuesAndKeepsEverythingElse)
{
    const struct {
        QByteArray body;
        QByteArray kept; // the logged body; empty: a JSON object that must equal `expected`
        QJsonObject expected;
    } cases[] = {
        {R"({"account":"lin","password":"c2VjcmV0"})", {},
         QJsonObject{{"account", "lin"}, {"password", RequestLog::kRedacted}}},
        {R"({"userid":"u1","tokenid":"t-123","expirestype":2})", {},
         QJsonObject{{"userid", "u1"}, {"tokenid", RequestLog::kRedacted}, {"expirestype", 2}}},
        {R"({"account":"lin","oldpwd":"a","newpwd":"b"})", {},
         QJsonObject{{"account", "lin"}, {"oldpwd", RequestLog::kRedacted}, {"newpwd", RequestLog::kRedacted}}},
        // Nested, and a field name in capitals.
        {R"({"thirdpartyid":"sso","params":{"Ticket":"x-9"}})", {},
         QJsonObject{{"thirdpartyid", "sso"}, {"params", QJsonObject{{"Ticket", RequestLog::kRedacted}}}}},
        // Without secrets the bytes stay as they were sent (layout included); so does a body that is no JSON.
        {"{\n    \"docid\": \"gns://A\"\n}\n", "{\n    \"docid\": \"gns://A\"\n}\n", {}},
        {"not json: password=x", "not json: password=x", {}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        RequestLog log;
        log.append(request(QStringLiteral("m"), c.body));
        const QByteArray logged = log.entries().value(0).body;
        if (c.expected.isEmpty())
            EXPECT_EQ(logged, c.kept) << c.body.constData();
        else
            EXPECT_EQ(QJsonDocument::fromJson(logged).object(), c.expected) << c.body.constData();
    }
}

TEST(RequestLog, KeepsTheLastRequestsWithTheirBodiesCut)
{
    RequestLog log(3);
    for (int i = 0; i < 5; ++i)
        log.append(request(QString::number(i), QByteArray(RequestLog::kBodyLimit * 4, 'x')));
    const QList<LoggedRequest> entries = log.entries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(0).method, QStringLiteral("2"));
    EXPECT_EQ(entries.at(2).method, QStringLiteral("4"));
    for (const LoggedRequest& entry : entries)
        EXPECT_EQ(entry.body.size(), RequestLog::kBodyLimit);

    // A secret early in a long body is replaced before the body is cut (a cut body no longer parses).
    QJsonObject big{{QStringLiteral("filler"), QString(RequestLog::kBodyLimit, QLatin1Char('f'))},
                    {QStringLiteral("a_password"), QStringLiteral("hidden-value")}};
    log.append(request(QStringLiteral("big"), QJsonDocument(big).toJson()));
    EXPECT_FALSE(log.entries().last().body.contains("hidden-value"));
}
