#pragma once
// The client end of a Unix-domain stream socket: Dorvane's two connections to "search_socket" and the
// file-manager extension's connection to "test_socket" (both in Paths::runtimeDirectory()).
//
// - connect() reaches the server within a time limit and answers at once whether it did. Once connected,
//   a reading thread of the client's own hands every read (at most 256 bytes, no message framing) to the
//   delegate, and reports when the server closes the connection or it fails; the socket is then closed.
// - send() writes a byte block at once on the calling thread; sendAsync() queues it on the client's own
//   write thread, so the caller never waits and queued blocks go out whole and in order.
// - close() (also the destructor) ends the connection and waits for the reading thread.
//
// Plain POSIX sockets for the same reasons as UnixSocketServer: reads of a fixed size on a thread without
// an event loop.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace Dispatch {
class SerialQueue;
}

class UnixSocketClient;

// What the client tells its user. Every call runs on the client's reading thread (never on the main
// thread), one at a time and in order. A delegate that touches windows posts to the main queue itself
// (Dispatch::mainAsync). send() and sendAsync() may be called from inside a call.
class UnixSocketClientDelegate {
public:
    virtual ~UnixSocketClientDelegate() = default;
    // The bytes of one read (1 to 256 bytes), not a message.
    virtual void socketClientDidReceiveData(UnixSocketClient& client, const QByteArray& data) = 0;
    // The server closed the connection or it failed; the client is no longer connected. Not called for a
    // connection that close() ends.
    virtual void socketClientDidDisconnect(UnixSocketClient& client);
};

class UnixSocketClient {
public:
    // The delegate may be null (a client that only writes); it must outlive the client or its close().
    explicit UnixSocketClient(const QString& path, UnixSocketClientDelegate* delegate = nullptr);
    // Lets the blocks queued by sendAsync() go out first, then closes.
    ~UnixSocketClient();
    UnixSocketClient(const UnixSocketClient&) = delete;
    UnixSocketClient& operator=(const UnixSocketClient&) = delete;

    QString path() const;

    // Connects and starts the reading thread. Waits at most timeoutMs for a server whose queue of waiting
    // connections is full. False, with the reason in error, when the path is too long, no socket file is
    // there, nobody listens, the time is up, or the client is connected already. After a disconnect or
    // close() the same client may connect again.
    bool connect(int timeoutMs = 2000, QString* error = nullptr);
    bool isConnected() const;

    // Writes all of data now, on the calling thread (any thread). False when not connected or the write
    // fails; a server that takes none of the bytes for 5 seconds, or a write that fails midway, ends the
    // connection (reported as a disconnect), since the rest of the stream would be out of step.
    bool send(const QByteArray& data, QString* error = nullptr);
    // Queues the write on the client's write thread and returns at once. The completion, when given, runs
    // on that thread with the outcome.
    void sendAsync(const QByteArray& data, std::function<void(bool sent)> completion = {});

    // Ends the connection without reporting it and waits for the reading thread (a delegate call in
    // progress finishes first; from inside a delegate call the thread ends by itself after it returns).
    // Blocks queued by sendAsync() and not yet written are dropped. Does nothing when not connected.
    void close();

    struct Private;

private:
    std::shared_ptr<Private> d;
    std::unique_ptr<Dispatch::SerialQueue> writeQueue_;
};
