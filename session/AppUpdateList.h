#pragma once
// The per-user "AppUpdate.plist" in the config home's "dorvane/" folder: "ShownUpdateWindow" is true once
// the user has answered the update prompt and false again after each quit of Dorvane. The password
// sign-in refuses an outdated client while it is false. A per-user file, since the install folder is
// not the user's to write.
#include <QString>

namespace AppUpdateList {

// <config home>/dorvane/AppUpdate.plist; empty when the config home is unknown.
QString path();
// The stored "ShownUpdateWindow"; false when the file or the key is missing or unreadable.
bool shownUpdateWindow();
// Stores the value, keeping the file's other keys; a missing file is made. A file that is there but is
// no dictionary is left alone (false, with a log line), so nothing of it is lost.
bool setShownUpdateWindow(bool shown);

} // namespace AppUpdateList
