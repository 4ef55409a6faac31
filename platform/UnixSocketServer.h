#pragma once
// A Unix-domain stream-socket server: the disk service listens with it on "search_socket" (for Dorvane)
// and "test_socket" (for the file-manager extension), both in the runtime folder (Paths::runtimeDirectory()).
//
// - listen() binds the socket file (mode 0600; the runtime folder is made 0700 when the socket is in it)
//   and listens with the caller's backlog. The backlog only bounds connections waiting to be accepted;
//   accepted clients are not limited in number. A socket file left by a process that has gone is replaced;
//   one on which a live server listens is left alone and listen() answers false. (To tell the two apart,
//   listen() connects to the file once and hangs up: a live server sees that as a short-lived client.)
// - Every accepted client gets an identifier (a unique string) and a reading thread of its own. Each read
//   takes at most 256 bytes and hands them on as they came, without any message framing; the fragments of
//   one client arrive in order.
// - Only peers of this process's own user are served: the kernel's credentials of the peer (SO_PEERCRED)
//   are checked on accept, and a peer of another user is logged and closed before any byte is read.
// - send() writes to one client chosen by its identifier, from any thread.
// - stop() (also the destructor) closes the listening socket and every connection, waits for the
//   server's threads and removes the socket file.
//
// Plain POSIX sockets rather than QLocalServer: QLocalServer reads through a buffered QIODevice on the
// thread of an event loop, so neither the 256-byte reads nor one reading thread per client without an
// event loop each are in our hands; it has no peer-credential check; and its removeServer() deletes a
// socket file even while a live server listens on it.
#include <QByteArray>
#include <QString>
#include <memory>

class UnixSocketServer;

// What the server tells its user. Every call runs on the reading thread of the client concerned (never on
// the main thread): accept first, then the client's fragments in order, then its disconnect. Calls for one
// client never overlap; calls for different clients may run at the same time. A delegate that touches
// windows posts to the main queue itself (Dispatch::mainAsync). send() may be called from inside a call.
class UnixSocketServerDelegate {
public:
    virtual ~UnixSocketServerDelegate() = default;
    // A client of our own user has been accepted; its reading thread starts with this call.
    virtual void socketServerDidAcceptClient(UnixSocketServer& server, const QString& clientID);
    // The bytes of one read of the client's socket (1 to 256 bytes), not a message.
    virtual void socketServerDidReceiveData(UnixSocketServer& server, const QByteArray& data,
                                            const QString& clientID) = 0;
    // The client closed its end or its connection failed; its identifier is no longer valid. Not called
    // for the connections that stop() closes.
    virtual void socketServerClientDidDisconnect(UnixSocketServer& server, const QString& clientID);
};

class UnixSocketServer {
public:
    // The delegate must outlive the server or its stop(); nothing is called on it after stop() returns.
    UnixSocketServer(const QString& path, UnixSocketServerDelegate* delegate);
    // Stops the server (see stop()).
    ~UnixSocketServer();
    UnixSocketServer(const UnixSocketServer&) = delete;
    UnixSocketServer& operator=(const UnixSocketServer&) = delete;

    QString path() const;

    // Binds the socket file and starts accepting clients. False, with the reason in error, when the path
    // is too long (sun_path holds 107 bytes), its folder cannot be made or is missing, something other
    // than a socket lies at the path, a live server listens there, or a system call fails; also when this
    // server listens already or was stopped. Call once, from any thread.
    bool listen(int backlog, QString* error = nullptr);
    bool isListening() const;

    // Writes all of data to the client, from any thread; sends to one client never interleave. False when
    // no client has the identifier (never connected, gone, or the server stopped) or the write fails. A
    // client that takes none of the bytes for 5 seconds, or whose write fails midway, is disconnected:
    // the rest of its stream would be out of step.
    bool send(const QString& clientID, const QByteArray& data, QString* error = nullptr);

    // Closes the listening socket and every client connection, waits until the accepting and reading
    // threads have ended (a delegate call in progress finishes first), and removes the socket file when
    // it is still the one this server made. Callable from any thread, also from a delegate call (that
    // call's own thread then ends by itself after it returns). Calling it again does nothing.
    void stop();

    struct Private;

private:
    std::shared_ptr<Private> d;
};
