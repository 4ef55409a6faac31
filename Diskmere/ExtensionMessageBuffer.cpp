#include "Diskmere/ExtensionMessageBuffer.h"

#include "platform/Log.h"

#include <QStringDecoder>

namespace {

const QByteArray kTerminator("\r\n");

} // namespace

bool ExtensionMessageBuffer::ifTheLastBlock(const QByteArray& fragment)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(fragment);
    if (decoder.hasError())
        return false;
    return text.endsWith(QLatin1String("\r\n"));
}

QList<QByteArray> ExtensionMessageBuffer::append(const QByteArray& fragment)
{
    pending_.append(fragment);
    // A full read that does not end a message: more of it is coming, nothing can be complete yet unless
    // an earlier terminator is in it, which the split below finds at the next read just as well.
    if (fragment.size() == kFragmentSize && !ifTheLastBlock(fragment) && !fragment.contains(kTerminator)) {
        if (pending_.size() > kMaxPendingBytes) {
            Log::write(QStringLiteral("WARRING: an extension message of more than %1 bytes was dropped").arg(kMaxPendingBytes));
            pending_.clear();
        }
        return {};
    }
    QList<QByteArray> messages;
    qsizetype start = 0;
    for (qsizetype end = pending_.indexOf(kTerminator); end >= 0; end = pending_.indexOf(kTerminator, start)) {
        messages << pending_.mid(start, end - start);
        start = end + kTerminator.size();
    }
    pending_.remove(0, start);
    if (pending_.size() > kMaxPendingBytes) {
        Log::write(QStringLiteral("WARRING: an extension message of more than %1 bytes was dropped").arg(kMaxPendingBytes));
        pending_.clear();
    }
    return messages;
}
