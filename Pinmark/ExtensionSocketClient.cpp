#include "Pinmark/ExtensionSocketClient.h"

#include "Pinmark/PinmarkLog.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

ExtensionSocketClient::ExtensionSocketClient(std::string socketPath, ExtensionSocketClientDelegate* delegate)
    : socketPath_(std::move(socketPath)), delegate_(delegate)
{
}

ExtensionSocketClient::~ExtensionSocketClient() { close(); }

bool ExtensionSocketClient::connectWithAutoRead()
{
    if (fd_ >= 0 || socketPath_.empty())
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath_.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    {
        std::lock_guard lock(mutex_);
        connected_ = true;
        closing_ = false;
    }
    reader_ = std::thread([this] { readLoop(); });
    writer_ = std::thread([this] { writeLoop(); });
    return true;
}

bool ExtensionSocketClient::isConnected() const
{
    std::lock_guard lock(mutex_);
    return connected_;
}

void ExtensionSocketClient::write(std::string bytes)
{
    std::lock_guard lock(mutex_);
    if (!connected_)
        return;
    if (queuedBytes_ + bytes.size() > kMaxQueuedBytes) {
        PinmarkLog::write("WARRING: the disk service reads nothing; a message to it was dropped");
        return;
    }
    queuedBytes_ += bytes.size();
    queue_.push_back(std::move(bytes));
    queued_.notify_one();
}

void ExtensionSocketClient::markClosed()
{
    std::lock_guard lock(mutex_);
    connected_ = false;
    queue_.clear();
    queuedBytes_ = 0;
    queued_.notify_all();
}

void ExtensionSocketClient::readLoop()
{
    char buffer[kFragmentSize];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        delegate_->socketClientDidReceiveData(std::string(buffer, size_t(got)));
    }
    bool closing = false;
    {
        std::lock_guard lock(mutex_);
        closing = closing_;
    }
    markClosed();
    ::shutdown(fd_, SHUT_RDWR); // ends a write the writer may be blocked in
    if (!closing)
        delegate_->socketClientDidDisconnect();
}

void ExtensionSocketClient::writeLoop()
{
    for (;;) {
        std::string bytes;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return !queue_.empty() || !connected_; });
            if (queue_.empty())
                return;
            bytes = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= bytes.size();
        }
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0) {
                markClosed(); // the reader sees the end too and tells the delegate
                ::shutdown(fd_, SHUT_RDWR);
                return;
            }
            done += size_t(sent);
        }
    }
}

void ExtensionSocketClient::close()
{
    if (fd_ < 0)
        return;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    ::shutdown(fd_, SHUT_RDWR);
    markClosed();
    if (reader_.joinable())
        reader_.join();
    if (writer_.joinable())
        writer_.join();
    ::close(fd_);
    fd_ = -1;
}
