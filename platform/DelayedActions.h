#pragma once
// Actions that run once after a delay unless they are called off first, each under a key (the item it
// concerns and what it does). Threads without an event loop (the volume's) have no timers of their own:
// the actions run on one thread of this object, one after another.
//
// A call-off and a running action never overlap: cancel() waits while an action runs, so once it returns
// the action of the key has either run completely or will never run.
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

class DelayedActions {
public:
    using Key = std::pair<QString, QString>; // (item identifier, action)

    DelayedActions();
    // Drops the actions still waiting and waits for a running one.
    ~DelayedActions();
    DelayedActions(const DelayedActions&) = delete;
    DelayedActions& operator=(const DelayedActions&) = delete;

    // Runs the work after the delay. A second schedule under a waiting key replaces the first.
    void schedule(const Key& key, std::chrono::milliseconds delay, std::function<void()> work);
    // Calls off the waiting action of the key; true when one was waiting.
    bool cancel(const Key& key);
    bool isPending(const Key& key) const;

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::function<void()> work;
    };
    void run();

    mutable std::mutex mutex_; // guards pending_ and stopping_
    std::condition_variable changed_;
    std::map<Key, Pending> pending_;
    bool stopping_ = false;
    std::mutex running_; // held while an action runs
    std::thread thread_;
};
