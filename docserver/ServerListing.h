#pragma once
// What the server holds, as a person checking it reads it: a folder's (or library's) entries with size,
// revision, modification time, the content's MD5 and the lock on each, and the folder named by a path
// of names. The web view and the command-line listing both show this; neither changes anything.
#include "docserver/Document.h"
#include "docserver/LockStore.h"

#include <QList>
#include <QString>
#include <optional>

struct ServerContext;

namespace ServerListing {

struct Entry {
    Document document;
    QString md5;                     // upper-case hexadecimal; empty for a folder or an unreadable content
    std::optional<DocumentLock> lock; // the lock held on a file, when there is one
};

// The document a path of names leads to, "Library/folder/file" (a library's docname levels joined with
// "/"), among the given libraries: the library whose name starts the path wins, the longest first, so
// "A/B" is found before "A". Names compare as the server's names do (ignoring case).
std::optional<Document> documentAtPath(ServerContext& context, const QList<Document>& libraries,
                                       const QString& path);

// The entries of the folder or library: folders first, then files, each by name.
QList<Entry> entriesOf(ServerContext& context, const QString& folderDocid);
// The same for a list of documents (libraries, say), in the order given.
QList<Entry> describe(ServerContext& context, const QList<Document>& documents);

// "Name (account)" of the lock's holder.
QString holderOf(ServerContext& context, const DocumentLock& lock);
// A time of the server (microseconds since 1970) as "2027-01-05 02:30:00 UTC".
QString timeText(qint64 microseconds);

} // namespace ServerListing
