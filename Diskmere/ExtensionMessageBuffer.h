#pragma once
// The receive buffer of one connection to the extension socket. Messages are JSON objects, each ended
// by "\r\n"; the socket hands over reads of at most 256 bytes with no regard to where a message ends.
// Each connection keeps its own buffer, so a message written in pieces, or two clients writing at the
// same time, still arrive whole. The unfinished tail waits for the next read; a tail that grows past
// 1 MiB without a terminator is dropped, since no extension message is anywhere near that long.
#include <QByteArray>
#include <QList>

class ExtensionMessageBuffer {
public:
    static constexpr qsizetype kMaxPendingBytes = 1024 * 1024;
    static constexpr qsizetype kFragmentSize = 256;

    // Adds one read and answers the complete messages it finished, in order, without their terminators.
    QList<QByteArray> append(const QByteArray& fragment);
    qsizetype pendingSize() const { return pending_.size(); }

    // Whether the fragment, decoded by itself as UTF-8, ends with "\r\n"; a fragment that does not
    // decode by itself (it begins or ends inside a multi-byte character) answers false.
    static bool ifTheLastBlock(const QByteArray& fragment);

private:
    QByteArray pending_;
};
