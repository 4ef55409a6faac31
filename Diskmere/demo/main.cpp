// dorvane-demo-session: stands in for Dorvane in the demo. It owns Dorvane's bus name, signs the account
// in through the session library (the password comes on standard input, never the command line), starts
// Diskmere beside itself, prints what the mounted volume shows, and on SIGINT or SIGTERM asks Diskmere to
// quit and waits until it has unmounted.
//   dorvane-demo-session HOST AUTH_PORT FILE_PORT ACCOUNT < password
#include "platform/MountTable.h"
#include "platform/Paths.h"
#include "platform/RunningApplication.h"
#include "session/DVClearCacheInformation.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
}

void say(const QString& text)
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

// Opens the first text document of a library through the volume: its blocks come from the server as
// they are read.
void showFirstDocument(const QDir& volume)
{
    for (const QString& category : volume.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir categoryFolder(volume.filePath(category));
        for (const QString& library : categoryFolder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir libraryFolder(categoryFolder.filePath(library));
            const QStringList texts = libraryFolder.entryList({QStringLiteral("*.txt")}, QDir::Files);
            if (texts.isEmpty())
                continue;
            QFile document(libraryFolder.filePath(texts.first()));
            if (!document.open(QIODevice::ReadOnly)) {
                say(QStringLiteral("demo: %1 could not be opened: %2").arg(document.fileName(), document.errorString()));
                return;
            }
            const QString firstLine = QString::fromUtf8(document.readLine(200)).trimmed();
            say(QStringLiteral("demo: %1 (%2 bytes) begins: %3").arg(document.fileName()).arg(document.size()).arg(firstLine));
            return;
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 5) {
        say(QStringLiteral("usage: dorvane-demo-session HOST AUTH_PORT FILE_PORT ACCOUNT < password"));
        return 2;
    }
    QTextStream input(stdin);
    const QString password = input.readLine();

    if (!RunningApplication::claim(QStringLiteral("com.valcrest.dorvane"), [] { QCoreApplication::exit(0); })) {
        say(QStringLiteral("demo: another Dorvane runs on this bus"));
        return 1;
    }
    DVGlobeInformation& record = DVGlobeInformation::defaultGlobeInformation();
    record.setServer(DVGlobeServer(arguments[1], arguments[2], arguments[3]));
    record.update();
    std::optional<DVError> failure;
    DVNetworking::sharedNetworking().loginWithAccountName(arguments[4], password,
                                                          [&](const std::optional<DVError>& e) { failure = e; });
    if (failure) {
        say(QStringLiteral("demo: signing in failed: %1").arg(failure->localizedDescription()));
        return 1;
    }
    say(QStringLiteral("demo: signed in as %1").arg(arguments[4]));
    // The demo keeps its cache between runs, as a user who answered the disk service's clear-cache
    // reminder with "do not ask again": the automatic alerts would otherwise clear it at every quit.
    DVClearCacheInformation::defaultClearCacheInformation().updateClearCacheShowFlag(true, DVNetworking::sharedNetworking().userID());

    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    QProcess diskmere;
    diskmere.setProcessChannelMode(QProcess::ForwardedChannels);
    // Its own process group: Ctrl-C reaches this command, which then asks Diskmere to quit.
    diskmere.setChildProcessModifier([] { ::setpgid(0, 0); });
    diskmere.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Diskmere"),
                   {QString::number(QCoreApplication::applicationPid())});
    if (!diskmere.waitForStarted(5000)) {
        say(QStringLiteral("demo: Diskmere did not start"));
        return 1;
    }
    const QString mountPoint = Paths::mountPath();
    for (int i = 0; i < 200 && MountTable::typesMountedAt(MountTable::canonicalMountPath(mountPoint)).isEmpty(); ++i) {
        if (diskmere.waitForFinished(100))
            break;
    }
    if (diskmere.state() == QProcess::NotRunning) {
        say(QStringLiteral("demo: Diskmere ended before the volume was mounted"));
        return 1;
    }
    say(QStringLiteral("demo: the volume is mounted at %1; it shows:").arg(mountPoint));
    const QDir volume(mountPoint);
    for (const QString& category : volume.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QStringList libraries = QDir(volume.filePath(category)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        say(QStringLiteral("  %1: %2").arg(category, libraries.join(QStringLiteral(", "))));
    }
    showFirstDocument(volume);
    say(QStringLiteral("demo: press Ctrl-C to unmount and stop"));

    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        say(QStringLiteral("demo: asking Diskmere to quit"));
        RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere"));
    });
    QObject::connect(&diskmere, &QProcess::finished, &application, [&] { QCoreApplication::exit(0); });
    application.exec();
    if (diskmere.state() != QProcess::NotRunning) {
        RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere"));
        diskmere.waitForFinished(20000);
    }
    const bool stillMounted = !MountTable::typesMountedAt(MountTable::canonicalMountPath(mountPoint)).isEmpty();
    say(stillMounted ? QStringLiteral("demo: the volume is still mounted") : QStringLiteral("demo: the volume is unmounted"));
    return stillMounted ? 1 : 0;
}
