#include "Diskmere/LinkSearchBuffer.h"

#include "platform/Log.h"

#include <QJsonParseError>

QList<QJsonDocument> LinkSearchBuffer::append(const QByteArray& bytes)
{
    pending_.append(bytes);
    QList<QJsonDocument> values;
    qsizetype start = 0;
    for (qsizetype end = pending_.indexOf(kTerminator); end >= 0; end = pending_.indexOf(kTerminator, start)) {
        const QByteArray message = pending_.mid(start, end - start);
        start = end + kTerminator.size();
        if (skippingLongMessage_) {
            skippingLongMessage_ = false;
            continue;
        }
        if (message.trimmed().isEmpty())
            continue;
        if (message.size() > kMaxBytes) {
            Log::write(QStringLiteral("WARRING: a link-search message of more than %1 bytes was dropped").arg(kMaxBytes));
            continue;
        }
        QJsonParseError error;
        const QJsonDocument value = QJsonDocument::fromJson(message, &error);
        if (error.error != QJsonParseError::NoError) {
            Log::write(QStringLiteral("WARRING: a link-search message does not parse (%1); dropped").arg(error.errorString()));
            continue;
        }
        values << value;
    }
    pending_.remove(0, start);
    if (pending_.size() > kMaxBytes) {
        // No terminator within the limit: the message is dropped and the rest of it passed over. A last
        // "\r" may be the first half of its terminator.
        if (!skippingLongMessage_)
            Log::write(QStringLiteral("WARRING: a link-search message of more than %1 bytes was dropped").arg(kMaxBytes));
        skippingLongMessage_ = true;
        pending_ = pending_.endsWith('\r') ? QByteArray("\r") : QByteArray();
    }
    return values;
}
