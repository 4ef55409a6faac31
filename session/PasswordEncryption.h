#pragma once
// A password as the server wants it: RSA-encrypted with the server's public key (QelRSA), Base64 without
// line breaks. Every request that sends a password (the sign-ins, the password change) goes through
// here, so the checks and the texts of a refusal are the same everywhere.
#include "session/DVError.h"

#include <QString>
#include <optional>

namespace PasswordEncryption {

// The encoded password, or an empty optional and the reason: no usable public key, a password too long
// for the key (EMSGSIZE), or an encryption that failed otherwise. Nothing is to be sent then, never an
// empty password in its place.
std::optional<QString> encryptedPassword(const QString& password, std::optional<DVError>* error);

} // namespace PasswordEncryption
