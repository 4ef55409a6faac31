#pragma once
// Where a document a web page shows lies in the volume. A page names a document by its id and its server
// path "gns://" + library + folders + name; the id's document type gives the category folder. The page's
// texts come from outside, so a path that is not of that form (another scheme, an empty name, "." or "..",
// which would lead out of the library) gives no place at all.
#include <QString>
#include <QVariantMap>

namespace FSDocumentPath {

inline const QString ServerPathPrefix = QStringLiteral("gns://");

// The category folder of a document type ("userdoc" -> "MyDocuments.localized", ...); null for any other.
QString getDocTypePath(const QString& docType);
// The display path inside the volume of the page's path for a category folder: "/" + category +
// "/" + the names after "gns://"; null when the path is not of the page form or the category is null.
QString displayPathOf(const QString& category, const QString& pagePath);
// The page's object {"docid", "path"} as a display path inside the volume; null when either member is
// unfit or the server names no known type for the id. Asks the server (synchronous): never on the main
// thread.
QString convertWebScriptObjectToFilePath(const QVariantMap& object);

} // namespace FSDocumentPath
