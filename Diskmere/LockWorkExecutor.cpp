/*
 * Runs work in order within a key and side by side across keys. The first post for a key starts a
 * thread that drains that key's queue; later posts join the queue until it is empty and the thread
 * ends. One mutex guards queues, runners and the stop flag, and is released while work runs.
 */
#include "Diskmere/LockWorkExecutor.h"

#include <vector>

LockWorkExecutor::~LockWorkExecutor()
{
    stop();
}

void LockWorkExecutor::post(const QString& key, std::function<void()> work)
{
    std::unique_lock lock(mutex_);
    if (stopping_)
        return;
    reapFinished(lock);
    const auto running = pending_.find(key);
    if (running != pending_.end()) {
        running->push_back(std::move(work));
        return;
    }
    pending_[key].push_back(std::move(work));
    auto runner = std::make_shared<Runner>();
    runners_.push_back(runner);
    runner->thread = std::thread([this, key, runner] { run(key, *runner); });
}

void LockWorkExecutor::run(const QString& key, Runner& runner)
{
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            const auto queue = pending_.find(key);
            if (stopping_ || queue == pending_.end() || queue->empty()) {
                // The key is removed under the same lock that found its queue empty, so a post
                // either reaches a live runner or starts a new one.
                pending_.remove(key);
                runner.finished = true;
                return;
            }
            work = std::move(queue->front());
            queue->pop_front();
        }
        work();
    }
}

void LockWorkExecutor::reapFinished(std::unique_lock<std::mutex>& lock)
{
    std::vector<std::thread> done;
    for (auto it = runners_.begin(); it != runners_.end();) {
        if ((*it)->finished) {
            done.push_back(std::move((*it)->thread));
            it = runners_.erase(it);
        } else {
            ++it;
        }
    }
    if (done.empty())
        return;
    // The mutex is released during the joins, so callers must look up queues after this call, as
    // post does.
    lock.unlock();
    for (std::thread& thread : done)
        thread.join();
    lock.lock();
}

void LockWorkExecutor::stop()
{
    std::list<std::shared_ptr<Runner>> runners;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Work not yet begun is dropped; work already running is waited for below, unless it is
        // the caller.
        for (auto& queue : pending_)
            queue.clear();
        runners.swap(runners_);
    }
    wake_.notify_all();
    for (const std::shared_ptr<Runner>& runner : runners) {
        if (runner->thread.get_id() == std::this_thread::get_id())
            runner->thread.detach(); // stopped from its own work: it returns by itself
        else if (runner->thread.joinable())
            runner->thread.join();
    }
}

bool LockWorkExecutor::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(mutex_);
    // False means stop cut the wait short; true means the full duration passed.
    return !wake_.wait_for(lock, duration, [this] { return stopping_; });
}

bool LockWorkExecutor::isStopping() const
{
    std::lock_guard lock(mutex_);
    return stopping_;
}
