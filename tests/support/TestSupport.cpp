/*
 * Shared test tools that work on process-wide state: the log path comes from the environment,
 * standard error is redirected at the descriptor, and memory figures come from /proc/self. The log
 * is read afresh on each call, so logContains() can serve as a waitUntil() condition. The file
 * helpers report failure by an empty or false result, so readFile() gives the same answer for a
 * missing and an empty file.
 */
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace TestSupport {

QStringList logLines()
{
    QFile file(qEnvironmentVariable("DORVANE_LOG_FILE"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool logContains(const QString& text)
{
    for (const QString& line : logLines()) {
        if (line.contains(text))
            return true;
    }
    return false;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // Asks once more, since the condition may have come true after the loop's own check.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

ScratchFolder::ScratchFolder() : dir_(QDir::tempPath() + QStringLiteral("/scratch-XXXXXX")) {}

QString ScratchFolder::path() const { return dir_.path(); }

QString ScratchFolder::filePath(const QString& name) const { return dir_.filePath(name); }

QByteArray sampleBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString standardErrorOf(const std::function<void()>& steps)
{
    const ScratchFolder folder;
    const QString path = folder.filePath(QStringLiteral("stderr"));
    // Sends text buffered earlier to the real stream; the flush after the steps puts theirs into
    // the file before the descriptor is switched back.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    steps();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return QString::fromUtf8(readFile(path));
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // A short write counts as failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

void resetPeakResident()
{
    // Writing 5 to clear_refs resets the peak (VmHWM) to the present resident size.
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

qint64 peakResidentBytes()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // For "VmHWM: 1234 kB" the part after the six-character label trims to "1234 kB", and 1234
        // * 1024 gives 1263616 bytes.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace TestSupport
