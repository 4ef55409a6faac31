/*
 * Looks a document up by id or by folder and name, then reads its bytes straight from the server's
 * object storage on disk, without a request to the server.
 */
#include "tests/Diskmere/ServerDocuments.h"

#include "docserver/DocumentStore.h"
#include "docserver/ObjectStorage.h"

#include <QCryptographicHash>
#include <QFile>

namespace ServerDocuments {

namespace {

std::optional<QByteArray> contentOfDocument(DocServer& server, const std::optional<Document>& document)
{
    if (!document || document->kind != DocumentKind::File)
        return std::nullopt;
    // An empty file may have no stored object, so it is answered here before a path is asked for;
    // the result is empty bytes, not nullopt.
    if (document->size == 0 && document->object.isEmpty())
        return QByteArray();
    QFile object(server.objects().pathOf(document->object));
    if (!object.open(QIODevice::ReadOnly))
        return std::nullopt;
    return object.readAll();
}

} // namespace

std::optional<QByteArray> contentOf(DocServer& server, const QString& docid)
{
    return contentOfDocument(server, server.documents().find(docid));
}

std::optional<QByteArray> contentNamed(DocServer& server, const QString& folderDocid, const QString& name)
{
    return contentOfDocument(server, server.documents().childNamed(folderDocid, name));
}

QByteArray md5Of(const QByteArray& bytes)
{
    // toHex gives lower-case digits.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

} // namespace ServerDocuments
