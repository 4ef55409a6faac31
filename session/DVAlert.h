#pragma once
// The two standard alerts of the system, built from an error and not yet shown: the error alert and the
// real-name-authentication alert (the same with a link line that opens the server's authentication page).
// Message text: the error's description; informative text: its recovery suggestion (none when it has
// none); one button "确定"; when asked, a suppression check box titled "跳过之后所有相同的冲突提示"
// (table "DVAlertClearCacheRemind"). The caller shows the alert (Alert::runModal or beginModal) and reads
// the check box from the answer. Building touches no user interface: safe from any thread.
#include "session/Alert.h"
#include "session/DVError.h"

#include <QUrl>

namespace DVAlert {

Alert defaultDVAlertWithShowsSuppressionButton(bool showsSuppressionButton, const DVError& error);

// The link's text is "立即认证" (table "DVError"), all of it linked to the URL.
Alert authenticateAlertWithURL(const QUrl& url, bool showsSuppressionButton, const DVError& error);

} // namespace DVAlert
