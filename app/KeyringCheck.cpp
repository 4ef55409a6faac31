#include "app/KeyringCheck.h"

#include "platform/Keychain.h"
#include "platform/Log.h"
#include "session/Alert.h"
#include "session/DVGlobeInformation.h"
#include "session/Localization.h"

#include <optional>

namespace KeyringCheck {

QString whyTokenCannotBeKept()
{
    std::optional<QString> token;
    QString problem;
    if (Keychain::read(DVGlobeInformationKeychainService, DVGlobeInformationKeychainAccount, token, &problem))
        return {};
    if (problem.isEmpty())
        problem = QStringLiteral("no answer");
    Log::write(QStringLiteral("ERROR: no keyring answers, the sign-in does not begin: %1").arg(problem));
    return problem;
}

QString missingKeyringTitle()
{
    return Localization::text(QStringLiteral("LoginWindowController"), QStringLiteral("NoKeyringTitle"));
}

void showMissingKeyringAlert()
{
    Alert alert;
    alert.setMessageText(missingKeyringTitle());
    alert.setInformativeText(Localization::text(QStringLiteral("LoginWindowController"), QStringLiteral("NoKeyringMessage")));
    alert.addButtonWithTitle(Localization::text(QStringLiteral("Messages"), QStringLiteral("OK")));
    alert.beginModal();
}

} // namespace KeyringCheck
