// The extension socket of the service controller: what arrives on "test_socket" and what is sent back.
#include "Diskmere/ServiceController.h"

#include "cache/DVFileCacheManager.h"
#include "cache/DVServiceWindows.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "session/DVAlert.h"
#include "session/ErrorMessage.h"
#include "store/PathComponents.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkInformation>
#include <QStringDecoder>

namespace {

const QString kMethodIcon = QStringLiteral("Icon");
const QString kMethodMenu = QStringLiteral("Menu");
const QString kMethodUpload = QStringLiteral("Upload");
// Requests and replies share these three keys; "path" holds a list of texts for Upload and a
// single text for Icon and Menu.
const QString kKeyMethod = QStringLiteral("method");
const QString kKeyPath = QStringLiteral("path");
const QString kKeyParam = QStringLiteral("param");

} // namespace

QString ServiceController::clientID() const
{
    std::lock_guard lock(clientMutex_);
    return clientID_;
}

bool ServiceController::ifTheLastBlock(const QByteArray& fragment)
{
    return ExtensionMessageBuffer::ifTheLastBlock(fragment);
}

void ServiceController::socketServerDidReceiveData(UnixSocketServer&, const QByteArray& data, const QString& clientID)
{
    QList<QByteArray> messages;
    {
        // The lock covers only the shared id and buffers and is released before any message is
        // handled. An Upload takes the same mutex again in networkReachable(), and a Menu may wait
        // for a server reply, so neither may run under it.
        std::lock_guard lock(clientMutex_);
        clientID_ = clientID;
        // Each client has its own buffer, created on its first data, so pieces from two clients
        // never mix. The result can be empty or hold several messages.
        messages = buffers_[clientID].append(data);
    }
    for (const QByteArray& bytes : messages) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(bytes);
        const std::optional<QVariantMap> message = dictionaryWithJsonString(text);
        // A message that cannot be parsed is dropped alone; the ones after it are still handled.
        if (!message)
            continue;
        const QVariant method = message->value(kKeyMethod);
        if (method.typeId() == QMetaType::QString)
            executeMethod(method.toString(), *message, clientID);
    }
}

void ServiceController::socketServerClientDidDisconnect(UnixSocketServer&, const QString& clientID)
{
    std::lock_guard lock(clientMutex_);
    // An unfinished message goes with the buffer, so it cannot become the start of later data
    // under the same id.
    buffers_.remove(clientID);
}

std::optional<QVariantMap> ServiceController::dictionaryWithJsonString(const QString& text)
{
    // Null text returns without a log line, while empty but non-null text goes on to the parser,
    // fails there and is logged.
    if (text.isNull())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON is not enough: "[1]" parses without error but is refused, because callers look
    // values up by key.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        Log::write(QStringLiteral("json解析失败：%1").arg(text));
        return std::nullopt;
    }
    return document.object().toVariantMap();
}

QString ServiceController::displayPathOfFullPath(const QVariant& fullPath) const
{
    // Only a text naming something inside the volume is taken; anything else would be cut into a
    // display path of some other item.
    if (fullPath.typeId() != QMetaType::QString)
        return {};
    const QString path = fullPath.toString();
    // The added slash keeps sibling folders out. With the mount path "/mnt/vol", "/mnt/vol/a"
    // gives "/a", while "/mnt/vol2/a" and "/mnt/vol" itself give null. The result keeps its
    // leading slash, so mountPath_ + displayPath restores the full path.
    if (!path.startsWith(mountPath_ + QLatin1Char('/')) || PathComponents::hasDotComponent(path))
        return {};
    return path.mid(mountPath_.size());
}

