/*
 * Decides what one user may see of a document and how it is described in a reply. Handlers go
 * through find() or its folder and file variants, which hand back the document with the user's
 * library rights or fill in the error reply to send. Those rights then feed descriptor(), which
 * adds the lock state through attrOf(). The lock checks only report another user's lock; refusing
 * the operation with lockedReply() is left to the caller.
 */
#include "docserver/DocumentAccess.h"

#include "docserver/ErrorCodes.h"
#include "docserver/Rights.h"
#include "docserver/ServerContext.h"

namespace DocumentErrors {

ApiReply notFound()
{
    return ApiReply::error(ErrorCodes::DocumentNotFound, QStringLiteral("文档不存在。"),
                           QStringLiteral("The document does not exist or you cannot see it."));
}

ApiReply noPermission()
{
    return ApiReply::error(ErrorCodes::NoPermission, QStringLiteral("您没有执行此操作的权限。"),
                           QStringLiteral("You lack the right for this operation."));
}

ApiReply invalidParameter(const QString& what)
{
    return ApiReply::error(ErrorCodes::InvalidParameter, QStringLiteral("参数错误。"), what);
}

} // namespace DocumentErrors

std::optional<VisibleDocument> DocumentAccess::find(const QString& docid, ApiReply* error) const
{
    if (docid.isEmpty()) {
        *error = DocumentErrors::invalidParameter(QStringLiteral("\"docid\" is missing."));
        return std::nullopt;
    }
    const auto document = context_.documents.find(docid);
    // Membership is kept per library, so the rights come from the library the document lies in and
    // apply alike to everything inside it.
    const auto rights = document ? context_.members.rightsOf(document->library, userid_) : std::nullopt;
    if (!document || !rights) {
        *error = DocumentErrors::notFound();
        return std::nullopt;
    }
    return VisibleDocument{*document, *rights};
}

std::optional<VisibleDocument> DocumentAccess::findFolder(const QString& docid, ApiReply* error) const
{
    auto found = find(docid, error);
    // An empty result from find() passes straight through with its error already set; only a
    // visible file is turned into a missing folder here.
    if (found && !found->document.isFolder()) {
        *error = DocumentErrors::notFound();
        return std::nullopt;
    }
    return found;
}

std::optional<VisibleDocument> DocumentAccess::findFile(const QString& docid, ApiReply* error) const
{
    auto found = find(docid, error);
    if (found && found->document.isFolder()) {
        *error = DocumentErrors::notFound();
        return std::nullopt;
    }
    return found;
}

std::optional<DocumentLock> DocumentAccess::lockedByOther(const QString& docid) const
{
    const auto lock = context_.locks.lockOf(docid);
    // The caller's own lock is no obstacle, so it is answered like no lock at all.
    if (lock && lock->userid != userid_)
        return lock;
    return std::nullopt;
}

std::optional<DocumentLock> DocumentAccess::lockedByOtherInTree(const QString& docid) const
{
    // subtree() includes the document itself, so a lock directly on it counts too.
    for (const DocumentLock& lock : context_.locks.locksAmong(context_.documents.subtree(docid))) {
        if (lock.userid != userid_)
            return lock;
    }
    return std::nullopt;
}

ApiReply DocumentAccess::lockedReply(qint64 errcode, const DocumentLock& lock) const
{
    const auto holder = context_.accounts.byUserId(lock.userid);
    // When no account matches the lock's user id, the id stands in for both name and account, so
    // the message still names a holder.
    const QString name = holder ? holder->name : lock.userid;
    const QString account = holder ? holder->account : lock.userid;
    return ApiReply::error(errcode, QStringLiteral("文档已被其他用户锁定。"),
                           QStringLiteral("The document is locked by %1 （%2）").arg(name, account));
}

qint64 DocumentAccess::attrOf(const Document& document, qint64 rights) const
{
    qint64 attr = rights;
    // The bit is set whoever holds the lock, the caller included, and only for files.
    if (document.kind == DocumentKind::File && context_.locks.lockOf(document.docid))
        attr |= Rights::Locked;
    return attr;
}

QJsonObject DocumentAccess::descriptor(const Document& document, qint64 rights) const
{
    QJsonObject json{{QStringLiteral("docid"), document.docid},
                     {QStringLiteral("rev"), document.rev},
                     {QStringLiteral("otag"), document.rev},
                     {QStringLiteral("attr"), attrOf(document, rights)},
                     {QStringLiteral("size"), document.isFolder() ? qint64(-1) : document.size},
                     {QStringLiteral("modified"), document.modified},
                     {QStringLiteral("client_mtime"), document.clientMtime}};
    if (document.kind == DocumentKind::Library) {
        json.insert(QStringLiteral("docname"), document.name);
        // A docname such as "Sales\North" gives the name "North"; the full value stays in
        // "docname".
        json.insert(QStringLiteral("name"), document.name.section(QLatin1Char('\\'), -1));
        json.insert(QStringLiteral("doctype"), document.doctype);
    } else {
        json.insert(QStringLiteral("name"), document.name);
        // Folders and files are stored without a doctype of their own, so it is read from their
        // library's row.
        const auto library = context_.documents.find(document.library);
        if (library)
            json.insert(QStringLiteral("doctype"), library->doctype);
    }
    return json;
}
