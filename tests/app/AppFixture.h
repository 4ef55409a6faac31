#pragma once
// What the client-application tests share: the local document server in-process with the account
// "alice" in a library "Team" holding "a b.txt", this test program standing in for Dorvane's entry point
// (it owns "com.valcrest.dorvane", which Diskmere looks for), and an alert presenter that presses the
// buttons a test names.
#include "docserver/DocServer.h"
#include "session/AlertPresenter.h"
#include "tests/support/TestSupport.h"

#include <QStringList>
#include <functional>

namespace AppFixture {

// Starts the server once per program (later calls answer the same one). Ports 0 are free ones.
DocServer& startServer(const std::function<void(DocServerOptions&)>& adjust = {}, int authPort = 0, int filePort = 0);
DocServer& server();
QString aliceUserID();
// Takes Dorvane's bus name for this process (once).
void claimDorvaneName();
// Stores the server in the sign-in record and signs alice in through the session library, as the
// sign-in window does; false with the error's text in failure.
bool signInAlice(QString* failure = nullptr);
// The log lines written since the given count of lines.
QStringList logSince(qsizetype from);
// Waits until a log line after the count contains the text.
bool waitForLog(const QString& text, qsizetype from, int timeoutMs = 10000);
// Unmounts whatever the mount point still holds (a killed service leaves its volume behind).
void cleanMountPoint();

} // namespace AppFixture

// Presses, for each alert, the next title of pressed that the alert has, else its first button, and
// keeps the message texts. Installs itself with the automatic answers off; main thread only.
class ButtonAnswers : public AlertPresenter {
public:
    ButtonAnswers();
    ~ButtonAnswers() override;
    void present(const Alert& alert, Alert::Completion done) override;

    QStringList pressed;
    QStringList texts;
};
