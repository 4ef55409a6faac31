#pragma once
// The reply of a REST method: a JSON object (or, for the favourites check, an array) and its HTTP
// status. An error reply carries "errcode", "errmsg", "causemsg" and "detail" and a non-2xx status.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

struct ApiReply {
    int httpStatus = 200;
    QJsonValue payload = QJsonObject();
    // A reply that is not JSON (file contents, multipart): these bytes with this content type.
    QByteArray rawBody;
    QByteArray rawContentType;

    bool isRaw() const { return !rawContentType.isEmpty(); }

    bool isError() const { return httpStatus >= 300; }
    QByteArray toBytes() const;

    static ApiReply success(const QJsonObject& object = {});
    static ApiReply successArray(const QJsonArray& array);
    static ApiReply raw(const QByteArray& body, const QByteArray& contentType);
    // A JSON reply with the given status.
    static ApiReply withStatus(int httpStatus, const QJsonValue& payload);
    static ApiReply error(qint64 errcode, const QString& errmsg, const QString& causemsg = {},
                          const QJsonObject& detail = {}, int httpStatus = 0);
    // The error object itself.
    static QJsonObject errorObject(qint64 errcode, const QString& errmsg, const QString& causemsg,
                                   const QJsonObject& detail);
    // The HTTP status that goes with an error code: its leading three digits, 500 when they are no
    // error status.
    static int statusOf(qint64 errcode);
};
