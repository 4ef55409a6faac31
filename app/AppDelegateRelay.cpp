// The relay of links and Services text to Diskmere over "search_socket": one pretty-printed JSON object
// with one key per message, nothing awaited back.
#include "app/AppDelegate.h"
#include "app/SearchSocketPath.h"

#include "platform/Log.h"
#include "platform/UnixSocketClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

namespace {

// A link that comes while Diskmere does not run is tried once more after this long.
constexpr int kRelayRetryMs = 5000;

} // namespace

void AppDelegate::registerClient()
{
    ServiceClient = std::make_unique<UnixSocketClient>(searchSocketPath());
    QString error;
    if (!ServiceClient->connect(2000, &error))
        Log::write(QStringLiteral("Dorvane[Fuse] Could not start client error:%1").arg(error));
}

void AppDelegate::sendDicDataForKey(const QString& key, const QString& text)
{
    // One message per line: the disk service takes everything up to "\r\n" as one message.
    const QByteArray message = QJsonDocument(QJsonObject{{key, text}}).toJson(QJsonDocument::Compact) + "\r\n";
    QString error = QStringLiteral("Diskmere has not announced its socket");
    // A client whose connection failed or ended gets one more try before the message is given up.
    if (ServiceClient && (ServiceClient->isConnected() || ServiceClient->connect(2000, &error))) {
        ServiceClient->sendAsync(message, [key](bool sent) {
            if (!sent)
                Log::write(QStringLiteral("ERROR: the %1 message could not be written to Diskmere").arg(key));
        });
        return;
    }
    Log::write(QStringLiteral("ERROR: the %1 message cannot go to Diskmere: %2").arg(key, error));
}

void AppDelegate::relayWhenServiceRuns(const QString& key, const QString& text)
{
    if (serviceRunning()) {
        sendDicDataForKey(key, text);
        return;
    }
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(kRelayRetryMs, this, [self, key, text] {
        if (!self)
            return;
        if (self->serviceRunning())
            self->sendDicDataForKey(key, text);
        else
            Log::write(QStringLiteral("NOTE: Diskmere does not run; the %1 message is dropped").arg(key));
    });
}

void AppDelegate::handleAppleEvent(const QString& url)
{
    QString link = QUrl::fromPercentEncoding(url.toUtf8());
    link.replace(QStringLiteral("dorvane://"), QStringLiteral("Dorvane://"), Qt::CaseSensitive);
    relayWhenServiceRuns(QStringLiteral("AppEvent"), link);
}

void AppDelegate::handleSearchDVFile(const QString& text)
{
    if (text.isEmpty())
        return;
    relayWhenServiceRuns(QStringLiteral("RightService"), text);
}
