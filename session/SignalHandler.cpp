#include "session/SignalHandler.h"

#include "session/CrashLogFolder.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Prepared at install time, only read by the handler.
struct Prepared {
    int folder = -1;  // the open "SigCrash" folder
    int logFile = -1; // DORVANE_LOG_FILE, opened for appending
    char ident[64] = "dorvane";
};

Prepared prepared;
std::atomic<long> handlingThread{0};

// A stack of its own for the handler, so a crash by stack overflow (on the installing thread) still
// gets its log.
alignas(16) char alternateStack[64 * 1024];

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// A short text built without allocating and without printf (neither is async-signal-safe); what does
// not fit is cut off.
struct Line {
    char text[192];
    size_t length = 0;

    Line& add(const char* part)
    {
        while (*part && length + 1 < sizeof text)
            text[length++] = *part++;
        text[length] = '\0';
        return *this;
    }
    Line& addNumber(long value)
    {
        char digits[24];
        int count = 0;
        unsigned long magnitude = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
        do {
            digits[count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude && count < int(sizeof digits) - 2);
        if (value < 0)
            digits[count++] = '-';
        char reversed[24];
        for (int i = 0; i < count; ++i)
            reversed[i] = digits[count - 1 - i];
        reversed[count] = '\0';
        return add(reversed);
    }
};

void logOutcome(bool written)
{
    const char* outcome = written ? "write SigCrash sucess:1\n" : "write SigCrash sucess:0\n";
    // syslog(3) is not async-signal-safe: the line goes to the log file and to standard error.
    if (prepared.logFile >= 0) {
        Line line;
        line.add(prepared.ident).add("[").addNumber(long(getpid())).add("]: ").add(outcome);
        writeAll(prepared.logFile, line.text, line.length);
    }
    writeAll(STDERR_FILENO, outcome, std::strlen(outcome));
}

void installOne(int signal)
{
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN
        && !(current.sa_flags & SA_SIGINFO))
        return;
    struct sigaction action {};
    action.sa_handler = SignalExceptionHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    sigaction(signal, &action, nullptr);
}

} // namespace

void InstallSignalHandler()
{
    const QString folder = CrashLogFolder::prepare(QStringLiteral("SigCrash"));
    const int folderDescriptor =
        folder.isEmpty() ? -1 : ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (prepared.folder >= 0)
        ::close(prepared.folder);
    prepared.folder = folderDescriptor;

    const QByteArray logPath = qgetenv("DORVANE_LOG_FILE");
    if (prepared.logFile >= 0)
        ::close(prepared.logFile);
    prepared.logFile = logPath.isEmpty() ? -1 : ::open(logPath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const QByteArray ident = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(QLatin1Char('/'), -1).toUtf8();
    if (!ident.isEmpty())
        qstrncpy(prepared.ident, ident.constData(), sizeof prepared.ident);

    // The first backtrace() loads the unwinder (it allocates); do it now rather than in the handler.
    void* frame[1];
    backtrace(frame, 1);

    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);

    for (const int signal : SignalHandler::caughtSignals)
        installOne(signal);
}

bool SignalHandler::saveCreash()
{
    if (prepared.folder < 0) {
        logOutcome(false);
        return false;
    }
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    char name[64];
    if (CrashLogFolder::formatLogFileName(now, name, sizeof name) == 0) {
        logOutcome(false);
        return false;
    }
    // Written under a temporary name and renamed into place, so a log file is always whole. The process id
    // keeps two processes crashing in the same microsecond apart until the rename.
    Line temporary;
    temporary.add(".").add(name).add(".").addNumber(long(getpid()));
    const int fd = ::openat(prepared.folder, temporary.text, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    if (written) {
        static const char header[] = "Stack:\n";
        written = writeAll(fd, header, sizeof header - 1);
        void* frames[128];
        const int count = backtrace(frames, 128);
        backtrace_symbols_fd(frames, count, fd);
        written = ::fsync(fd) == 0 && written;
        written = ::close(fd) == 0 && written;
        if (written)
            written = ::renameat(prepared.folder, temporary.text, prepared.folder, name) == 0;
        if (!written)
            ::unlinkat(prepared.folder, temporary.text, 0);
    }
    logOutcome(written);
    return written;
}

void SignalExceptionHandler(int signal)
{
    const int savedErrno = errno;
    const long self = syscall(SYS_gettid);
    long expected = 0;
    if (handlingThread.compare_exchange_strong(expected, self)) {
        SignalHandler::saveCreash();
    } else if (expected != self) {
        // Another thread is writing its log and will end the process; wait for that.
        for (;;) {
            timespec second {1, 0};
            nanosleep(&second, nullptr);
        }
    }
    // Here also when the handler itself crashed: end the process without a second log.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    errno = savedErrno;
    // The signal is blocked while the handler runs: it is delivered, with the default action, as soon as
    // the handler returns (a fault re-executes the faulting instruction and ends the same way).
    raise(signal);
}
