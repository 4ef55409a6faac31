#include "platform/DelayedActions.h"

DelayedActions::DelayedActions() : thread_([this] { run(); }) {}

DelayedActions::~DelayedActions()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void DelayedActions::schedule(const Key& key, std::chrono::milliseconds delay, std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        pending_[key] = Pending{std::chrono::steady_clock::now() + delay, std::move(work)};
    }
    changed_.notify_all();
}

bool DelayedActions::cancel(const Key& key)
{
    // Taken first, so that an action that has just left the table finishes before the caller goes on.
    std::lock_guard running(running_);
    std::lock_guard lock(mutex_);
    return pending_.erase(key) > 0;
}

bool DelayedActions::isPending(const Key& key) const
{
    std::lock_guard lock(mutex_);
    return pending_.count(key) > 0;
}

void DelayedActions::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (pending_.empty()) {
            changed_.wait(lock);
            continue;
        }
        auto next = pending_.begin();
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->second.due < next->second.due)
                next = it;
        }
        const auto due = next->second.due;
        if (std::chrono::steady_clock::now() < due) {
            changed_.wait_until(lock, due);
            continue;
        }
        // The running lock comes before the table's (as in cancel): the table is let go, both are taken
        // in order, and the action is run only when it is still waiting.
        const Key key = next->first;
        lock.unlock();
        std::unique_lock running(running_);
        lock.lock();
        const auto found = pending_.find(key);
        if (found == pending_.end() || std::chrono::steady_clock::now() < found->second.due)
            continue;
        std::function<void()> work = std::move(found->second.work);
        pending_.erase(found);
        lock.unlock();
        work();
        running.unlock();
        lock.lock();
    }
}
