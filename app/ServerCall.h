#pragma once
// A window's server call off the main thread. The call runs on the shared pool while the window shows
// that it works (a busy cursor over it, and whatever the owner does on busyChanged: a button off, a
// spinner); its outcome is handed to the main thread, and dropped when the ServerCall is gone meanwhile
// (the window closed). One call at a time: a second one while the first runs is refused, so a double
// click or a held Return never starts two sign-ins.
#include "platform/Dispatch.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <type_traits>

class ServerCall : public QObject {
    Q_OBJECT
public:
    // The window gets the busy cursor while a call runs; the ServerCall is a child of owner.
    ServerCall(QWidget* window, QObject* owner);

    bool isRunning() const { return running_; }

    // Runs work() on the pool, then done(result) (done() for a work without a result) on the main
    // thread. False, and nothing runs, while another call of this ServerCall runs.
    template <typename Work, typename Done>
    bool run(Work work, Done done)
    {
        if (running_)
            return false;
        begin();
        QPointer<ServerCall> self(this);
        Dispatch::globalAsync([self, work = std::move(work), done = std::move(done)]() mutable {
            using Result = std::invoke_result_t<Work&>;
            if constexpr (std::is_void_v<Result>) {
                work();
                Dispatch::mainAsync([self, done]() mutable {
                    if (self && self->end())
                        done();
                });
            } else {
                auto result = std::make_shared<Result>(work());
                Dispatch::mainAsync([self, done, result]() mutable {
                    if (self && self->end())
                        done(std::move(*result));
                });
            }
        });
        return true;
    }

signals:
    void busyChanged(bool busy);

private:
    void begin();
    // False when the window is gone: the outcome has nobody to show it.
    bool end();

    QPointer<QWidget> window_;
    bool running_ = false;
};
