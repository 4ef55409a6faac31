#pragma once
// The threads of the auto-lock's work. A lock waits for a new document's first upload and an unlock for
// the end of an upload, so one work item can last as long as a document stays open: the work never takes
// a thread of the shared pool. Items posted with the same key run one after another in the order posted
// (the lock and the unlock of one document), items of different keys at the same time, each key on a
// thread of its own while it has work. post() never waits.
#include <QHash>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class LockWorkExecutor {
public:
    LockWorkExecutor() = default;
    // Stops as stop() does.
    ~LockWorkExecutor();
    LockWorkExecutor(const LockWorkExecutor&) = delete;
    LockWorkExecutor& operator=(const LockWorkExecutor&) = delete;

    // Queues the work after the key's earlier items; dropped once the executor stops.
    void post(const QString& key, std::function<void()> work);
    // Drops the items not started, ends the pauses of those running and waits for them to return.
    void stop();
    // Pauses the calling work item; false (at once) when the executor stops meanwhile or has stopped.
    bool pause(std::chrono::milliseconds duration);
    bool isStopping() const;

private:
    struct Runner {
        std::thread thread;
        bool finished = false;
    };
    void run(const QString& key, Runner& runner);
    // Joins the runners whose threads have returned (mutex_ held by the caller's lock, released meanwhile).
    void reapFinished(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    QHash<QString, std::deque<std::function<void()>>> pending_; // keys with a running thread
    std::list<std::shared_ptr<Runner>> runners_;
};
