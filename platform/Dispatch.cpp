#include "platform/Dispatch.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace Dispatch {
namespace {

using Clock = std::chrono::steady_clock;

// A work item that throws must not take its thread (and with it the process) down.
void runGuarded(const Work& work, const QString& where)
{
    try {
        work();
    } catch (const std::exception& exception) {
        Log::write(QStringLiteral("ERROR:work item on %1 failed: %2").arg(where, QString::fromUtf8(exception.what())));
    } catch (...) {
        Log::write(QStringLiteral("ERROR:work item on %1 failed").arg(where));
    }
}

void nameThisThread(const QString& name)
{
    // The kernel keeps at most 15 bytes; enough to tell the queues apart in a debugger or in top.
    pthread_setname_np(pthread_self(), name.toUtf8().left(15).constData());
}

} // namespace

// ---- serial queue ----

struct SerialQueue::Private {
    QString name;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Work> items;
    bool stopping = false;
    bool ended = false; // the thread has left its loop
    std::condition_variable endedChanged;
    std::thread thread;
    std::thread::id threadId;

    // False when the queue is stopping: the item is dropped.
    bool enqueue(Work work)
    {
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return false;
            items.push_back(std::move(work));
        }
        wake.notify_one();
        return true;
    }

    void runLoop()
    {
        nameThisThread(name);
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !items.empty(); });
            if (items.empty()) {
                // Stopping, and everything queued before has run.
                ended = true;
                endedChanged.notify_all();
                return;
            }
            Work work = std::move(items.front());
            items.pop_front();
            lock.unlock();
            runGuarded(work, name);
            work = nullptr; // release what the item captured before taking the next one
            lock.lock();
        }
    }
};

SerialQueue::SerialQueue(const QString& name) : d(std::make_shared<Private>())
{
    d->name = name;
    // The thread shares the state, so a queue destroyed from one of its own items can let it finish alone.
    std::lock_guard lock(d->mutex);
    d->thread = std::thread([state = d] { state->runLoop(); });
    d->threadId = d->thread.get_id();
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_one();
    if (isCurrent())
        d->thread.detach();
    else
        d->thread.join();
}

QString SerialQueue::name() const { return d->name; }

void SerialQueue::async(Work work)
{
    if (!work)
        return;
    if (!d->enqueue(std::move(work)))
        DV_WARRING(QStringLiteral("queue %1 is stopping, work item dropped").arg(d->name));
}

void SerialQueue::sync(const Work& work)
{
    if (!work)
        return;
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    const bool queued = d->enqueue([&] {
        // Notify under the lock: the waiting caller owns these variables and may return right after.
        struct Signal {
            std::mutex& m;
            std::condition_variable& c;
            bool& flag;
            ~Signal()
            {
                std::lock_guard lock(m);
                flag = true;
                c.notify_one();
            }
        } signal{doneMutex, doneChanged, done};
        work();
    });
    if (!queued) {
        DV_WARRING(QStringLiteral("queue %1 is stopping, work item dropped").arg(d->name));
        return;
    }
    std::unique_lock lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == d->threadId; }

bool SerialQueue::stopAndWait(int timeoutMs)
{
    if (isCurrent())
        return false;
    std::unique_lock lock(d->mutex);
    d->stopping = true;
    d->wake.notify_one();
    return d->endedChanged.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)), [this] { return d->ended; });
}

// ---- global and main queues ----

void globalAsync(Work work)
{
    if (!work)
        return;
    QThreadPool* pool = QThreadPool::globalInstance();
    static std::once_flag sized;
    std::call_once(sized, [pool] {
        // Work here blocks on the network (read-ahead downloads, lock refreshes, timers); a pool as small
        // as the processor count would let a few slow calls hold up everything else.
        if (pool->maxThreadCount() < 8)
            pool->setMaxThreadCount(8);
    });
    pool->start([work = std::move(work)] { runGuarded(work, QStringLiteral("global queue")); });
}

void mainAsync(Work work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!work || !app)
        return;
    QMetaObject::invokeMethod(
        app, [work = std::move(work)] { runGuarded(work, QStringLiteral("main queue")); }, Qt::QueuedConnection);
}

bool isMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void mainSync(const Work& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!work || !app)
        return;
    if (isMainThread()) {
        work();
        return;
    }
    // The blocked caller is released also when the application goes away with the call still queued.
    QMetaObject::invokeMethod(
        app, [&work] { runGuarded(work, QStringLiteral("main queue")); }, Qt::BlockingQueuedConnection);
}

// ---- repeating timer ----

