// How a reply becomes an error value: the special codes' user info, the HTTP status rule.
#include "session/NeedModifyPassword.h"
#include "session/ServerErrorReply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

QByteArray reply(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(ServerErrorReply, SpecialCodesCarryTheirUserInfo)
{
    // A default QVariant stands for a key that is absent, and looking up a missing key yields the
    // same invalid value, so one comparison per field covers both present and absent.
    struct Case {
        qint64 code;
        QJsonObject extra;
        bool needModifyPassword;
        QVariant lockTime; // invalid: absent
        QVariant lockUser;
    };
    // The seconds sit one level down, inside "detail". The number 300 is expected back as a number
    // in the user info and as the text "300" from lockTime().
    const QJsonObject detail{{QStringLiteral("detail"), QJsonObject{{QStringLiteral("remainlockTime"), 300}}}};
    // Only "Lin" may come out of this text: neither the doubled space before the name nor the
    // full-width bracketed part after it belongs to the value.
    const QJsonObject cause{{QStringLiteral("causemsg"), QStringLiteral("locked by  Lin （lin）")}};
    // Rows with the same code but a different body separate the code's effect from the body's:
    // 401020 without "detail" must leave the lock time absent, not zero, and 403031 without a
    // usable "causemsg" must leave the holder absent.
    const QList<Case> cases = {
        {401012, {}, true, {}, {}},
        {401013, {}, true, {}, {}},
        {401017, {}, true, {}, {}},
        {401003, {}, false, {}, {}},
        {401020, detail, false, 300, {}},
        {401020, {}, false, {}, {}},
        {403031, cause, false, {}, QStringLiteral("Lin")},
        {403175, cause, false, {}, QStringLiteral("Lin")},
        {403176, cause, false, {}, QStringLiteral("Lin")},
        {403031, {{QStringLiteral("causemsg"), QStringLiteral("no holder named")}}, false, {}, {}},
        {403031, {}, false, {}, {}},
        {403002, cause, false, {}, {}}, // the lock holder is read only for the lock codes
        {404006, detail, false, {}, {}}, // and the lock time only for 401020
    };
    for (const Case& c : cases) {
        QJsonObject object = c.extra;
        object.insert(QStringLiteral("errcode"), c.code);
        object.insert(QStringLiteral("errmsg"), QStringLiteral("文本 %1").arg(c.code));
        // The status is 403 for each row and equals none of the codes, so the code checked below
        // can only have come from "errcode".
        const auto error = ServerErrorReply::errorForReply(reply(object), 403, false);
        ASSERT_TRUE(error) << c.code;
        EXPECT_EQ(error->domain(), QStringLiteral("com.valcrest"));
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->localizedDescription(), QStringLiteral("文本 %1").arg(c.code));
        // The key must be there even when the answer is no. A row such as 401003 carries it with a
        // value that reads as false.
        EXPECT_TRUE(error->userInfo().contains(NSErrorNeedModifyPassword)) << c.code;
        EXPECT_EQ(NeedModifyPassword::needModifyPassword(*error), c.needModifyPassword) << c.code;
        EXPECT_EQ(error->userInfo().value(DVErrorKeyLockTime), c.lockTime) << c.code;
        // An absent lock time has to read as a null string, which a caller can tell apart from a
        // time of "0".
        EXPECT_EQ(NeedModifyPassword::lockTime(*error).isNull(), !c.lockTime.isValid()) << c.code;
        if (c.lockTime.isValid()) {
            EXPECT_EQ(NeedModifyPassword::lockTime(*error), QStringLiteral("300"));
        }
        EXPECT_EQ(error->userInfo().value(DVErrorKeyLockUser), c.lockUser) << c.code;
    }
}

TEST(ServerErrorReply, StatusRuleForRepliesWithoutErrcode)
{
    // An error code is a refusal whatever the status.
    const QByteArray refusal = reply({{QStringLiteral("errcode"), 404006}, {QStringLiteral("errmsg"), QStringLiteral("x")}});
    EXPECT_EQ(ServerErrorReply::errorForReply(refusal, 200, false)->code(), 404006);
    EXPECT_EQ(ServerErrorReply::errorForReply(refusal, 404, false)->code(), 404006);

    // Here nullopt means that the reply counts as success and no error may be made.
    struct Case {
        QByteArray body;
        long status;
        std::optional<qint64> code;
    };
    // The body does not matter without an error code: HTML or nothing at all passes with 200 or
    // 204, while valid JSON fails with 502. The 301 row shows that failure does not begin at 400.
    const QList<Case> cases = {
        {"{\"docid\":\"d\"}", 200, std::nullopt},
        {"<html>fine</html>", 200, std::nullopt},
        {"", 204, std::nullopt},
        {"<html><body>Internal Server Error</body></html>", 500, 500},
        {"{\"message\":\"bad gateway\"}", 502, 502},
        {"", 404, 404},
        {"", 301, 301},
    };
    for (const Case& c : cases) {
        const auto error = ServerErrorReply::errorForReply(c.body, c.status, false);
        // Both sides must agree on having a value before either is dereferenced. The success rows
        // then leave the loop body early.
        ASSERT_EQ(error.has_value(), c.code.has_value()) << c.body.toStdString() << " " << c.status;
        if (!error)
            continue;
        EXPECT_EQ(error->domain(), QStringLiteral("com.valcrest"));
        EXPECT_EQ(error->code(), *c.code);
        // With no server message to show, the text must at least name the status, for instance the
        // digits 502 for the bad gateway row.
        EXPECT_TRUE(error->localizedDescription().contains(QString::number(c.status)));
        EXPECT_FALSE(NeedModifyPassword::needModifyPassword(*error));
    }
}

TEST(ServerErrorReply, ArrayRepliesTellTheOutcomeInTheirFirstElement)
{
    EXPECT_EQ(ServerErrorReply::errorForReply("[{\"errcode\":401001,\"errmsg\":\"x\"}]", 401, true)->code(), 401001);
    EXPECT_FALSE(ServerErrorReply::errorForReply("[{\"docid\":\"d\",\"favorited\":true}]", 200, true));
    // An empty array has no first element to read, so the status decides, and 200 means success.
    EXPECT_FALSE(ServerErrorReply::errorForReply("[]", 200, true));
    // The flag permits an array but does not demand one: an object carrying "errcode" is still
    // recognised when it is true.
    EXPECT_EQ(ServerErrorReply::errorForReply("{\"errcode\":404006}", 404, true)->code(), 404006);
    // An object reply is not read as an array of outcomes.
    EXPECT_FALSE(ServerErrorReply::errorForReply("[{\"errcode\":1}]", 200, false));
}
