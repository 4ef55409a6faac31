#pragma once
// The caller's view of the namespace: which documents the caller may see (those in libraries the caller
// is a member of), with which rights, and how a document is described to the caller. A document the
// caller may not see is answered as missing, so its existence is not given away.
#include "docserver/ApiReply.h"
#include "docserver/Document.h"
#include "docserver/LockStore.h"

#include <QJsonObject>
#include <optional>

struct ServerContext;

struct VisibleDocument {
    Document document;
    qint64 rights = 0; // the caller's rights on the document's library
};

class DocumentAccess {
public:
    DocumentAccess(ServerContext& context, const QString& userid) : context_(context), userid_(userid) {}

    // The document, when it exists and the caller may see it; otherwise *error is the reply to give.
    std::optional<VisibleDocument> find(const QString& docid, ApiReply* error) const;
    // The same for a folder or library (a file answers as a missing folder).
    std::optional<VisibleDocument> findFolder(const QString& docid, ApiReply* error) const;
    // The same for a file.
    std::optional<VisibleDocument> findFile(const QString& docid, ApiReply* error) const;

    // The lock on the document held by another user, when there is one.
    std::optional<DocumentLock> lockedByOther(const QString& docid) const;
    // The first lock held by another user on the document or anything below it.
    std::optional<DocumentLock> lockedByOtherInTree(const QString& docid) const;
    // The reply for a document that another user locked (code 403031 or 403176), naming the holder in
    // "causemsg" as "locked by <name> （<account>）".
    ApiReply lockedReply(qint64 errcode, const DocumentLock& lock) const;

    // "attr" of the document for the caller: the library rights, with the lock bit when it is locked.
    qint64 attrOf(const Document& document, qint64 rights) const;
    QJsonObject descriptor(const Document& document, qint64 rights) const;

private:
    ServerContext& context_;
    QString userid_;
};

namespace DocumentErrors {
ApiReply notFound();
ApiReply noPermission();
ApiReply invalidParameter(const QString& what);
} // namespace DocumentErrors
