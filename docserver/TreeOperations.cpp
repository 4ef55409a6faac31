/*
 * Carries out changes to the tree of folders and files for one caller and answers each with an
 * ApiReply. The changing operations hold the database lock from their first lookup to their last
 * write, so what they checked still holds when they write. rename() and move() get the document
 * through changeable(), settle the name through nameFor(), and then write inside a transaction
 * that is committed last. Stored objects are deleted separately from the document rows that named
 * them.
 */
#include "docserver/TreeOperations.h"

#include "docserver/ErrorCodes.h"
#include "docserver/NameRules.h"
#include "docserver/Rights.h"
#include "docserver/ServerContext.h"

namespace {

ApiReply nameExists(const QString& name)
{
    return ApiReply::error(ErrorCodes::NameExists, QStringLiteral("同名文档已存在。"),
                           QStringLiteral("\"%1\" already exists in the folder.").arg(name));
}

ApiReply invalidName()
{
    return ApiReply::error(ErrorCodes::InvalidName, QStringLiteral("文档名称不能包含下列任何字符：\\ / : * ? \" < > |"),
                           QStringLiteral("The name is empty, too long or holds a forbidden character."));
}

ApiReply userFrozen()
{
    return ApiReply::error(ErrorCodes::UserFrozen, QStringLiteral("您的账号已被冻结。"),
                           QStringLiteral("A frozen account may change nothing."));
}

} // namespace

// The context and the call are kept as references, so both must outlive this object.
TreeOperations::TreeOperations(ServerContext& context, const ApiCall& call)
    : context_(context), call_(call), access_(context, call.caller.userid)
{
}

int TreeOperations::ondupOf(const ApiCall& call)
{
    // A missing or non-numeric value gives 1, and so does a number out of range: 7 becomes 1, so a
    // stray value refuses a taken name and never replaces a file.
    const int ondup = call.body.value(QStringLiteral("ondup")).toInt(1);
    return ondup >= 1 && ondup <= 3 ? ondup : 1;
}

// Answers the document when the caller is not frozen, the lookup for the wanted kind finds it, it
// is not a library and the Change right is there. Locks are left to the callers, which treat them
// differently: remove() refuses a folder with another user's lock below it, while move() leaves
// such files behind.
std::optional<VisibleDocument> TreeOperations::changeable(const QString& docid, bool folder, ApiReply* error)
{
    if (call_.caller.frozen) {
        *error = userFrozen();
        return std::nullopt;
    }
    auto found = folder ? access_.findFolder(docid, error) : access_.findFile(docid, error);
    if (!found)
        return std::nullopt;
    if (found->document.kind == DocumentKind::Library || !(found->rights & Rights::Change)) {
        *error = DocumentErrors::noPermission();
        return std::nullopt;
    }
    return found;
}

// An empty result means failure with *error set, and the callers test for just that. *replaced is
// written only when a file is to make way; the file itself is not touched here, so the caller
// still has to call replace().
QString TreeOperations::nameFor(const QString& parent, const QString& wished, const QString& exceptDocid, int ondup,
                                bool isFile, ApiReply* error, Document* replaced)
{
    if (!NameRules::isValidName(wished)) {
        *error = invalidName();
        return {};
    }
    QStringList taken;
    std::optional<Document> clash;
    for (const Document& child : context_.documents.children(parent)) {
        // The document being renamed or moved does not count as a clash with itself, so giving it
        // the name it already has goes through.
        if (child.docid == exceptDocid)
            continue;
        taken.append(child.name);
        // The loop runs on after a clash is found, because freeName() needs the complete list of
        // taken names.
        if (NameRules::sameName(child.name, wished))
            clash = child;
    }
    if (!clash)
        return wished;
    if (ondup == 2)
        return NameRules::freeName(wished, taken, isFile);
    // Replacing needs a file on both sides. A folder in the way, or a folder being renamed or
    // moved, ends in the name error below even with ondup 3.
    if (ondup == 3 && isFile && clash->kind == DocumentKind::File && replaced) {
        *replaced = *clash;
        return wished;
    }
    *error = nameExists(wished);
    return {};
}

