#pragma once
// An alert presenter installed by a test: it shows nothing, records what each alert would have shown and
// answers as the user would, ticking the suppression box while `tick` is set. Main thread only, like
// every presenter.
#include "session/AlertPresenter.h"
#include "tests/support/TestSupport.h"

#include <QList>
#include <QStringList>
#include <QUrl>

class AlertRecorder : public AlertPresenter {
public:
    struct Shown {
        QString text;
        QString info;
        bool box = false;
        QUrl link;
    };

    // Installs itself, with the automatic answers switched off for the test.
    AlertRecorder();
    ~AlertRecorder() override;

    void present(const Alert& alert, Alert::Completion done) override;

    // The message texts shown since the last call.
    QStringList takeTexts();
    // Waits until an alert with the text has been shown; the texts shown up to it stay recorded.
    bool waitForText(const QString& text, int timeoutMs = TestSupport::kHangLimitMs) const;

    bool tick = false;
    // The button the recorder answers with: 0 the first (the default), 1 the second.
    int button = 0;
    QList<Shown> shown;

private:
    qsizetype taken_ = 0;
};
