#include "platform/Log.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <fcntl.h>
#include <mutex>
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

void openLocked(LogState& s)
{
    if (!s.opened) {
        if (s.ident.isEmpty())
            s.ident = defaultIdent();
        openlog(s.ident.constData(), LOG_PID, LOG_USER);
        s.opened = true;
    }
    if (!s.fileChecked) {
        s.fileChecked = true;
        const QByteArray path = qgetenv("DORVANE_LOG_FILE");
        if (!path.isEmpty())
            s.fileDescriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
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

void write(const QString& line)
{
    const QByteArray text = line.toUtf8();
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    openLocked(s);
    syslog(LOG_NOTICE, "%s", text.constData());
    if (s.fileDescriptor >= 0) {
        // One write(2) per line with O_APPEND keeps lines of several processes whole.
        const QByteArray record = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' '
                                  + s.ident + '[' + QByteArray::number(getpid()) + "]: " + text + '\n';
        [[maybe_unused]] ssize_t written = ::write(s.fileDescriptor, record.constData(), size_t(record.size()));
    }
}

void warring(const QString& text, const char* function, const char* file, int line)
{
    const QString fileName = QFileInfo(QString::fromUtf8(file)).fileName();
    write(QStringLiteral("WARRING:%1 %2 %3:%4").arg(text, QString::fromUtf8(function), fileName).arg(line));
}

} // namespace Log