// Clears the way for the document that takes over the name, so it has to run before that rename or
// move. Another user's lock on the old file stops it before anything is removed.
bool TreeOperations::replace(const Document& old, ApiReply* error)
{
    if (const auto lock = access_.lockedByOther(old.docid)) {
        *error = access_.lockedReply(ErrorCodes::LockedByOther, *lock);
        return false;
    }
    removeObjects(context_.documents.removeTree(old.docid));
    return true;
}

void TreeOperations::removeObjects(const QStringList& objects)
{
    for (const QString& object : objects)
        context_.objects.remove(object);
}

ApiReply TreeOperations::createDirectory(const QString& parent, const QString& name, int ondup)
{
    if (call_.caller.frozen)
        return userFrozen();
    auto guard = context_.database.lock();
    ApiReply error;
    const auto folder = access_.findFolder(parent, &error);
    if (!folder)
        return error;
    if (!(folder->rights & Rights::Create))
        return DocumentErrors::noPermission();
    // Handled ahead of nameFor(), which has no reuse of folders and would answer ondup 3 with the
    // name error. A file of that name is not accepted here and still ends in that error.
    if (ondup == 3) {
        const auto existing = context_.documents.childNamed(parent, name);
        if (existing && existing->kind == DocumentKind::Directory)
            return ApiReply::success(access_.descriptor(*existing, folder->rights));
    }
    const QString finalName = nameFor(parent, name, {}, ondup, false, &error, nullptr);
    if (finalName.isEmpty())
        return error;
    const Document created = context_.documents.createDirectory(parent, finalName, call_.caller.userid);
    return ApiReply::success(access_.descriptor(created, folder->rights));
}

ApiReply TreeOperations::rename(const QString& docid, const QString& name, int ondup, bool folder)
{
    auto guard = context_.database.lock();
    ApiReply error;
    const auto target = changeable(docid, folder, &error);
    if (!target)
        return error;
    if (!folder) {
        if (const auto lock = access_.lockedByOther(docid))
            return access_.lockedReply(ErrorCodes::LockedByOther, *lock);
    }
    // Filled by nameFor() only when a file has to make way; the isValid() test below tells whether
    // that happened.
    Document replaced;
    const QString finalName = nameFor(target->document.parent, name, docid, ondup, !folder, &error, &replaced);
    if (finalName.isEmpty())
        return error;
    // Groups the removal of the replaced document and the rename, so that the database does not
    // keep one without the other.
    Database::Transaction transaction(context_.database);
    if (replaced.isValid() && !replace(replaced, &error))
        return error;
    context_.documents.rename(docid, finalName);
    transaction.commit();
    return ApiReply::success({{QStringLiteral("name"), finalName}});
}

