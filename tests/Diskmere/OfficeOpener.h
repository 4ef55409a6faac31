#pragma once
// The office stand-in "soffice.bin" (OfficeStandIn.cpp) run on a document of the volume, for the tests
// of the server-side locks an office program's owner file takes.
#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

// One run of the office stand-in on a document of the volume.
class OfficeOpener {
public:
    OfficeOpener(const QString& document, const QString& owner, const QStringList& options = {})
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationDirPath() + QStringLiteral("/soffice.bin"),
                       QStringList{document, owner} + options);
    }
    ~OfficeOpener()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // True once the document is open and the lock file made.
    bool ready() { return waitForLine("ready"); }
    // Removes the lock file and closes the document; true when the stand-in did both.
    bool close()
    {
        process_.write("close\n");
        return waitForLine("closed") && process_.waitForFinished(5000) && process_.exitCode() == 0;
    }
    // For --safe-save runs: sends the next line and waits for the step's answer.
    bool advance(const QByteArray& answer)
    {
        process_.write("next\n");
        return waitForLine(answer);
    }
    // For --quick runs: true when it ended having done every step.
    bool finished() { return process_.waitForFinished(10000) && process_.exitCode() == 0; }

private:
    bool waitForLine(const QByteArray& line)
    {
        return TestSupport::waitUntil(
            [&] {
                process_.waitForReadyRead(50);
                output_ += process_.readAllStandardOutput();
                return output_.contains(line + '\n');
            },
            TestSupport::kHangLimitMs);
    }
    QProcess process_;
    QByteArray output_;
};
