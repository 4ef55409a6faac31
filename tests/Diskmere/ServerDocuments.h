#pragma once
// What the local server holds of a document, for tests that check a file of the volume reached it.
#include "docserver/DocServer.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace ServerDocuments {

// The bytes of the file document now; empty when the document is gone or is no file.
std::optional<QByteArray> contentOf(DocServer& server, const QString& docid);
// The same for the file of that name in the folder.
std::optional<QByteArray> contentNamed(DocServer& server, const QString& folderDocid, const QString& name);
// The hex MD5 of the bytes, as the server's digests are written.
QByteArray md5Of(const QByteArray& bytes);

} // namespace ServerDocuments
