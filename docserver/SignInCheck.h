#pragma once
// The account-and-password check every password sign-in shares: the REST methods "getnew" and
// "modifypassword", and the form of the stand-in identity page. An unknown name costs as much time as a
// known one, every wrong password counts towards the account's lock, and a locked account is refused
// until its lock ends, whichever way the password came in.
#include "docserver/Account.h"
#include "docserver/ApiReply.h"

#include <QByteArray>
#include <QString>
#include <optional>

struct ServerContext;

namespace SignInCheck {

// 401003: the account or the password is wrong.
ApiReply wrongCredentials();

// The account of the sign-in name when the password matches. Otherwise nothing, with *refusal set to
// 401003, or 401020 with the minutes left when the account is (or now becomes) locked. password is
// empty when it could not be read (a cipher text that does not decrypt); that counts as a wrong one.
// The caller holds the database lock, so that the check and the count are one step.
std::optional<Account> check(ServerContext& context, const QString& name, const std::optional<QByteArray>& password,
                             ApiReply* refusal);

} // namespace SignInCheck
