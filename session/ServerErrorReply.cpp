#include "session/ServerErrorReply.h"

#include "session/Common.h"
#include "session/NeedModifyPassword.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>

namespace ServerErrorReply {
namespace {

bool isPasswordChangeCode(qint64 code)
{
    return code == 401012 || code == 401013 || code == 401017;
}

bool isLockCode(qint64 code)
{
    return code == 403175 || code == 403176 || code == 403031;
}

// The reply object that tells the outcome, when the reply parses as one.
std::optional<QJsonObject> outcomeObject(const QByteArray& body, bool arrayReply)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return document.object();
    if (arrayReply && document.isArray() && !document.array().isEmpty() && document.array().first().isObject())
        return document.array().first().toObject();
    return std::nullopt;
}

} // namespace

DVError errorFromReply(const QVariantMap& reply)
{
    // A code that does not convert to a number becomes 0 and still makes an error, since the
    // caller tests for the key and not its value.
    const qint64 code = reply.value(QStringLiteral("errcode")).toLongLong();
    const QVariant errmsg = reply.value(QStringLiteral("errmsg"));
    QVariantMap userInfo{{NSErrorNeedModifyPassword, isPasswordChangeCode(code)}};
    // A missing or JSON null message leaves the description key out instead of storing an empty
    // text.
    if (errmsg.isValid() && !errmsg.isNull())
        userInfo.insert(NSLocalizedDescriptionKey, errmsg.toString());
    if (code == 401020 && reply.contains(QStringLiteral("detail"))) {
        // A "detail" that is not an object converts to an empty map, so the lock time is then
        // simply left out.
        const QVariant remaining = reply.value(QStringLiteral("detail")).toMap().value(QStringLiteral("remainlockTime"));
        if (remaining.isValid() && !remaining.isNull())
            userInfo.insert(DVErrorKeyLockTime, remaining);
    }
    if (isLockCode(code) && reply.contains(QStringLiteral("causemsg"))) {
        const QString holder = Common::lockHolderFromCauseMessage(reply.value(QStringLiteral("causemsg")).toString());
        if (!holder.isNull())
            userInfo.insert(DVErrorKeyLockUser, holder);
    }
    return DVError(DVServerErrorDomain, code, errmsg.toString(), userInfo);
}

DVError errorForHttpStatus(long httpStatus)
{
    const QString text = QStringLiteral("服务器返回了错误（HTTP %1），请稍后重试。").arg(httpStatus);
    return DVError(DVServerErrorDomain, qint64(httpStatus), text,
                   {{NSErrorNeedModifyPassword, false}, {NSLocalizedDescriptionKey, text}});
}

std::optional<DVError> errorForReply(const QByteArray& body, long httpStatus, bool arrayReply)
{
    // Only an error reply is converted whole: a listing of a thousand entries is not, just to see that it
    // holds no error code.
    const auto outcome = outcomeObject(body, arrayReply);
    if (outcome && outcome->contains(QStringLiteral("errcode")))
        return errorFromReply(outcome->toVariantMap());
    if (httpStatus < 200 || httpStatus > 299)
        return errorForHttpStatus(httpStatus);
    return std::nullopt;
}

} // namespace ServerErrorReply
