#pragma once
// The receive buffer of one connection to the link-search socket. Each message is one JSON value ended
// by "\r\n", as on the extension socket (JSON text never holds a raw line break inside a string, so the
// terminator cannot be part of a value). The buffer hands on each complete message and keeps the bytes
// after the last terminator for the next read, so one read holding the end of one message and the start
// of the next loses neither. A message that does not parse is dropped alone: the terminator after it
// still starts the next one. So is a message longer than 64 KiB: its bytes are passed over up to its
// terminator.
#include <QByteArray>
#include <QJsonDocument>
#include <QList>

class LinkSearchBuffer {
public:
    static constexpr qsizetype kMaxBytes = 64 * 1024;
    static inline const QByteArray kTerminator = QByteArrayLiteral("\r\n");

    // Adds the bytes of one read and answers the messages they finished, in order.
    QList<QJsonDocument> append(const QByteArray& bytes);
    qsizetype pendingSize() const { return pending_.size(); }
    void clear()
    {
        pending_.clear();
        skippingLongMessage_ = false;
    }

private:
    QByteArray pending_;
    bool skippingLongMessage_ = false; // the rest of a too-long message is passed over up to its end
};
