/*
 * Brings up a private X display in the constructor: Xvfb first, then openbox on it, both started
 * through spawn(). Xvfb reports its display number through a pipe, and the number goes into
 * DISPLAY, which later child programs and waitOnDisplay() read. That helper polls one of the small
 * question functions until it holds, and starting and stopping the compositor rely on it too.
 * Failures leave a text in skipReason_ or *reason.
 */
#include "tests/support/PrivateXServer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

// Starts the program with the arguments; the child dies with this process. keepFd stays open in it.
pid_t spawn(const QString& program, const QStringList& arguments, int keepFd = -1)
{
    // These arrays own the bytes argv points at, so they must live until execv(). All allocation
    // happens before fork(), since the child of a threaded process may only make async-signal-safe
    // calls.
    std::vector<QByteArray> storage;
    storage.push_back(program.toLocal8Bit());
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Quiet: the servers' chatter is not the test's output.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        // The child inherits the test's open descriptors; kept open, they could hold the test's
        // pipes and files alive. Xvfb still needs its pipe end, hence keepFd.
        for (int fd = 3; fd < 256; ++fd) {
            if (fd != keepFd)
                ::close(fd);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Reads the display number Xvfb writes once it is ready; -1 after the time limit.
int readDisplayNumber(int fd, int timeoutMs)
{
    QByteArray text;
    QElapsedTimer clock;
    clock.start();
    // Reads until the newline, because the number may arrive in pieces. "99\n" gives 99. If Xvfb
    // exits without writing, read() returns 0, toInt() fails on the empty text and the result is
    // -1 before the limit is reached.
    while (clock.elapsed() < timeoutMs && !text.contains('\n')) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 200) <= 0)
            continue;
        char buffer[32];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    return ok ? number : -1;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// Asks the display, over a connection of its own, until the question holds or the time is up.
bool waitOnDisplay(bool (*question)(xcb_connection_t*, xcb_window_t), int timeoutMs)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect() returns an object even when it fails, and that object must be disconnected
    // too.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    QElapsedTimer clock;
    clock.start();
    bool holds = false;
    // The question comes before the clock, so it is asked at least once whatever the limit.
    while (!(holds = question(connection, root)) && clock.elapsed() < timeoutMs)
        QThread::msleep(50);
    xcb_disconnect(connection);
    return holds;
}

bool windowManagerRuns(xcb_connection_t* connection, xcb_window_t root)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    // A property that is not set still yields a reply, with length 0, so the reply alone proves
    // nothing.
    const bool set = reply && xcb_get_property_value_length(reply) > 0;
    std::free(reply);
    return set;
}

bool compositorRuns(xcb_connection_t* connection, xcb_window_t)
{
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom(connection, "_NET_WM_CM_S0")), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

bool compositorGone(xcb_connection_t* connection, xcb_window_t root)
{
    return !compositorRuns(connection, root);
}

} // namespace

PrivateXServer::PrivateXServer()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (xvfb.isEmpty() || openbox.isEmpty()) {
        skipReason_ = QStringLiteral("these window tests need Xvfb and the openbox window manager (scripts/setup installs them)");
        return;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        skipReason_ = QStringLiteral("no pipe for Xvfb's display number");
        return;
    }
    spawn(xvfb, {QStringLiteral("-displayfd"), QString::number(pipeFds[1]), QStringLiteral("-screen"), QStringLiteral("0"),
                 QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("+extension"),
                 QStringLiteral("Composite")},
          pipeFds[1]);
    ::close(pipeFds[1]);
    // The parent's write end is closed before this call. While it stayed open, the death of Xvfb
    // would not show as end of file and the read would last the full 30 seconds.
    const int display = readDisplayNumber(pipeFds[0], 30000);
    ::close(pipeFds[0]);
    if (display < 0) {
        skipReason_ = QStringLiteral("Xvfb did not start");
        return;
    }
    ::setenv("DISPLAY", QByteArray(":" + QByteArray::number(display)).constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // DISPLAY has to be set before this: openbox inherits it, and the wait below connects through
    // it.
    spawn(openbox, {QStringLiteral("--sm-disable")});
    if (!waitOnDisplay(windowManagerRuns, 30000))
        skipReason_ = QStringLiteral("openbox did not take the display");
}

bool PrivateXServer::startCompositor(QString* reason)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
    if (program.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("xcompmgr is not installed (scripts/setup installs it)");
        return false;
    }
    compositor_ = spawn(program, {});
    if (waitOnDisplay(compositorRuns, 30000))
        return true;
    if (reason)
        *reason = QStringLiteral("xcompmgr did not take the compositing selection");
    stopCompositor();
    return false;
}

void PrivateXServer::stopCompositor()
{
    // spawn() returns -1 when fork() fails, and kill(-1) would signal every process this user may
    // signal, so only a real child's pid gets past here.
    if (compositor_ <= 0)
        return;
    ::kill(compositor_, SIGTERM);
    ::waitpid(compositor_, nullptr, 0);
    // The child is reaped, so the system may reuse its pid; forgetting it makes a second call
    // return at once.
    compositor_ = -1;
    waitOnDisplay(compositorGone, 30000);
}
