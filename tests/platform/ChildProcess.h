#pragma once
// Runs this test program again as a second process, limited to one test, so a test can check what
// happens between two real processes on the same session bus, log file and keyring. The child test
// reads its part from the environment and skips itself when run normally.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace ChildProcess {

// The part this process plays as a child (empty in a normal run) and the argument given with it.
QString role();
QString argument();

// Starts the test named by filter ("Suite.Name") in a child process with the role and argument set;
// extraEnvironment holds "NAME=value" entries. The child inherits the isolated world of the test.
std::unique_ptr<QProcess> start(const QString& filter, const QString& role, const QString& argument = {},
                                const QStringList& extraEnvironment = {});
// The same, run through a launcher: its program and arguments come first, then this test program and
// the filter ("unshare -rn" runs the child in a network namespace of its own).
std::unique_ptr<QProcess> startUnder(const QStringList& launcher, const QString& filter, const QString& role,
                                     const QString& argument = {}, const QStringList& extraEnvironment = {});

// Tells the parent something by a line "CHILD:<text>" on standard output.
void tell(const QString& text);

// Collects the child's output and answers whether it has told the text so far.
bool hasTold(QProcess& child, const QString& text);
// Everything the child has written to standard output (after hasTold or on its own).
QString output(QProcess& child);

// Waits, turning the event loop, until the child ended; answers whether it ended with status 0.
bool finishedCleanly(QProcess& child, int timeoutMs = 10000);

} // namespace ChildProcess
