/*
 * Converts between Qt variant containers and JSON text: maps become request bodies, and reply
 * bytes become a map or a list. Both parsers check the syntax first and the top-level type second,
 * and describe either failure through the same error builder.
 */
#include "session/JsonReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace JsonReply {
namespace {

// The same sentence serves as the error's text and as its localized description entry, with the
// parser's detail in the brackets.
DVError notJson(const QString& detail)
{
    const QString text = QStringLiteral("服务器的回复无法识别（%1）。").arg(detail);
    return DVError(DVJsonErrorDomain, DVJsonErrorCodeNotJson, text, {{NSLocalizedDescriptionKey, text}});
}

} // namespace

QByteArray compact(const QVariantMap& body)
{
    return QJsonDocument(QJsonObject::fromVariantMap(body)).toJson(QJsonDocument::Compact);
}

QByteArray indented(const QVariantMap& body)
{
    return QJsonDocument(QJsonObject::fromVariantMap(body)).toJson(QJsonDocument::Indented);
}

std::optional<QVariantMap> parseObject(const QByteArray& data, DVError* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // Both tests are needed: "[1]" parses without an error but is no object. Empty data already
    // fails as a parse error.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = notJson(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                          : QStringLiteral("not a JSON object"));
        return std::nullopt;
    }
    // "{}" gives an empty map inside a filled optional, which differs from nullopt. On success
    // *error is left untouched, so callers must test the optional.
    return document.object().toVariantMap();
}

std::optional<QVariantList> parseArray(const QByteArray& data, DVError* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        if (error)
            *error = notJson(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                          : QStringLiteral("not a JSON array"));
        return std::nullopt;
    }
    return document.array().toVariantList();
}

} // namespace JsonReply
