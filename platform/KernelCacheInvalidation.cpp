#include "platform/KernelCacheInvalidation.h"

#ifndef FUSE_USE_VERSION
#define FUSE_USE_VERSION 35
#endif
#include <fuse.h>

#include <QByteArray>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace KernelCacheInvalidation {
namespace {

struct Sender {
    std::mutex mutex; // guards the fields below
    std::condition_variable changed;
    std::deque<QByteArray> queue;
    std::vector<struct fuse*> volumes;
    bool sending = false; // a notice is on its way; volumes must not go meanwhile
    std::thread thread;

    Sender() : thread([this] { run(); }) { thread.detach(); }

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !queue.empty(); });
            const QByteArray path = queue.front();
            queue.pop_front();
            const std::vector<struct fuse*> targets = volumes;
            sending = true;
            lock.unlock();
            // Unknown paths answer ENOENT: the kernel held nothing to forget.
            for (struct fuse* volume : targets)
                fuse_invalidate_path(volume, path.constData());
            lock.lock();
            sending = false;
            changed.notify_all();
        }
    }
};

// Lives for the process: the thread is never joined, so nothing waits for it at exit.
Sender& sender()
{
    static Sender* const shared = new Sender;
    return *shared;
}

} // namespace

void attach(struct fuse* volume)
{
    Sender& s = sender();
    std::lock_guard lock(s.mutex);
    s.volumes.push_back(volume);
}

void detach(struct fuse* volume)
{
    Sender& s = sender();
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return !s.sending; });
    std::erase(s.volumes, volume);
}

void invalidatePaths(const QStringList& displayPaths)
{
    Sender& s = sender();
    std::lock_guard lock(s.mutex);
    if (s.volumes.empty())
        return;
    for (const QString& path : displayPaths) {
        if (path.startsWith(QLatin1Char('/')))
            s.queue.push_back(path.toUtf8());
    }
    s.changed.notify_all();
}

bool waitUntilSent(int timeoutMs)
{
    Sender& s = sender();
    std::unique_lock lock(s.mutex);
    return s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.queue.empty() && !s.sending; });
}

} // namespace KernelCacheInvalidation
