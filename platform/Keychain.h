#pragma once
// The user's keychain: one generic secret per (service, account), kept by the Secret Service (GNOME
// Keyring, KWallet) through libsecret's synchronous calls. Every call blocks until the keyring answered and
// may be made from any thread. There is no clear-text fallback: when no keyring answers, the call fails
// and says why.
#include <QString>
#include <optional>

namespace Keychain {

// The secret stored for the pair; an empty optional when there is none. Answers false (with the reason in
// error) when the keyring could not be asked.
bool read(const QString& service, const QString& account, std::optional<QString>& secret, QString* error = nullptr);

// Stores (or replaces) the secret of the pair. The label is what keyring managers show the user.
bool write(const QString& service, const QString& account, const QString& secret, const QString& label,
           QString* error = nullptr);

// Removes the secret of the pair; removing one that is not there succeeds.
bool remove(const QString& service, const QString& account, QString* error = nullptr);

} // namespace Keychain
