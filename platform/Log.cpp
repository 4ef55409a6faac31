#include "platform/Log.h"

#include <QByteArray>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <paths.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace Log {
namespace {

struct LogState {
    std::mutex mutex;
    QByteArray ident; // syslog keeps the pointer, so the bytes live here for the process
    bool opened = false;
    int fileDescriptor = -1;
    bool fileChecked = false;
    // No system log to reach and no log file: the lines go to standard error instead of nowhere.
    bool toStandardError = false;
    // Asked once: the C library's syslog() tries a new socket for every line while the log is away.
    bool systemLogReachable = false;
};

LogState& state()
{
    static LogState s;
    return s;
}

QByteArray defaultIdent()
{
    QByteArray name = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().toUtf8();
    const int slash = name.lastIndexOf('/');
    if (slash >= 0)
        name = name.mid(slash + 1);
    return name.isEmpty() ? QByteArrayLiteral("dorvane") : name;
}

// Whether the system log's socket takes connections. Asked once per process: the C library's syslog()
// would otherwise try (and fail) to connect again for every line.
bool systemLogReachable()
{
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, _PATH_LOG, sizeof address.sun_path - 1);
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected)
            return true;
    }
    return false;
}

void openLocked(LogState& s)
{
    if (!s.opened) {
        if (s.ident.isEmpty())
            s.ident = defaultIdent();
        // Connected at once and kept: a line costs one send on the open socket.
        openlog(s.ident.constData(), LOG_PID | LOG_NDELAY, LOG_USER);
        s.opened = true;
    }
    if (!s.fileChecked) {
        s.fileChecked = true;
        const QByteArray path = qgetenv("DORVANE_LOG_FILE");
        if (!path.isEmpty())
            s.fileDescriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        s.systemLogReachable = systemLogReachable();
        s.toStandardError = s.fileDescriptor < 0 && !s.systemLogReachable;
    }
}

// The local time as "2024-05-01T13:45:07.123". The zone is read once (tzset at the first line), not per
// line as a QDateTime's conversion does: that reads /etc/localtime's status for every line.
QByteArray localTimestamp()
{
    static const int zoneRead = (tzset(), 0);
    (void)zoneRead;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld", local.tm_year + 1900,
                                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                     now.tv_nsec / 1000000);
    return QByteArray(text, qMax(0, length));
}

// "<time> <program>[<pid>]: <text>" and a line break, appended; the lines of one call are written with
// one write(2): with O_APPEND (and on a pipe) lines of several threads and processes stay whole.
void appendRecord(QByteArray* whole, const QByteArray& stamp, const QByteArray& ident, const QByteArray& text)
{
    *whole += stamp + ' ' + ident + '[' + QByteArray::number(getpid()) + "]: " + text + '\n';
}

void writeRecord(int fd, const QByteArray& line)
{
    [[maybe_unused]] ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
}

} // namespace

void setProgramName(const QString& name)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.ident = name.toUtf8();
    if (s.opened) {
        closelog();
        s.opened = false;
    }
}

void writeLines(std::initializer_list<QString> lines)
{
    QByteArrayList texts;
    texts.reserve(qsizetype(lines.size()));
    for (const QString& line : lines)
        texts << line.toUtf8();
    LogState& s = state();
    QByteArray ident;
    {
        std::lock_guard lock(s.mutex);
        openLocked(s);
        if (s.systemLogReachable && !s.toStandardError) {
            for (const QByteArray& text : std::as_const(texts))
                syslog(LOG_NOTICE, "%s", text.constData());
        }
        if (!s.toStandardError && s.fileDescriptor < 0)
            return;
        ident = s.ident;
    }
    // Formatted outside the lock: the threads that log at once only wait for each other's write(2).
    const QByteArray stamp = localTimestamp();
    QByteArray whole;
    for (const QByteArray& text : std::as_const(texts))
        appendRecord(&whole, stamp, ident, text);
    std::lock_guard lock(s.mutex);
    writeRecord(s.toStandardError ? STDERR_FILENO : s.fileDescriptor, whole);
}

void write(const QString& line)
{
    writeLines({line});
}

bool writesToStandardError()
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    openLocked(s);
    return s.toStandardError;
}

void warring(const QString& text, const char* function, const char* file, int line)
{
    const QString fileName = QFileInfo(QString::fromUtf8(file)).fileName();
    write(QStringLiteral("WARRING:%1 %2 %3:%4").arg(text, QString::fromUtf8(function), fileName).arg(line));
}

} // namespace Log
