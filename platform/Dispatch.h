#pragma once
// Dispatch queues and timers: a named serial queue (one thread of its own), the global queue (the shared
// thread pool), the main queue (the Qt main loop) and a repeating timer with a first-run delay whose runs
// never overlap. These stand in for every dispatch queue and timer of the system.
#include <QString>
#include <functional>
#include <memory>

namespace Dispatch {

using Work = std::function<void()>;

class RepeatingTimer;

// Runs work items one after another, in the order given, on one thread of its own.
class SerialQueue {
public:
    explicit SerialQueue(const QString& name);
    // Finishes the items queued so far, then stops the thread. Items queued while it stops are dropped.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    QString name() const;
    void async(Work work);
    // Runs the work on the queue and waits for it; called from the queue itself it runs at once.
    void sync(const Work& work);
    // True when called from a work item of this queue.
    bool isCurrent() const;
    // Stops the queue for good and waits, up to the timeout, until the items queued so far have run and the
    // thread has returned; items queued meanwhile (a running item's follow-up too) are dropped. False when
    // the thread still runs at the timeout. Never from the queue itself.
    bool stopAndWait(int timeoutMs);

    struct Private;

private:
    friend class RepeatingTimer; // holds the queue weakly, so a timer never posts to a queue that is gone
    std::shared_ptr<Private> d;
};

// Runs the work on the shared thread pool.
void globalAsync(Work work);
// Runs the work on the Qt main loop (the main thread); safe from any thread. Dropped when there is no
// application object.
void mainAsync(Work work);
// Runs the work on the main thread and waits for it; called on the main thread it runs at once.
void mainSync(const Work& work);
// True on the thread of the Qt main loop.
bool isMainThread();

// Selects the main queue as a timer's target.
struct MainQueue {};

// Calls its work every interval, the first time after firstDelayMs (0 = at once), on the given serial
// queue, on the main queue, or, without either, on the global queue. A run that lasts longer than the
// interval delays the next one: runs never overlap. Stops for good when cancelled or destroyed; destroying
// waits for a run in progress (unless the run itself destroys the timer). A timer whose serial queue is
// gone stops too.
class RepeatingTimer {
public:
    RepeatingTimer(int intervalMs, int firstDelayMs, Work work, SerialQueue* queue = nullptr);
    RepeatingTimer(int intervalMs, int firstDelayMs, Work work, MainQueue);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    // Starts the timer; does nothing when it runs already or was cancelled.
    void start();
    // Stops further runs; does not wait for a run in progress. Safe from within a run.
    void cancel();
    bool isRunning() const;

    struct Private;

private:
    std::shared_ptr<Private> d;
};

} // namespace Dispatch
