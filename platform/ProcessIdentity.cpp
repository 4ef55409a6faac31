/*
 * Answers each question from one small /proc file, read afresh; an id of zero or below is refused
 * before a path is built from it.
 */
#include "platform/ProcessIdentity.h"

#include <QByteArray>
#include <QFile>

namespace ProcessIdentity {

namespace {

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

qint64 processOfThread(qint64 threadID)
{
    if (threadID <= 0)
        return 0;
    // /proc/<tid> answers for every thread, also for those it does not list.
    const QByteArray status = readProcFile(QStringLiteral("/proc/%1/status").arg(threadID));
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("Tgid:")) {
            bool ok = false;
            // For "Tgid:\t1234" the five bytes of the label are cut and the tab is trimmed, which
            // leaves 1234.
            const qint64 process = line.mid(5).trimmed().toLongLong(&ok);
            return ok ? process : 0;
        }
    }
    return 0;
}

QString nameOfProcess(qint64 processID)
{
    if (processID <= 0)
        return {};
    const QByteArray comm = readProcFile(QStringLiteral("/proc/%1/comm").arg(processID));
    if (comm.isEmpty())
        return {};
    // The kernel ends the name with a line break, which is not part of it.
    return QString::fromUtf8(comm.endsWith('\n') ? comm.chopped(1) : comm);
}

} // namespace ProcessIdentity
