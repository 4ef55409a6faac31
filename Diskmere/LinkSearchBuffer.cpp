#include "Diskmere/LinkSearchBuffer.h"

#include "platform/Log.h"

#include <QJsonParseError>

namespace {

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

qsizetype LinkSearchBuffer::firstValueLength() const
{
    qsizetype i = 0;
    while (i < pending_.size() && isJsonSpace(pending_.at(i)))
        ++i;
    if (i == pending_.size())
        return 0;
    const char first = pending_.at(i);
    // The messages are objects; a string is followed to its end too so that its bytes are passed over
    // as one broken message. Anything else (a number, a word, a stray byte) never becomes a message.
    if (first != '{' && first != '[' && first != '"')
        return -1;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (; i < pending_.size(); ++i) {
        const char c = pending_.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"') {
                inString = false;
                if (depth == 0)
                    return i + 1;
            }
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']') {
            if (--depth == 0)
                return i + 1;
        }
    }
    return 0;
}

QList<QJsonDocument> LinkSearchBuffer::append(const QByteArray& bytes)
{
    pending_.append(bytes);
    QList<QJsonDocument> values;
    for (;;) {
        const qsizetype length = firstValueLength();
        if (length < 0) {
            Log::write(QStringLiteral("WARRING: %1 bytes on the link-search socket are no message; dropped").arg(pending_.size()));
            pending_.clear();
            break;
        }
        if (length == 0) {
            if (pending_.size() > kMaxBytes) {
                Log::write(QStringLiteral("WARRING: a link-search message of more than %1 bytes was dropped").arg(kMaxBytes));
                pending_.clear();
            }
            break;
        }
        QJsonParseError error;
        const QJsonDocument value = QJsonDocument::fromJson(pending_.left(length), &error);
        if (error.error != QJsonParseError::NoError) {
            // The value has ended and does not parse: more bytes cannot mend it, nor what follows it.
            Log::write(QStringLiteral("WARRING: a link-search message does not parse (%1); dropped").arg(error.errorString()));
            pending_.clear();
            break;
        }
        pending_.remove(0, length);
        values << value;
    }
    return values;
}
