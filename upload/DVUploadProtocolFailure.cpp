// The failure reaction's step shared by both clients: the real-name authentication reaction (403179).
#include "upload/DVUploadProtocol.h"

#include "cache/DVAlertSink.h"
#include "session/ErrorMessage.h"
#include "session/RealNameAuthentication.h"
#include "store/DVItemManager.h"

void DVUploadProtocol::showAuthenticationFailure(const QString& logPath)
{
    const DVError error = ErrorMessage::errorForUserNotAuthenticateUpload();
    if (DVItemManager* manager = itemManager())
        manager->createFailedDVLog(logPath, 0, QString(), false, error);
    // The URL carries the session: it goes into the alert's link only.
    DVAlertSink::current()->showAuthenticateAlertWithShowsSuppressionButton(
        true, QStringLiteral("DVUpload"), RealNameAuthentication::authenticationURL(), error);
}
