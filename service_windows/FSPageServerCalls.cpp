/*
 * Lets a page reach the server through a fixed list of named calls. A request first goes through
 * checked, which turns the name and the loosely typed argument into a Call or refuses it; perform
 * then picks the networking method by that name. perform does not check its input again, so it
 * must be given only what checked returned. Replies of differing form are brought to one: a map on
 * success, an empty optional otherwise.
 */
#include "service_windows/FSPageServerCalls.h"

#include "service_windows/FSPreviewContent.h"
#include "session/DVNetworking.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace FSPageServerCalls {
namespace {

// These two lists are the gate for page calls. A new call needs its name here and a branch in
// perform, where a name without one ends up as an external link call.
const QStringList kWithoutDocument{QStringLiteral("entrydoc.get"), QStringLiteral("favorites.list")};
const QStringList kWithDocument{QStringLiteral("dir.list"),      QStringLiteral("file.convertpath"), QStringLiteral("file.preview"),
                                QStringLiteral("favorites.delete"), QStringLiteral("link.get"),       QStringLiteral("link.open"),
                                QStringLiteral("link.close")};

// A reply object that is no refusal.
std::optional<QVariantMap> answer(const std::optional<QByteArray>& data)
{
    // Missing data gives a null document, which is no object, so no data, broken JSON and a JSON
    // array are all refused by the one test below.
    const QJsonDocument reply = data ? QJsonDocument::fromJson(*data) : QJsonDocument();
    if (!reply.isObject() || reply.object().contains(QStringLiteral("errcode")))
        return std::nullopt;
    return reply.object().toVariantMap();
}

std::optional<QVariantMap> accepted(const std::optional<QVariantMap>& reply)
{
    if (!reply || reply->contains(QStringLiteral("errcode")))
        return std::nullopt;
    return reply;
}

} // namespace

bool isDocumentID(const QString& docid)
{
    // It only goes into a request body, but a line break or other control character is never part of one.
    if (docid.isEmpty() || docid.size() > 4096)
        return false;
    for (const QChar c : docid) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

std::optional<Call> checked(const QString& what, const QVariant& argument)
{
    // The argument is ignored for these calls, whatever it holds.
    if (kWithoutDocument.contains(what))
        return Call{what, {}, {}};
    if (!kWithDocument.contains(what))
        return std::nullopt;
    // An argument that is neither text nor a map leaves the object empty, so the id is invalid and
    // the call is refused just below.
    const QVariantMap object = argument.typeId() == QMetaType::QVariantMap ? argument.toMap() : QVariantMap();
    const QVariant id = argument.typeId() == QMetaType::QString ? argument : object.value(QStringLiteral("docid"));
    if (id.typeId() != QMetaType::QString || !isDocumentID(id.toString()))
        return std::nullopt;
    Call call{what, id.toString(), {}};
    if (object.contains(QStringLiteral("endtime"))) {
        const QVariant end = object.value(QStringLiteral("endtime"));
        bool whole = false;
        const qint64 value = end.toLongLong(&whole);
        // Script numbers come as doubles; only a whole positive one is an end time.
        if (what != QLatin1String("link.open") || !end.canConvert<double>() || !whole || value <= 0 || double(value) != end.toDouble())
            return std::nullopt;
        call.endTime = value;
    }
    return call;
}

std::optional<QVariantMap> perform(const Call& call)
{
    DVNetworking& networking = DVNetworking::sharedNetworking();
    if (call.what == QLatin1String("entrydoc.get"))
        return answer(networking.requestEntries(nullptr));
    if (call.what == QLatin1String("dir.list"))
        return answer(networking.requestDirectoryListWithDocID(call.docid, false, nullptr));
    if (call.what == QLatin1String("file.convertpath")) {
        const std::optional<QVariantMap> reply = accepted(networking.getPathByDocID(call.docid));
        return reply && reply->value(QStringLiteral("namepath")).typeId() == QMetaType::QString ? reply : std::nullopt;
    }
    if (call.what == QLatin1String("file.preview"))
        return FSPreviewContent::fetch(call.docid);
    if (call.what == QLatin1String("favorites.list"))
        return networking.requestFavoriteList(nullptr);
    if (call.what == QLatin1String("favorites.delete")) {
        std::optional<DVError> error;
        networking.deleteFavoriteFile(call.docid, &error);
        // Success has no content of its own, so it is an empty map, which differs from an empty
        // optional. Callers must test the optional, not whether the map is empty.
        return error ? std::nullopt : std::optional<QVariantMap>(QVariantMap());
    }
    // Only the link calls are left here. mid(5) cuts off "link.", so "link.open" is passed on as
    // "open".
    return networking.requestExternalLink(call.what.mid(5), call.docid, call.endTime, nullptr);
}

} // namespace FSPageServerCalls
