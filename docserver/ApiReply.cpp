/*
 * Builds the replies of REST methods and turns them into the bytes to send. The JSON factories all
 * end in withStatus, while raw fills the byte fields instead, and toBytes chooses between the two
 * by isRaw.
 */
#include "docserver/ApiReply.h"

#include <QJsonDocument>

QByteArray ApiReply::toBytes() const
{
    if (isRaw())
        return rawBody;
    // A payload that is neither array nor object goes out as {}.
    return payload.isArray() ? QJsonDocument(payload.toArray()).toJson(QJsonDocument::Compact)
                             : QJsonDocument(payload.toObject()).toJson(QJsonDocument::Compact);
}

ApiReply ApiReply::success(const QJsonObject& object)
{
    return withStatus(200, object);
}

ApiReply ApiReply::successArray(const QJsonArray& array)
{
    return withStatus(200, array);
}

ApiReply ApiReply::withStatus(int httpStatus, const QJsonValue& payload)
{
    ApiReply reply;
    reply.httpStatus = httpStatus;
    reply.payload = payload;
    return reply;
}

ApiReply ApiReply::raw(const QByteArray& body, const QByteArray& contentType)
{
    ApiReply reply;
    reply.rawBody = body;
    // The content type, not the body, marks a reply as raw: an empty file still counts, but with
    // an empty type the reply would go out as {}.
    reply.rawContentType = contentType;
    return reply;
}

int ApiReply::statusOf(qint64 errcode)
{
    // This suits six-digit codes: 403002 gives 403, while 200123 gives 200, which is no error
    // status, and so becomes 500.
    const qint64 status = errcode / 1000;
    return status >= 400 && status <= 599 ? int(status) : 500;
}

QJsonObject ApiReply::errorObject(qint64 errcode, const QString& errmsg, const QString& causemsg,
                                  const QJsonObject& detail)
{
    return {{QStringLiteral("errcode"), errcode},
            {QStringLiteral("errmsg"), errmsg},
            {QStringLiteral("causemsg"), causemsg},
            {QStringLiteral("detail"), detail}};
}

ApiReply ApiReply::error(qint64 errcode, const QString& errmsg, const QString& causemsg, const QJsonObject& detail,
                         int httpStatus)
{
    return withStatus(httpStatus ? httpStatus : statusOf(errcode), errorObject(errcode, errmsg, causemsg, detail));
}
