/*
 * Lets a client take, keep and give up locks on files, and ask about locks inside a folder.
 * DocumentAccess finds the document for the caller or supplies the error reply, and context.locks
 * holds the locks. A lock carries a user and a session: tryLock compares the session, while
 * refresh goes by the user. The methods that change locks hold the database lock throughout, so
 * that the look and the change form one step.
 */
#include "docserver/AutoLockHandlers.h"

#include "docserver/DocumentAccess.h"
#include "docserver/ErrorCodes.h"
#include "docserver/Rights.h"
#include "docserver/ServerContext.h"
#include "docserver/ServiceRouter.h"

#include <QJsonArray>

namespace AutoLockHandlers {
namespace {

ApiReply tryLock(ServerContext& context, const ApiCall& call)
{
    auto guard = context.database.lock();
    ApiReply error;
    const auto found = DocumentAccess(context, call.caller.userid).findFile(call.text("docid"), &error);
    if (!found)
        return error;
    // Being able to find the file is not enough; a lock is for editing and needs the Change right.
    if (!(found->rights & Rights::Change))
        return DocumentErrors::noPermission();
    const QString docid = found->document.docid;
    const auto lock = context.locks.lockOf(docid);
    // A session that already holds the lock may ask again and takes it anew, so a repeated trylock
    // succeeds.
    if (!lock || lock->session == call.session) {
        context.locks.take(docid, call.caller.userid, call.session);
        return ApiReply::success({{QStringLiteral("issucceed"), true}});
    }
    // A lock held elsewhere is a normal answer with status 200, so clients must read "issucceed"
    // and not the status. If the holder's account no longer exists, the user id stands in for the
    // name.
    const auto holder = context.accounts.byUserId(lock->userid);
    return ApiReply::success({{QStringLiteral("issucceed"), false},
                              {QStringLiteral("lockerid"), lock->userid},
                              {QStringLiteral("lockername"), holder ? holder->name : lock->userid}});
}

ApiReply unlock(ServerContext& context, const ApiCall& call)
{
    auto guard = context.database.lock();
    DocumentAccess access(context, call.caller.userid);
    ApiReply error;
    const auto found = access.findFile(call.text("docid"), &error);
    if (!found)
        return error;
    // Only a lock in another's hands stops the release. Unlocking a file that has no lock is
    // answered with success.
    if (const auto other = access.lockedByOther(found->document.docid))
        return access.lockedReply(ErrorCodes::LockedByOther, *other);
    context.locks.release(found->document.docid);
    return ApiReply::success();
}

// "lockinfos" lists document ids (or objects with "docid"); each of the caller's locks among them lives
// on for another lock lifetime.
ApiReply refresh(ServerContext& context, const ApiCall& call)
{
    auto guard = context.database.lock();
    QJsonArray results;
    // A missing "lockinfos", or one that is not an array, gives no rounds and an empty result
    // list.
    for (const QJsonValue& entry : call.body.value(QStringLiteral("lockinfos")).toArray()) {
        const QString docid = entry.isObject() ? entry.toObject().value(QStringLiteral("docid")).toString() : entry.toString();
        // Each entry gets its own result in the order sent, so one lost lock does not fail the
        // rest. An entry without a usable id is reported as false and is not passed to the locks.
        const bool refreshed = !docid.isEmpty() && context.locks.refresh(docid, call.caller.userid);
        results.append(QJsonObject{{QStringLiteral("docid"), docid}, {QStringLiteral("issucceed"), refreshed}});
    }
    return ApiReply::success({{QStringLiteral("lockinfos"), results}});
}

// Whether another user holds a lock on some document inside the folder (such documents stay behind when
// the folder moves).
ApiReply dirLockInfo(ServerContext& context, const ApiCall& call)
{
    DocumentAccess access(context, call.caller.userid);
    ApiReply error;
    const auto folder = access.findFolder(call.text("docid"), &error);
    if (!folder)
        return error;
    // The reply tells only whether such a lock exists, not which document it is on or who holds
    // it.
    return ApiReply::success(
        {{QStringLiteral("islocked"), access.lockedByOtherInTree(folder->document.docid).has_value()}});
}

} // namespace

void registerRoutes(ServiceRouter& router)
{
    using A = ServiceRouter::Access;
    // Every handler here reads call.caller, so all the routes need SignedIn.
    const QString s = QStringLiteral("autolock");
    router.add(s, QStringLiteral("trylock"), A::SignedIn, tryLock);
    router.add(s, QStringLiteral("unlock"), A::SignedIn, unlock);
    router.add(s, QStringLiteral("refresh"), A::SignedIn, refresh);
    router.add(s, QStringLiteral("getdirlockinfo"), A::SignedIn, dirLockInfo);
}

} // namespace AutoLockHandlers
