#pragma once
// Low-level pieces that UnixSocketServer and UnixSocketClient share: the socket address of a path, the
// wake-up signal that ends a blocking wait, one bounded read, a complete write with a time limit, and the
// guard around delegate calls. Plain POSIX; every function is safe from any thread.
#include <QByteArray>
#include <QString>
#include <functional>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>

namespace UnixSocketIO {

// Every read hands on at most this many bytes, whatever the peer wrote in one go.
inline constexpr int kMaxFragmentSize = 256;
// A peer that takes none of our bytes for this long is dropped (see sendAll).
inline constexpr int kSendTimeoutMs = 5000;

// The address for a socket file; false (with the reason) when the path is empty or too long for
// sun_path (108 bytes including the terminating zero).
bool makeAddress(const QString& path, sockaddr_un& address, socklen_t& length, QString* error);

// An eventfd that every waiting loop polls beside its socket. Raising it wakes all of them, for good:
// it is raised once, when the owner stops.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    bool isValid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void raise();

private:
    int fd_ = -1;
};

enum class ReadResult { Data, Closed, Woken };

// Waits until the socket has bytes, the peer has gone, or the wake signal is raised. Data: fragment holds
// the bytes of one read (1 to kMaxFragmentSize). Closed: the peer closed or the socket failed.
ReadResult readFragment(int socketFd, int wakeFd, QByteArray& fragment);

// Writes all of data (MSG_NOSIGNAL: a peer that has gone gives an error, not SIGPIPE). Waits for room
// at most timeoutMs at a time; false with the reason when the peer has gone, does not take the bytes in
// time, or the wake signal is raised. After a false answer part of the data may have been sent, so the
// caller must give up the connection: its stream is no longer in step with the peer.
bool sendAll(int socketFd, const QByteArray& data, int wakeFd, int timeoutMs, QString* error);

// The text of an errno value, for the reasons given to callers and for the log.
QString errorText(int error);

// Runs a delegate call; an exception it lets escape is logged instead of ending the process (it would
// otherwise leave a socket thread through its top and call std::terminate).
void callGuarded(const char* what, const std::function<void()>& call);

// Fills error when the caller passed one.
void setError(QString* error, const QString& text);

// Joins a loop thread; when called from that very thread (a delegate call that stops or closes), the
// thread cannot wait for itself and is left to end on its own.
void joinOrLetEnd(std::thread& thread);

} // namespace UnixSocketIO
