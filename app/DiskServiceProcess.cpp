/*
 * Spawns one child process and follows it through a single pid, where 0 stands for no child.
 * launch asks isRunning first, and that call also reaps an ended child and clears the pid, so a
 * new start works once the earlier child has gone. Between calls nothing watches the child: its
 * end is noticed at the next isRunning.
 */
#include "app/DiskServiceProcess.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

bool DiskServiceProcess::launch(const QString& program, const QStringList& arguments, QString* error)
{
    if (isRunning()) {
        if (error)
            *error = QStringLiteral("the disk service runs already");
        return false;
    }
    std::vector<QByteArray> texts{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    // These pointers borrow the buffers of texts, so texts is complete before the first is taken
    // and must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 gives the child a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The child starts with no signal blocked and SIGTERM, SIGINT at their defaults, whatever this
    // process has made of them.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    // An ignored signal stays ignored across exec, so SIGPIPE is reset too.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    pid_t pid = 0;
    const int failure = ::posix_spawn(&pid, texts.front().constData(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so errno is not read here.
    if (failure != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(failure));
        return false;
    }
    pid_ = pid;
    return true;
}

bool DiskServiceProcess::isRunning()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    const pid_t answer = ::waitpid(pid_, &status, WNOHANG);
    // 0 means still running; an interrupted call has told nothing, so the pid is kept.
    if (answer == 0 || (answer < 0 && errno == EINTR))
        return true;
    pid_ = 0; // ended and reaped, or no child of ours any more
    return false;
}
