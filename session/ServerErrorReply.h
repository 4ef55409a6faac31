#pragma once
// How a reply of the document server becomes an error value. A reply that carries "errcode" is a refusal
// whatever its HTTP status; a reply without it whose status is not 2xx is a failure too (so that a proxy's
// error page or a crashed server never reads as a success); anything else is a success.
#include "session/DVError.h"

#include <QByteArray>
#include <QVariantMap>
#include <optional>

namespace ServerErrorReply {

// The server error of a parsed reply object that holds "errcode": domain "com.valcrest", the code, the
// "errmsg" as description, and in the user info "NSErrorNeedModifyPassword" (always), "lockTime" (401020
// with "detail") and "lockUser" (403175, 403176, 403031 with a "causemsg" naming the holder).
DVError errorFromReply(const QVariantMap& reply);

// The error of one reply: its body and HTTP status. arrayReply: the reply is a JSON array whose first
// element tells the outcome (an object is read as it is). Empty optional for a success.
std::optional<DVError> errorForReply(const QByteArray& body, long httpStatus, bool arrayReply);

// The error of a non-2xx reply without "errcode": the status as code and a plain text.
DVError errorForHttpStatus(long httpStatus);

} // namespace ServerErrorReply
