#pragma once
// What the client-application tests share: the local document server in-process with the account
// "alice" in a library "Team" holding "a b.txt", this test program standing in for Dorvane's entry point
// (it owns "com.valcrest.dorvane", which Diskmere looks for), and an alert presenter that presses the
// buttons a test names.
#include "docserver/DocServer.h"
#include "session/AlertPresenter.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

class AppDelegate;

namespace AppFixture {

// Starts the server once per program (later calls answer the same one). Ports 0 are free ones; alice's
// user type 1 lets her change her password.
DocServer& startServer(const std::function<void(DocServerOptions&)>& adjust = {}, int authPort = 0, int filePort = 0,
                       int aliceUserType = 1);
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
// A local port on which nothing listens.
QString deadPort();
// True while the service's volume is mounted at the mount point.
bool volumeMounted();
// Signs in as the sign-in window does after its success (the terms gate, then the volume) and waits for
// the volume.
::testing::AssertionResult startVolume(AppDelegate& delegate);
// Asks a running service to quit and waits for its end.
void stopVolume(AppDelegate& delegate);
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

// A helper program of the tests (in the same bin/ folder) that prints "ready" and then one line per
// event it records.
class RecorderProcess {
public:
    // Starts the program and waits for its "ready".
    ::testing::AssertionResult start(const QString& program, const QStringList& arguments = {});
    ~RecorderProcess();
    // Waits until a recorded line contains the text.
    bool waitForLine(const QString& text, int timeoutMs = 10000);
    QStringList lines() const { return lines_; }

private:
    void readLines();
    QProcess process_;
    QStringList lines_;
};
