#pragma once
// Ready-signed requests of object storage. The file service hands one out as "authrequest": a JSON array
// of strings, the HTTP method, the URL, then header lines ("Name: value"). dictionaryWithAuthRequestArray
// turns it into a description: "Method", "URL" and one key per header.
//
// Replaying a description is where outside input meets the HTTP layer, so replayableRequest checks it
// first: only the methods the caller allows, only http and https URLs, and no header name or value with a
// line break or a NUL (which could smuggle a header or a second request in). The URL carries the
// signature: it is never logged, only its form without the query.
#include "platform/HttpTransport.h"

#include <QByteArrayList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace AuthRequest {

inline const QString KeyMethod = QStringLiteral("Method");
inline const QString KeyURL = QStringLiteral("URL");

// Element 0 under "Method", element 1 under "URL", and every later element that contains ": " split at
// its first ": " into a header name and value; later elements without ": " are skipped. An array of fewer
// than two elements gives an empty description.
QVariantMap dictionaryWithAuthRequestArray(const QVariantList& array);
QString method(const QVariantMap& description);
QString url(const QVariantMap& description);

// The request the description stands for: its method, URL and every other entry as a header (a header
// named in skippedHeaders, case-insensitive, is left out, so the caller can set its own). False, with the
// reason in *why (safe to log), when the description is not fit to be sent.
bool replayableRequest(const QVariantMap& description, const QByteArrayList& allowedMethods,
                       const QByteArrayList& skippedHeaders, HttpRequest* request, QString* why);

} // namespace AuthRequest
