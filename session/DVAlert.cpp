/*
 * Builds both alerts in steps: errorAlert copies the error's texts and the suppression settings
 * into a fresh Alert, then addConfirmButton gives it its single button. The authentication variant
 * sets its link between the two. Each call works on its own Alert and returns it by value, so the
 * alerts share no state.
 */
#include "session/DVAlert.h"

#include "session/Localization.h"

namespace DVAlert {
namespace {

// Everything the two alerts share, up to the button.
Alert errorAlert(bool showsSuppressionButton, const DVError& error)
{
    Alert alert;
    alert.setMessageText(error.localizedDescription());
    alert.setInformativeText(error.localizedRecoverySuggestion());
    alert.setShowsSuppressionButton(showsSuppressionButton);
    // The title is set even when no check box is asked for; showsSuppressionButton alone carries
    // that choice.
    alert.setSuppressionButtonTitle(
        Localization::text(QStringLiteral("DVAlertClearCacheRemind"), QStringLiteral("跳过之后所有相同的冲突提示")));
    return alert;
}

void addConfirmButton(Alert& alert)
{
    alert.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("确定")));
}

} // namespace

Alert defaultDVAlertWithShowsSuppressionButton(bool showsSuppressionButton, const DVError& error)
{
    Alert alert = errorAlert(showsSuppressionButton, error);
    addConfirmButton(alert);
    return alert;
}

Alert authenticateAlertWithURL(const QUrl& url, bool showsSuppressionButton, const DVError& error)
{
    Alert alert = errorAlert(showsSuppressionButton, error);
    alert.setLink(Localization::text(QStringLiteral("DVError"), QStringLiteral("立即认证")), url);
    addConfirmButton(alert);
    return alert;
}

} // namespace DVAlert
