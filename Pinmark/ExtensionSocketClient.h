#pragma once
// The extension's end of the disk service's Unix-domain socket. Connecting answers at once; then one
// thread reads (at most 256 bytes a read, each read handed on as it came, without framing) and another
// writes what write() queued, so the file manager's thread never waits for the socket. The socket is
// closed when a read fails or the peer closes it; the delegate hears of that once.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class ExtensionSocketClientDelegate {
public:
    virtual ~ExtensionSocketClientDelegate() = default;
    // On the reading thread, one read at a time.
    virtual void socketClientDidReceiveData(const std::string& fragment) = 0;
    // On the reading thread, once, when the connection ended by itself (not after close()).
    virtual void socketClientDidDisconnect() = 0;
};

class ExtensionSocketClient {
public:
    static constexpr size_t kFragmentSize = 256;
    // What may wait for the writer: a disk service that stops reading must not make the file manager grow.
    static constexpr size_t kMaxQueuedBytes = 4 * 1024 * 1024;

    ExtensionSocketClient(std::string socketPath, ExtensionSocketClientDelegate* delegate);
    ~ExtensionSocketClient();
    ExtensionSocketClient(const ExtensionSocketClient&) = delete;
    ExtensionSocketClient& operator=(const ExtensionSocketClient&) = delete;

    // Connects and starts the two threads; false when nobody listens at the path.
    bool connectWithAutoRead();
    bool isConnected() const;
    // Queues the bytes for the writer; dropped when not connected. Never blocks on the socket.
    void write(std::string bytes);
    // Ends the connection and waits for both threads. Not to be called from the delegate's callbacks.
    void close();

private:
    void readLoop();
    void writeLoop();
    void markClosed();

    const std::string socketPath_;
    ExtensionSocketClientDelegate* const delegate_;
    int fd_ = -1;
    std::thread reader_;
    std::thread writer_;
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<std::string> queue_;
    size_t queuedBytes_ = 0;
    bool connected_ = false;
    bool closing_ = false;
};
