#pragma once
// The file-manager extension's end of "test_socket", as the tests speak it: it writes raw bytes (whole
// messages, pieces, several at once) and collects the service's messages, each a JSON object followed
// by "\r\n".
#include "platform/UnixSocketClient.h"
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QList>
#include <QVariantMap>
#include <mutex>

class ExtensionClient : public UnixSocketClientDelegate {
public:
    ExtensionClient();
    ~ExtensionClient() override;

    bool connect();
    // Writes the bytes as they are, in one write.
    bool write(const QByteArray& bytes);
    // A message of the extension: the object pretty-printed and followed by "\r\n".
    static QByteArray message(const QVariantMap& object);
    // Waits for the next message of the service (turning the event loop); nullopt when none came in time.
    std::optional<QVariantMap> next(int timeoutMs = TestSupport::kHangLimitMs);

    void socketClientDidReceiveData(UnixSocketClient& client, const QByteArray& data) override;

private:
    UnixSocketClient client_;
    mutable std::mutex mutex_;
    QByteArray received_;
    QList<QVariantMap> messages_;
};
