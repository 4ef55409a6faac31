/*
 * Speaks to the service's socket as an extension would, with JSON messages that each end in CR LF.
 * Arriving bytes are gathered and cut into messages under a mutex, and next() hands them out in
 * order of arrival.
 */
#include "tests/Diskmere/ExtensionClient.h"

#include "platform/Paths.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

ExtensionClient::ExtensionClient() : client_(QDir(Paths::runtimeDirectory()).filePath(QStringLiteral("test_socket")), this) {}

ExtensionClient::~ExtensionClient()
{
    // client_ calls back into this object, so it is closed while the other members still exist.
    client_.close();
}

bool ExtensionClient::connect()
{
    return client_.connect();
}

bool ExtensionClient::write(const QByteArray& bytes)
{
    return client_.send(bytes);
}

QByteArray ExtensionClient::message(const QVariantMap& object)
{
    // JSON escapes line breaks inside texts and the indented form uses a bare LF, so CR LF occurs
    // only at the end of the message.
    return QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Indented) + "\r\n";
}

std::optional<QVariantMap> ExtensionClient::next(int timeoutMs)
{
    // The lock is held only for each look, so data can be received between polls.
    const auto arrived = [this] {
        std::lock_guard lock(mutex_);
        return !messages_.isEmpty();
    };
    if (!TestSupport::waitUntil(arrived, timeoutMs))
        return std::nullopt;
    std::lock_guard lock(mutex_);
    return messages_.takeFirst();
}

void ExtensionClient::socketClientDidReceiveData(UnixSocketClient&, const QByteArray& data)
{
    std::lock_guard lock(mutex_);
    received_ += data;
    // A chunk may hold several messages or part of one. After {"a":1} CR LF {"b" the first is
    // queued, and {"b" stays until the rest arrives.
    for (qsizetype end = received_.indexOf("\r\n"); end >= 0; end = received_.indexOf("\r\n")) {
        messages_ << QJsonDocument::fromJson(received_.left(end)).object().toVariantMap();
        received_.remove(0, end + 2);
    }
}
