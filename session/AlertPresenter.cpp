/*
 * Runs the process-wide queue of alerts and gets an answer for each. enqueue stores an alert with
 * its completion and posts showNext to the main thread, which takes one alert and hands it to the
 * presenter or gives the default answer. The wrapped completion then marks the queue free, posts
 * showNext again and calls the caller's completion. runModal and beginModal differ in what that
 * last completion does. The shared state sits behind one non-recursive mutex, so completions and
 * the presenter are called after it is released.
 */
#include "session/AlertPresenter.h"

#include "platform/Dispatch.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {

struct Pending {
    Alert alert;
    Alert::Completion done;
};

struct AlertQueue {
    std::mutex mutex;
    std::deque<Pending> pending;
    bool showing = false; // an alert is with the presenter and has not closed yet
    AlertPresenter* presenter = nullptr;
    std::optional<bool> automaticOverride;
    QCoreApplication* watchedApplication = nullptr; // whose destruction answers what is still queued
};

AlertQueue& queue()
{
    static AlertQueue* q = new AlertQueue; // outlives every static that may still ask for an alert
    return *q;
}

QString oneLine(const QString& text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

// What the alert said, for the log. The link's URL is left out: it may carry the session token.
QString describe(const Alert& alert)
{
    QString text = alert.messageText();
    if (!alert.informativeText().isEmpty())
        text += QLatin1Char(' ') + alert.informativeText();
    return oneLine(text);
}

void logAnswer(const QString& how, const Alert& alert, const AlertResponse& response)
{
    QString answer = alert.buttonTitle(response.buttonIndex);
    if (alert.showsSuppressionButton() && response.suppressionButtonChecked)
        answer += QStringLiteral(" (") + alert.suppressionButtonTitle() + QLatin1Char(')');
    Log::write(QStringLiteral("NOTE: alert%1: %2 -> %3").arg(how, describe(alert), answer));
}

void answerWithoutAsking(const Pending& item, bool automatic)
{
    const AlertResponse response = item.alert.defaultResponse();
    logAnswer(automatic ? QStringLiteral(" (automatic)") : QStringLiteral(" (no presenter)"), item.alert, response);
    if (item.done)
        item.done(response);
}

void showNext();

// The application is going away: nothing queued will be shown any more, so every waiting caller gets the
// default answer instead of waiting for ever.
void answerEverythingQueued()
{
    // Swapped out under the lock but answered outside it: a completion may queue another alert,
    // and automaticMode locks the same mutex. Clearing the watched application lets a later
    // application object be connected afresh.
    std::deque<Pending> left;
    {
        AlertQueue& q = queue();
        std::lock_guard lock(q.mutex);
        left.swap(q.pending);
        q.watchedApplication = nullptr;
    }
    for (const Pending& item : left)
        answerWithoutAsking(item, AlertPresenter::automaticMode());
}

void enqueue(const Pending& item)
{
    AlertQueue& q = queue();
    bool queued = false;
    {
        std::lock_guard lock(q.mutex);
        QCoreApplication* application = QCoreApplication::instance();
        if (application) {
            // One connection per application object, however many alerts are queued; a second one
            // would run the clean-up twice.
            if (q.watchedApplication != application) {
                QObject::connect(application, &QObject::destroyed, [] { answerEverythingQueued(); });
                q.watchedApplication = application;
            }
            q.pending.push_back(item);
            queued = true;
        }
    }
    if (!queued) {
        // No application object: no main loop will ever show it.
        answerWithoutAsking(item, AlertPresenter::automaticMode());
        return;
    }
    // Posted for each alert, even while another is open; surplus calls return at once. With A and
    // B queued, the first call shows A, the second finds showing set, and the call posted when A
    // closes shows B.
    Dispatch::mainAsync(showNext);
}

void showNext()
{
    AlertQueue& q = queue();
    Pending item;
    AlertPresenter* presenter = nullptr;
    {
        std::lock_guard lock(q.mutex);
        if (q.showing || q.pending.empty())
            return;
        item = std::move(q.pending.front());
        q.pending.pop_front();
        q.showing = true;
        presenter = q.presenter;
    }
    // Asked after the block above because automaticMode locks the queue's mutex itself.
    const bool automatic = AlertPresenter::automaticMode();
    // Shared, because std::function copies the lambda: all copies of finish must see the same flag
    // for the first answer to win.
    auto closed = std::make_shared<std::atomic_bool>(false);
    auto finish = [closed, item, interactive = !automatic && presenter](const AlertResponse& response) {
        if (closed->exchange(true))
            return; // a presenter answered twice; the first answer holds
        // Default answers are logged by answerWithoutAsking, so logging them here too would give
        // two lines.
        if (interactive)
            logAnswer(QString(), item.alert, response);
        {
            AlertQueue& q = queue();
            std::lock_guard lock(q.mutex);
            q.showing = false;
        }
        // The next alert shows after this completion has run (unless it turns the event loop itself).
        Dispatch::mainAsync(showNext);
        if (item.done)
            item.done(response);
    };
    if (automatic || !presenter) {
        // finish goes in as the completion, so a default answer also clears showing and starts the
        // next alert; calling item.done directly would leave the queue stuck.
        answerWithoutAsking({item.alert, finish}, automatic);
        return;
    }
    presenter->present(item.alert, finish);
}

} // namespace

