// The failure reaction's steps shared by both clients: the network and server-fault tests, the reading of
// the server's error, and the real-name authentication reaction (403179).
#include "upload/DVUploadProtocol.h"

#include "cache/DVAlertSink.h"
#include "platform/Log.h"
#include "platform/NetworkState.h"
#include "session/JsonReply.h"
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

void DVUploadProtocol::checkDataException(const std::optional<QByteArray>& data, const std::optional<HttpResponse>& response,
                                          const std::optional<DVError>& error)
{
    (void)error;
    clearRunningMarker();
    if (!isReachable()) {
        // A record the user paused (1) or deleted (3) meanwhile keeps that status.
        const qint64 status = recordStatus();
        if (status != 1 && status != 3)
            setRecordStatus(0);
        saveChanges();
        Log::write(QStringLiteral("网络连接失败"));
        return;
    }
    if (response && response->status >= 500) {
        setRecordStatus(0);
        saveChanges();
        Log::write(QStringLiteral("服务器错误"));
        return;
    }
    const std::optional<QVariantMap> reply = data && !data->isEmpty() ? JsonReply::parseObject(*data) : std::nullopt;
    if (!reply || !reply->contains(QStringLiteral("errcode"))) {
        saveChanges();
        return;
    }
    const DVError serverError(DVServerErrorDomain, reply->value(QStringLiteral("errcode")).toLongLong(),
                              reply->value(QStringLiteral("errmsg")).toString());
    reactToServerError(serverError, *reply);
}
