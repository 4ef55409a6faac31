#pragma once
// The disk service as Dorvane's child process. Started by its full path with an argument list (never
// through a shell), in a process group of its own, so a Ctrl-C in Dorvane's terminal reaches Dorvane,
// which then stops the service in order. Ending this object does not end the child: at quit Dorvane asks
// the service to stop and lets it finish its own quit steps (unmount, saving, cache) after Dorvane has
// gone. Main thread only.
#include <QString>
#include <QStringList>
#include <sys/types.h>

class DiskServiceProcess {
public:
    DiskServiceProcess() = default;
    DiskServiceProcess(const DiskServiceProcess&) = delete;
    DiskServiceProcess& operator=(const DiskServiceProcess&) = delete;

    // Starts the program; false, with the reason, when it cannot be started or a child still runs.
    bool launch(const QString& program, const QStringList& arguments, QString* error = nullptr);
    // Whether the child runs; an ended child is reaped here.
    bool isRunning();
    pid_t processIdentifier() const { return pid_; }

private:
    pid_t pid_ = 0;
};
