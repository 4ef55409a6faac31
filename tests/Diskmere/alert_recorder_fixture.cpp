/*
 * Stands in for the alert window: while it lives it is the installed presenter, and it answers
 * each alert at once with the button and tick the test has set. The alerts are kept in order, and
 * a mark separates those a test has already taken.
 */
#include "tests/Diskmere/AlertRecorder.h"

#include "tests/support/TestSupport.h"

#include <algorithm>

AlertRecorder::AlertRecorder()
{
    AlertPresenter::setAutomaticMode(false);
    AlertPresenter::install(this);
}

AlertRecorder::~AlertRecorder()
{
    // Uninstalled here, so that the presenter does not keep a pointer to a destroyed object.
    AlertPresenter::install(nullptr);
    AlertPresenter::setAutomaticMode(std::nullopt);
}

void AlertRecorder::present(const Alert& alert, Alert::Completion done)
{
    // Recorded before the completion runs, so code called from it already finds this alert in the
    // list.
    shown << Shown{alert.messageText(), alert.informativeText(), alert.showsSuppressionButton(), alert.linkURL()};
    AlertResponse response;
    response.buttonIndex = button;
    // The tick counts only for an alert that shows the checkbox.
    response.suppressionButtonChecked = alert.showsSuppressionButton() && tick;
    done(response);
}

QStringList AlertRecorder::takeTexts()
{
    QStringList texts;
    for (qsizetype i = taken_; i < shown.size(); ++i)
        texts << shown[i].text;
    taken_ = shown.size();
    return texts;
}

bool AlertRecorder::waitForText(const QString& text, int timeoutMs) const
{
    // Looks only at alerts not yet taken, and leaves them for takeTexts.
    return TestSupport::waitUntil(
        [&] { return std::any_of(shown.begin() + taken_, shown.end(), [&](const Shown& s) { return s.text == text; }); },
        timeoutMs);
}
