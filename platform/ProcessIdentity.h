#pragma once
// Who a process is, read from /proc: the process a thread belongs to, and the process's name.
#include <QString>

namespace ProcessIdentity {

// The process (thread group) of the thread with the id; 0 when the thread is gone or cannot be read.
qint64 processOfThread(qint64 threadID);
// The process's name as the kernel keeps it (its "comm", at most 15 bytes); a null string when the
// process is gone or cannot be read.
QString nameOfProcess(qint64 processID);

} // namespace ProcessIdentity