AlertPresenter::~AlertPresenter()
{
    AlertQueue& q = queue();
    std::lock_guard lock(q.mutex);
    // Another presenter may have been installed since; that one must stay.
    if (q.presenter == this)
        q.presenter = nullptr;
}

void AlertPresenter::install(AlertPresenter* presenter)
{
    AlertQueue& q = queue();
    std::lock_guard lock(q.mutex);
    q.presenter = presenter;
}

AlertPresenter* AlertPresenter::installed()
{
    AlertQueue& q = queue();
    std::lock_guard lock(q.mutex);
    return q.presenter;
}

bool AlertPresenter::automaticMode()
{
    {
        AlertQueue& q = queue();
        std::lock_guard lock(q.mutex);
        if (q.automaticOverride)
            return *q.automaticOverride;
    }
    // Only an unset or empty value and exactly "0" mean off; "false" or "00" turn the mode on.
    const QByteArray value = qgetenv("DORVANE_ALERTS_AUTOMATIC");
    return !value.isEmpty() && value != "0";
}

void AlertPresenter::setAutomaticMode(std::optional<bool> automatic)
{
    AlertQueue& q = queue();
    std::lock_guard lock(q.mutex);
    q.automaticOverride = automatic;
}

AlertResponse AlertPresenter::runModal(const Alert& alert)
{
    if (Dispatch::isMainThread()) {
        std::optional<AlertResponse> answer;
        QPointer<QEventLoop> loop;
        // Without an application object enqueue runs this completion before it returns. The loop
        // pointer is still null then, and the check of answer below skips the wait, which nothing
        // would end.
        enqueue({alert, [&answer, &loop](const AlertResponse& response) {
                     answer = response;
                     if (loop)
                         loop->quit();
                 }});
        if (!answer) {
            QEventLoop waiting;
            loop = &waiting;
            waiting.exec();
        }
        // The loop can also end without an answer, for example when the application quits; the
        // default response stands in.
        return answer.value_or(alert.defaultResponse());
    }

    struct Waiter {
        std::mutex mutex;
        std::condition_variable answered;
        std::optional<AlertResponse> answer;
    };
    // Owned by the completion as well as by this call, so the mutex and the condition outlive
    // whichever side finishes first.
    auto waiter = std::make_shared<Waiter>();
    enqueue({alert, [waiter](const AlertResponse& response) {
                 std::lock_guard lock(waiter->mutex);
                 waiter->answer = response;
                 waiter->answered.notify_all();
             }});
    std::unique_lock lock(waiter->mutex);
    // The predicate covers an answer that came before the wait began, whose notification is
    // already gone.
    waiter->answered.wait(lock, [&] { return waiter->answer.has_value(); });
    return *waiter->answer;
}

void AlertPresenter::beginModal(const Alert& alert, Alert::Completion completion)
{
    enqueue({alert, std::move(completion)});
}