struct RepeatingTimer::Private {
    enum class Target { Global, Main, Serial };

    int intervalMs = 1;
    int firstDelayMs = 0;
    Work work;
    Target target = Target::Global;
    std::weak_ptr<SerialQueue::Private> queue;

    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool cancelled = false;
    bool runPending = false; // a run was handed to the target queue and has not finished or been skipped
    bool runInProgress = false;
    std::thread::id runThread;
    bool releaseWorkAfterRun = false;
    std::thread clock;

    // Hands one run to the target queue; false when that queue is gone.
    bool post(const std::shared_ptr<Private>& self)
    {
        Work run = [self] { self->runOnce(); };
        switch (target) {
        case Target::Global:
            globalAsync(std::move(run));
            return true;
        case Target::Main:
            if (!QCoreApplication::instance())
                return false;
            mainAsync(std::move(run));
            return true;
        case Target::Serial:
            if (const auto serial = queue.lock())
                return serial->enqueue(std::move(run));
            return false;
        }
        return false;
    }

    void runOnce()
    {
        {
            std::lock_guard lock(mutex);
            if (cancelled) {
                runPending = false;
                changed.notify_all();
                return;
            }
            runInProgress = true;
            runThread = std::this_thread::get_id();
        }
        runGuarded(work, QStringLiteral("timer"));
        Work released;
        {
            std::lock_guard lock(mutex);
            runInProgress = false;
            runPending = false;
            runThread = {};
            if (releaseWorkAfterRun)
                released = std::move(work); // the timer was destroyed by this run; its captures go now
            changed.notify_all();
        }
    }

    void clockLoop(const std::shared_ptr<Private>& self)
    {
        nameThisThread(QStringLiteral("timer"));
        Clock::time_point next = Clock::now() + std::chrono::milliseconds(firstDelayMs);
        std::unique_lock lock(mutex);
        while (!cancelled) {
            if (changed.wait_until(lock, next, [this] { return cancelled; }))
                break;
            runPending = true;
            lock.unlock();
            const bool posted = post(self);
            lock.lock();
            if (!posted) {
                runPending = false;
                cancelled = true; // the serial queue is gone: nothing can run any more
                break;
            }
            // The next run is handed over only after this one finished: runs never overlap.
            changed.wait(lock, [this] { return cancelled || !runPending; });
            next += std::chrono::milliseconds(intervalMs);
            const Clock::time_point now = Clock::now();
            if (next < now)
                next = now; // a run longer than the interval: the missed ticks collapse into one
        }
    }
};

namespace {

std::shared_ptr<RepeatingTimer::Private> makeTimer(int intervalMs, int firstDelayMs, Work work)
{
    auto d = std::make_shared<RepeatingTimer::Private>();
    d->intervalMs = std::max(1, intervalMs);
    d->firstDelayMs = std::max(0, firstDelayMs);
    d->work = std::move(work);
    return d;
}

} // namespace

RepeatingTimer::RepeatingTimer(int intervalMs, int firstDelayMs, Work work, SerialQueue* queue)
    : d(makeTimer(intervalMs, firstDelayMs, std::move(work)))
{
    if (queue) {
        d->target = Private::Target::Serial;
        d->queue = queue->d;
    }
}

RepeatingTimer::RepeatingTimer(int intervalMs, int firstDelayMs, Work work, MainQueue)
    : d(makeTimer(intervalMs, firstDelayMs, std::move(work)))
{
    d->target = Private::Target::Main;
}

RepeatingTimer::~RepeatingTimer()
{
    {
        std::unique_lock lock(d->mutex);
        d->cancelled = true;
        d->changed.notify_all();
        const bool insideOwnRun = d->runInProgress && d->runThread == std::this_thread::get_id();
        if (insideOwnRun) {
            d->releaseWorkAfterRun = true;
        } else {
            // A run queued but not started yet sees the cancel and skips; one in progress is waited for.
            d->changed.wait(lock, [this] { return !d->runInProgress; });
            d->work = nullptr;
        }
    }
    if (d->clock.joinable())
        d->clock.join();
}

void RepeatingTimer::start()
{
    std::lock_guard lock(d->mutex);
    if (d->started || d->cancelled || !d->work)
        return;
    d->started = true;
    d->clock = std::thread([self = d] { self->clockLoop(self); });
}

void RepeatingTimer::cancel()
{
    std::lock_guard lock(d->mutex);
    d->cancelled = true;
    d->changed.notify_all();
}

bool RepeatingTimer::isRunning() const
{
    std::lock_guard lock(d->mutex);
    return d->started && !d->cancelled;
}

} // namespace Dispatch
