#pragma once
// Before a sign-in: the session token lives only in the keyring, so without a Secret Service answering
// the session could not be kept and the disk service would find nobody signed in. The sign-in windows ask
// first and, when no keyring answers, tell the user what is missing instead of signing in.
#include <QString>

namespace KeyringCheck {

// Why the token could not be kept; empty when the keyring answers. Blocks: call it off the main thread.
QString whyTokenCannotBeKept();

// The alert that names what is missing (a Secret Service such as GNOME Keyring or KeePassXC); main thread.
void showMissingKeyringAlert();
// The alert's title, for a window that also shows it inline.
QString missingKeyringTitle();

} // namespace KeyringCheck
