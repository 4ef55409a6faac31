#pragma once
// What the upload methods share: where new content goes ("docid" of a file: a new revision of it;
// "docid" of a folder with a "name": a file in that folder, "ondup" deciding on a taken name) and the
// end of an upload, when the document takes the content at the revision told at the begin.
#include "docserver/ApiCall.h"
#include "docserver/ApiReply.h"
#include "docserver/PendingUploads.h"

#include <optional>

struct ServerContext;

namespace UploadCommit {

// Fills docid, parent, name and ondup of the upload from the call (the caller holds the database lock).
// The refusal when the target cannot take the content: no such document, no right, a lock of another
// user, a bad or taken name (ondup 1), a frozen account.
std::optional<ApiReply> resolveTarget(ServerContext& context, const ApiCall& call, PendingUpload* upload);

// Gives the document the upload's object (its content) at the upload's revision, inside the caller's
// transaction; a new file appears in its folder now. The descriptor of the document, or the refusal.
// *replacedObject: the object of the content replaced, for the caller to remove once committed.
ApiReply finish(ServerContext& context, const ApiCall& call, const PendingUpload& upload, QString* replacedObject);

// Removes the object when no document names it any more.
void removeUnreferencedObject(ServerContext& context, const QString& object);

ApiReply userFrozen();
// 403014: a call on an upload that has already ended.
ApiReply uploadEnded();
ApiReply internalError(const QString& why);

} // namespace UploadCommit
