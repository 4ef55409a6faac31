/*
 * Turns what a web page says about a document into a path inside the volume, or into a null string
 * when any step fails. The page's path supplies the library, folders and name, while the first
 * folder comes from the document type the server reports for the id. Callers therefore need only
 * one test, for an empty result.
 */
#include "service_windows/FSDocumentPath.h"

#include "platform/Log.h"
#include "service_windows/FSPageObject.h"
#include "session/DVNetworking.h"
#include "store/PathComponents.h"

namespace FSDocumentPath {

QString getDocTypePath(const QString& docType)
{
    return DVNetworking::getDocTypePath(docType);
}

QString displayPathOf(const QString& category, const QString& pagePath)
{
    if (category.isEmpty() || !pagePath.startsWith(ServerPathPrefix))
        return {};
    const QString namePath = pagePath.mid(ServerPathPrefix.size());
    const QStringList names = namePath.split(QLatin1Char('/'));
    // Every name is a real one: none empty (no "//", no trailing "/"), none "." or "..", no NUL.
    for (const QString& name : names) {
        if (name.isEmpty() || name.contains(QChar(0)))
            return {};
    }
    if (PathComponents::hasDotComponent(namePath))
        return {};
    return QLatin1Char('/') + category + QLatin1Char('/') + namePath;
}

QString convertWebScriptObjectToFilePath(const QVariantMap& object)
{
    const QString docid = FSPageObject::documentID(object);
    const QString pagePath = FSPageObject::text(object, QStringLiteral("path"));
    // The path is checked before the server is asked: an unfit one never leaves the program.
    if (docid.isEmpty() || displayPathOf(QStringLiteral("x"), pagePath).isEmpty()) {
        Log::write(QStringLiteral("WARRING: a web page named a document by an unfit id or path; nothing is done"));
        return {};
    }
    const std::optional<QVariantMap> reply = DVNetworking::sharedNetworking().getDocType(docid);
    // A failed call and a reply without "doctype" both end up as an empty type here, so they take
    // the same way out as an unknown type.
    const QString category = getDocTypePath(reply.value_or(QVariantMap()).value(QStringLiteral("doctype")).toString());
    if (category.isEmpty()) {
        Log::write(QStringLiteral("NOTE: the server names no known type for a document of a web page; nothing is done"));
        return {};
    }
    return displayPathOf(category, pagePath);
}

} // namespace FSDocumentPath
