// The throttled error alerts of the disk service. Every failure the user should hear of comes here, from
// any thread, and is shown on the main thread after the alerts before it. Every alert is throttled: one
// that is the same (error code, action name and text) as an alert still waiting or up is not shown again,
// so a flood of one failure is one alert. With the suppression box, a tick in it also keeps further
// alerts of the same error code and action name hidden until the sweep finds the tick at least 300
// seconds old.
#include "Diskmere/DVFileSystemCoordinator.h"

#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "session/DVAlert.h"
#include "session/SessionEnding.h"

#include <QDateTime>

namespace {

const QString kErrCodeFlag = QStringLiteral("errCodeFlag");
const QString kTimeInterval = QStringLiteral("timeInterval");
constexpr double kSuppressionSeconds = 300.0;

} // namespace

void DVFileSystemCoordinator::showDVAlertWithShowsSuppressionButton(bool showsSuppressionButton, const QString& actionName,
                                                                    const DVError& error, std::function<void()> closed)
{
    showThrottledAlert(DVAlert::defaultDVAlertWithShowsSuppressionButton(showsSuppressionButton, error), actionName, error,
                       std::move(closed));
}

void DVFileSystemCoordinator::showAuthenticateAlertWithShowsSuppressionButton(bool showsSuppressionButton,
                                                                              const QString& actionName, const QUrl& url,
                                                                              const DVError& error,
                                                                              std::function<void()> closed)
{
    // The URL holds the user id and the token: it reaches the user only through the alert's link.
    showThrottledAlert(DVAlert::authenticateAlertWithURL(url, showsSuppressionButton, error), actionName, error,
                       std::move(closed));
}

void DVFileSystemCoordinator::showThrottledAlert(const Alert& alert, const QString& actionName, const DVError& error,
                                                 std::function<void()> closed)
{
    const QString code = QString::number(error.code());
    const QString sameAlert = code + QLatin1Char('\n') + actionName + QLatin1Char('\n') + error.description();
    const bool withBox = alert.showsSuppressionButton();
    bool ticked = false;
    bool alreadyUp = false;
    {
        std::lock_guard lock(alertMutex_);
        ticked = withBox && alertRecordLocked(code, actionName).value(kErrCodeFlag).toBool();
        alreadyUp = alertsUp_.contains(sameAlert);
        if (!ticked && !alreadyUp)
            alertsUp_.insert(sameAlert);
    }
    // Decided now, not when the alert would show.
    if (ticked || alreadyUp) {
        Log::write(QStringLiteral("NOTE: %1 alert (code %2) suppressed%3: %4")
                       .arg(actionName, code, alreadyUp ? QStringLiteral(" (the same alert is up)") : QString(),
                            error.debugDescription()));
        if (closed)
            Dispatch::mainAsync(std::move(closed));
        return;
    }
    Log::write(QStringLiteral("NOTE: %1 alert (code %2): %3").arg(actionName, code, error.debugDescription()));
    alert.beginModal([this, code, actionName, sameAlert, withBox, closed = std::move(closed)](const AlertResponse& response) {
        {
            std::lock_guard lock(alertMutex_);
            alertsUp_.remove(sameAlert);
            if (withBox) {
                QVariantMap& record = alertRecordLocked(code, actionName);
                record.insert(kErrCodeFlag, response.suppressionButtonChecked);
                record.insert(kTimeInterval, alertNowLocked());
            }
        }
        if (closed)
            closed();
    });
}

void DVFileSystemCoordinator::terminate()
{
    Log::write(QStringLiteral("NOTE: the disk service is asked to quit"));
    SessionEnding::askDiskServiceToQuit();
}

void DVFileSystemCoordinator::resetAlertErrCodeFlag()
{
    std::lock_guard lock(alertMutex_);
    const double now = alertNowLocked();
    for (QMap<QString, QVariantMap>& actions : dicErrorAlert_) {
        for (QVariantMap& record : actions) {
            // The record keeps its time: only the tick is lifted.
            if (record.value(kErrCodeFlag).toBool() && now - record.value(kTimeInterval).toDouble() >= kSuppressionSeconds)
                record.insert(kErrCodeFlag, false);
        }
    }
}

bool DVFileSystemCoordinator::alertTimeIntervalFiveMinutesAgoWithErrcode(const QString& errorCode,
                                                                        const QString& actionName) const
{
    std::lock_guard lock(alertMutex_);
    const QVariantMap record = dicErrorAlert_.value(errorCode).value(actionName);
    return alertNowLocked() - record.value(kTimeInterval).toDouble() >= kSuppressionSeconds;
}

QVariantMap DVFileSystemCoordinator::dicErrorAlert() const
{
    std::lock_guard lock(alertMutex_);
    QVariantMap table;
    for (auto code = dicErrorAlert_.cbegin(); code != dicErrorAlert_.cend(); ++code) {
        QVariantMap actions;
        for (auto action = code.value().cbegin(); action != code.value().cend(); ++action)
            actions.insert(action.key(), action.value());
        table.insert(code.key(), actions);
    }
    return table;
}

void DVFileSystemCoordinator::setAlertClock(std::function<double()> secondsSince1970)
{
    std::lock_guard lock(alertMutex_);
    alertClock_ = std::move(secondsSince1970);
}

QVariantMap& DVFileSystemCoordinator::alertRecordLocked(const QString& errorCode, const QString& actionName)
{
    QMap<QString, QVariantMap>& actions = dicErrorAlert_[errorCode];
    auto found = actions.find(actionName);
    if (found == actions.end())
        found = actions.insert(actionName, QVariantMap{{kErrCodeFlag, false}, {kTimeInterval, alertNowLocked()}});
    return found.value();
}

double DVFileSystemCoordinator::alertNowLocked() const
{
    return alertClock_ ? alertClock_() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}
