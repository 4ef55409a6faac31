#pragma once
// JSON at the edge of the REST client: request bodies and parsed replies.
#include "session/DVError.h"

#include <QByteArray>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

// The domain and code of a reply that is not the JSON the request expects.
inline const QString DVJsonErrorDomain = QStringLiteral("NSCocoaErrorDomain");
inline constexpr qint64 DVJsonErrorCodeNotJson = 3840;

namespace JsonReply {

QByteArray compact(const QVariantMap& body);
QByteArray indented(const QVariantMap& body);

// The reply as a JSON object; empty with *error (may be nullptr) set when it is not one.
std::optional<QVariantMap> parseObject(const QByteArray& data, DVError* error = nullptr);
// The reply as a JSON array; empty with *error set when it is not one.
std::optional<QVariantList> parseArray(const QByteArray& data, DVError* error = nullptr);

} // namespace JsonReply
