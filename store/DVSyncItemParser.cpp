/*
 * Parses a JSON reply and copies each document's dictionary into a descriptor tagged with its
 * type. Both listing methods check the shape of the whole reply before they build a list, while
 * the single-document methods accept whatever comes and fall back to an empty object. All of them
 * end in descriptorWithItemDic, which adds the tag.
 */
#include "store/DVSyncItemParser.h"

#include "platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// Valid JSON whose top level is an array or is empty is refused too, as the callers look up keys.
std::optional<QJsonObject> replyObject(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Appends one descriptor per object of the array; elements that are not objects are skipped.
void appendDescriptors(DVDescriptorList& list, const QJsonArray& array, quint64 type)
{
    for (const QJsonValue& element : array) {
        if (element.isObject())
            list << DVSyncItemParser::descriptorWithItemDic(element.toObject().toVariantMap(), type);
        else
            Log::write(QStringLiteral("WARRING: a listing element that is no object is skipped"));
    }
}

} // namespace

std::optional<DVDescriptorList> DVSyncItemParser::parserEntrysWithData(const QByteArray& data)
{
    const std::optional<QJsonObject> reply = replyObject(data);
    if (!reply || !reply->value(QStringLiteral("docinfos")).isArray()) {
        Log::write(QStringLiteral("ERROR: the library list reply holds no \"docinfos\""));
        return std::nullopt;
    }
    DVDescriptorList list;
    appendDescriptors(list, reply->value(QStringLiteral("docinfos")).toArray(), 1);
    return list;
}

std::optional<DVDescriptorList> DVSyncItemParser::parserDirectoryContentsWithData(const QByteArray& data)
{
    const std::optional<QJsonObject> reply = replyObject(data);
    const QJsonValue dirs = reply ? reply->value(QStringLiteral("dirs")) : QJsonValue();
    const QJsonValue files = reply ? reply->value(QStringLiteral("files")) : QJsonValue();
    // A missing key is accepted, but one present with another type, null included, spoils the
    // whole reply. {"dirs":[]} is an empty listing, while {"dirs":[],"files":null} is none.
    const bool dirsUsable = dirs.isArray() || dirs.isUndefined();
    const bool filesUsable = files.isArray() || files.isUndefined();
    if (!reply || (dirs.isUndefined() && files.isUndefined()) || !dirsUsable || !filesUsable) {
        Log::write(QStringLiteral("ERROR: the folder listing reply holds no \"dirs\" and \"files\""));
        return std::nullopt;
    }
    DVDescriptorList list;
    // A missing key turns into an empty array here and adds nothing; folders come before files in
    // the result.
    appendDescriptors(list, dirs.toArray(), 2);
    appendDescriptors(list, files.toArray(), 3);
    return list;
}

QVariantMap DVSyncItemParser::parserDirectoryWithData(const QByteArray& data)
{
    // An unreadable reply is not reported, so a caller has to notice that keys other than "type"
    // are missing.
    return descriptorWithItemDic(replyObject(data).value_or(QJsonObject()).toVariantMap(), 2);
}

QVariantMap DVSyncItemParser::parserFileWithData(const QByteArray& data)
{
    return descriptorWithItemDic(replyObject(data).value_or(QJsonObject()).toVariantMap(), 3);
}

QVariantMap DVSyncItemParser::descriptorWithItemDic(const QVariantMap& item, quint64 type)
{
    QVariantMap descriptor = item;
    // The insert replaces a "type" the server may have sent, so the value is the one the caller
    // chose.
    descriptor.insert(QStringLiteral("type"), type);
    return descriptor;
}