void ServiceController::executeMethod(const QString& method, const QVariantMap& message, const QString& clientID)
{
    // Upload must branch off before the path check below, which takes a single text inside the
    // volume and would refuse a list.
    if (method == kMethodUpload) {
        uploadPaths(message.value(kKeyPath));
        return;
    }
    if (method != kMethodIcon && method != kMethodMenu)
        return;
    const QString displayPath = displayPathOfFullPath(message.value(kKeyPath));
    if (displayPath.isNull()) {
        Log::write(QStringLiteral("WARRING: an extension request for a path outside the volume was ignored"));
        return;
    }
    if (method == kMethodMenu) {
        tellFinderSyncTheFileMenu(displayPath, clientID);
        return;
    }
    const QString badge = whichBadgeToShow(displayPath);
    // Without a badge the client gets no reply at all.
    if (!badge.isEmpty())
        sendToClient({{kKeyMethod, kMethodIcon}, {kKeyPath, mountPath_ + displayPath}, {kKeyParam, badge}}, clientID);
}

void ServiceController::setReachabilityCheck(std::function<bool()> reachable)
{
    std::lock_guard lock(clientMutex_);
    reachable_ = std::move(reachable);
}

bool ServiceController::networkReachable() const
{
    std::function<bool()> check;
    {
        std::lock_guard lock(clientMutex_);
        // The check is copied under the lock and called outside it, so it may take its time or
        // call back into this object.
        check = reachable_;
    }
    if (check)
        return check();
    const QNetworkInformation* monitor = QNetworkInformation::instance();
    // Qt gives no instance when no network backend is loaded; the network then counts as
    // reachable, as it does for Unknown below. Local and Site do not count.
    if (!monitor)
        return true;
    return monitor->reachability() == QNetworkInformation::Reachability::Online
           || monitor->reachability() == QNetworkInformation::Reachability::Unknown;
}

void ServiceController::uploadPaths(const QVariant& paths)
{
    if (paths.typeId() != QMetaType::QVariantList) {
        Log::write(QStringLiteral("WARRING: an upload request without a list of paths was ignored"));
        return;
    }
    QStringList fileNames;
    for (const QVariant& path : paths.toList()) {
        if (path.typeId() != QMetaType::QString) {
            Log::write(QStringLiteral("WARRING: an upload request with a path that is no text was ignored"));
            // One bad entry refuses the whole request, so no partial list is ever shown.
            return;
        }
        fileNames << path.toString();
    }
    if (!networkReachable()) {
        DVAlert::defaultDVAlertWithShowsSuppressionButton(false, ErrorMessage::errorForNetDown()).beginModal();
        return;
    }
    // Both go to the main queue in this order: the new window exists when its list is set.
    DVFileCacheManager::sharedInstance().showDirctUploadPanel();
    // The list is captured by value because the block may run after this method has returned.
    Dispatch::mainAsync([fileNames] { DVServiceWindows::current()->setDirectUploadFileNames(fileNames); });
}

QString ServiceController::convertToJSONData(const QVariantMap& message)
{
    const QJsonObject object = QJsonObject::fromVariantMap(message);
    if (object.size() != message.size()) {
        Log::write(QStringLiteral("Got an error: %1").arg(QStringLiteral("the message cannot be written as JSON")));
        return QString();
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

void ServiceController::sendMessage(const QString& param, const QString& displayPath)
{
    sendMessageWithMethod(param, displayPath, kMethodIcon);
}

void ServiceController::sendMessageWithMethod(const QString& param, const QString& displayPath, const QString& method)
{
    // A null path would otherwise turn into a message about the mount path itself.
    if (displayPath.isNull())
        return;
    // These messages answer no request, so they go to the client that sent data last; replies in
    // executeMethod() use the id of their own request.
    sendToClient({{kKeyMethod, method}, {kKeyPath, mountPath_ + displayPath}, {kKeyParam, param}}, clientID());
}

void ServiceController::sendToClient(const QVariantMap& message, const QString& clientID)
{
    // Nobody has spoken yet, or the client has gone: nobody gets the message.
    if (!server_ || clientID.isEmpty())
        return;
    // Indented JSON breaks lines with a bare \n and escapes control characters inside strings, so
    // \r\n occurs only at the end of a message.
    server_->send(clientID, (convertToJSONData(message) + QStringLiteral("\r\n")).toUtf8());
}
