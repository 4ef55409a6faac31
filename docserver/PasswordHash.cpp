/*
 * Derives a 32-byte hash from a password and checks later passwords by deriving again with the
 * stored salt and iteration count. As the count is kept beside each hash, raising
 * defaultIterations leaves existing hashes valid.
 */
#include "docserver/PasswordHash.h"

#include "docserver/Identifiers.h"

#include <openssl/evp.h>

namespace {
constexpr int hashLength = 32;
constexpr int saltLength = 16;
} // namespace

QByteArray PasswordHash::derive(const QByteArray& password, const QByteArray& salt, int iterations)
{
    QByteArray out(hashLength, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), iterations,
                          EVP_sha256(), hashLength, reinterpret_cast<unsigned char*>(out.data()))
        != 1)
        return {};
    return out;
}

PasswordHash PasswordHash::make(const QByteArray& password)
{
    PasswordHash result;
    result.salt = Identifiers::randomBytes(saltLength);
    result.iterations = defaultIterations;
    result.hash = derive(password, result.salt, result.iterations);
    return result;
}

bool PasswordHash::matches(const QByteArray& password) const
{
    // Without this test, a failed derivation (empty result) could equal an empty stored hash.
    if (!isSet())
        return false;
    return Identifiers::constantTimeEquals(derive(password, salt, iterations), hash);
}

void PasswordHash::spendTimeOfOneCheck(const QByteArray& password)
{
    // Only the time spent matters, so the result is dropped; it equals that of matches() for
    // hashes made with defaultIterations.
    derive(password, QByteArray(saltLength, '\0'), defaultIterations);
}
