#pragma once
// Salted password hashes: PBKDF2-HMAC-SHA256 with a random salt per account. Only the salt, the hash and
// the iteration count are stored; the password itself never is.
#include <QByteArray>

struct PasswordHash {
    QByteArray salt;
    QByteArray hash;
    int iterations = 0;

    // A new hash of the password with a fresh random salt.
    static PasswordHash make(const QByteArray& password);
    // True when the password gives the stored hash (compared in constant time).
    bool matches(const QByteArray& password) const;
    bool isSet() const { return !hash.isEmpty() && iterations > 0; }

    static QByteArray derive(const QByteArray& password, const QByteArray& salt, int iterations);
    // As long as matches() on a real hash, for a sign-in name that has none.
    static void spendTimeOfOneCheck(const QByteArray& password);

    static constexpr int defaultIterations = 100000;
};
