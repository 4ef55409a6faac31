/*
 * Shows the clear-cache notice for one fade and returns when the fade has ended; window, animation
 * and event loop all live on the stack of that one call.
 */
#include "service_windows/FadingClearCacheNotice.h"

#include "service_windows/DVSuccessClearCacheWindowController.h"

#include "platform/Log.h"

#include <QEasingCurve>
#include <QEventLoop>
#include <QPropertyAnimation>

void FadingClearCacheNotice::fadeInOut(int durationMs)
{
    Log::write(QStringLiteral("NOTE: 缓存已清除完成"));
    DVSuccessClearCacheWindowController notice;
    notice.setWindowOpacity(0.0);
    notice.show();
    notice.raise();
    notice.activateWindow();

    QPropertyAnimation fade(&notice, "windowOpacity");
    fade.setDuration(durationMs);
    fade.setKeyValueAt(0.0, 0.0);
    // The curve squares the progress, so full opacity comes at about 71 % of the time, not at
    // half: with 1000 ms, after some 707 ms.
    fade.setKeyValueAt(0.5, 1.0);
    fade.setKeyValueAt(1.0, 0.0);
    fade.setEasingCurve(QEasingCurve::InQuad);
    QEventLoop waiting;
    QObject::connect(&fade, &QPropertyAnimation::finished, &waiting, &QEventLoop::quit);
    fade.start();
    waiting.exec();
    notice.close();
}
