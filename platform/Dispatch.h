#pragma once
// Dispatch queues and timers: a named serial queue (one thread of its own), the global queue (the shared
// thread pool), the main queue (the Qt main loop) and a repeating timer with a first-run delay whose runs
// never overlap. These stand in for every dispatch queue and timer of the system.
#include <QString>
#include <functional>
#include <memory>

namespace Dispatch {

using Work = std::function<void()>;

// Runs work items one after another, in the order given, on one thread of its own.
class SerialQueue {
public:
    explicit SerialQueue(const QString& name);
    ~SerialQueue(); // finishes the items already queued, then stops the thread
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    QString name() const;
    void async(Work work);
    // Runs the work on the queue and waits for it; called from the queue itself it runs at once.
    void sync(const Work& work);
    // True when called from a work item of this queue.
    bool isCurrent() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Runs the work on the shared thread pool.
void globalAsync(Work work);
// Runs the work on the Qt main loop (the main thread); safe from any thread.
void mainAsync(Work work);
// Runs the work on the main thread and waits for it; called on the main thread it runs at once.
void mainSync(const Work& work);

// Calls its work every interval, the first time after firstDelayMs (0 = at once), on the given serial
// queue or, without one, on the global queue. A run that lasts longer than the interval delays the next
// one: runs never overlap. Stops when cancelled or destroyed (waiting for a run in progress).
class RepeatingTimer {
public:
    RepeatingTimer(int intervalMs, int firstDelayMs, Work work, SerialQueue* queue = nullptr);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void start();
    void cancel();
    bool isRunning() const;

private:
    struct Private;
    std::shared_ptr<Private> d;
};

} // namespace Dispatch