ApiReply TreeOperations::move(const QString& docid, const QString& destination, int ondup, bool folder)
{
    auto guard = context_.database.lock();
    ApiReply error;
    const auto source = changeable(docid, folder, &error);
    if (!source)
        return error;
    const auto target = access_.findFolder(destination, &error);
    if (!target)
        return error;
    if (!(target->rights & Rights::Create))
        return DocumentErrors::noPermission();
    // A file is held back by another user's lock on it. A folder is checked for a loop instead:
    // placed below itself, it would no longer hang from any library.
    if (!folder) {
        if (const auto lock = access_.lockedByOther(docid))
            return access_.lockedReply(ErrorCodes::MoveLockedByOther, *lock);
    } else if (context_.documents.subtree(docid).contains(destination)) {
        return DocumentErrors::invalidParameter(QStringLiteral("A folder cannot move into itself or below itself."));
    }
    const Document& document = source->document;
    const QJsonObject unchanged{{QStringLiteral("docid"), docid}, {QStringLiteral("name"), document.name}};
    // A move to the folder the document is already in succeeds with its present name, before ondup
    // or the names there are looked at.
    if (document.parent == destination)
        return ApiReply::success(unchanged);

    Document replaced;
    const QString finalName = nameFor(destination, document.name, docid, ondup, !folder, &error, &replaced);
    if (finalName.isEmpty())
        return error;
    // Documents below a moving folder that other users hold locked stay where they are.
    QList<DocumentLock> staying;
    if (folder) {
        // Collected while the folder is still in its old place. The caller's own locks are left
        // out, so those files move along with the folder.
        for (const DocumentLock& lock : context_.locks.locksAmong(context_.documents.subtree(docid))) {
            if (lock.userid != call_.caller.userid)
                staying.append(lock);
        }
    }
    Database::Transaction transaction(context_.database);
    if (replaced.isValid() && !replace(replaced, &error))
        return error;
    // The names differ only when ondup 2 made nameFor() pick a free one; in the other cases it
    // answers the wished name unchanged.
    if (finalName != document.name)
        context_.documents.rename(docid, finalName);
    context_.documents.move(docid, destination);
    // document was read before the move, so its parent still names the old folder.
    keepLockedFilesInPlace(document, document.parent, staying);
    transaction.commit();
    return ApiReply::success({{QStringLiteral("docid"), docid}, {QStringLiteral("name"), finalName}});
}

// Moves the locked files back under oldParent, so it must run after the folder itself has moved.
// Say A/B/x.txt and A/B/y.txt are locked and nothing else there uses these names: for x.txt, A and
// B are missing in the old place and are created; for y.txt both are found and reused.
void TreeOperations::keepLockedFilesInPlace(const Document& folder, const QString& oldParent,
                                            const QList<DocumentLock>& locks)
{
    for (const DocumentLock& lock : locks) {
        // The folders from the moved one down to the file's own, rebuilt under the old place.
        const QList<Document> chain = context_.documents.ancestry(lock.docid);
        QList<Document> folders;
        // Entry 0 is the document itself, so the folders begin at 1. The chain runs upwards, and
        // prepend turns it round to start at the moved folder.
        for (int i = 1; i < chain.size(); ++i) {
            folders.prepend(chain.at(i));
            if (chain.at(i).docid == folder.docid)
                break;
        }
        QString current = oldParent;
        for (const Document& level : folders) {
            const auto existing = context_.documents.childNamed(current, level.name);
            if (existing && existing->isFolder()) {
                current = existing->docid;
            } else {
                // When a file already holds the folder's name here, the rebuilt folder takes a
                // free name instead. It keeps the creator of the folder it stands for, not the
                // user who moves it.
                const QString name = existing ? NameRules::freeName(level.name, context_.documents.childNames(current), false)
                                              : level.name;
                current = context_.documents.createDirectory(current, name, level.creator).docid;
            }
        }
        context_.documents.move(lock.docid, current);
    }
}

ApiReply TreeOperations::remove(const QString& docid, bool folder)
{
    auto guard = context_.database.lock();
    ApiReply error;
    const auto target = changeable(docid, folder, &error);
    if (!target)
        return error;
    // A delete is all or nothing: a single document locked by another user anywhere below the
    // folder refuses the whole of it.
    if (const auto lock = folder ? access_.lockedByOtherInTree(docid) : access_.lockedByOther(docid))
        return access_.lockedReply(ErrorCodes::LockedByOther, *lock);
    removeObjects(context_.documents.removeTree(docid));
    return ApiReply::success();
}

// Reserves nothing: the name can be taken before the client uses it, and the later request then
// settles the clash by its own ondup. The caller must be able to find the folder, but the Create
// right is not asked for.
ApiReply TreeOperations::suggestName(const QString& parent, const QString& name, bool isFile)
{
    ApiReply error;
    if (!access_.findFolder(parent, &error))
        return error;
    if (!NameRules::isValidName(name))
        return invalidName();
    return ApiReply::success(
        {{QStringLiteral("name"), NameRules::freeName(name, context_.documents.childNames(parent), isFile)}});
}
