#pragma once
// The receive buffer of one connection to the link-search socket. Its messages carry no terminator: a
// message ends where a complete JSON value ends. The buffer finds the end of the first complete value
// (minding strings and their escapes), hands it on and keeps the bytes after it for the next message, so
// one read holding the end of one message and the start of the next loses neither. Bytes that cannot
// become JSON however much follows (a value that ends but does not parse, a text that does not start a
// JSON value) are dropped, and so is a value that grows past 64 KiB: later messages parse again.
#include <QByteArray>
#include <QJsonDocument>
#include <QList>

class LinkSearchBuffer {
public:
    static constexpr qsizetype kMaxBytes = 64 * 1024;

    // Adds the bytes of one read and answers the complete values they finished, in order.
    QList<QJsonDocument> append(const QByteArray& bytes);
    qsizetype pendingSize() const { return pending_.size(); }
    void clear() { pending_.clear(); }

private:
    // The length of the first complete value in pending_ (leading white space included); 0 while it is
    // unfinished; -1 when the bytes cannot become a value.
    qsizetype firstValueLength() const;

    QByteArray pending_;
};
