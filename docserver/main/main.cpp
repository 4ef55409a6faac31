// docserver: the local document server, run from the command line (the demo, and tests that need the
// server out of process).
//
//   docserver --data DIR [--seed FILE] [--host 127.0.0.1] [--auth-port 9999] [--file-port 9124] [--http]
//   docserver --data DIR --set-password ACCOUNT      (the password is read from standard input)
//   docserver --data DIR --list [PATH]                (what the server holds; the server may be running)
//
// It keeps serving until SIGINT or SIGTERM, then stops cleanly and exits 0.
#include "docserver/AccountStore.h"
#include "docserver/DocServer.h"
#include "docserver/ServerContext.h"
#include "docserver/ServerListing.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

// Returns the exit code, so that a caller can report and leave in one statement. Writing to
// standard error keeps messages out of the lines that --list prints for other programs.
int fail(const QString& text)
{
    std::fprintf(stderr, "docserver: %s\n", qPrintable(text));
    return 1;
}

// Works on the opened data alone: start() is not called, so no port is taken.
int setPassword(DocServer& server, const QString& accountName)
{
    QString error;
    if (!server.openData(&error))
        return fail(error);
    // Looked up before the input is read, so a mistyped account name fails at once instead of
    // after the password was entered.
    const auto account = server.accounts().byAccountName(accountName);
    if (!account)
        return fail(QStringLiteral("no account \"%1\"").arg(accountName));
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the password from standard input"));
    // Reads up to the end of input, not the end of the line; at a terminal the input has to be
    // closed.
    QByteArray password = input.readAll();
    // Removes one line ending, "\n" or "\r\n", and has to test the "\n" first because it stands
    // last. "abc\r\n" gives "abc"; spaces and further line breaks stay part of the password.
    if (password.endsWith('\n'))
        password.chop(1);
    if (password.endsWith('\r'))
        password.chop(1);
    // Comes after the trimming, so input of just a line break is refused as well.
    if (password.isEmpty())
        return fail(QStringLiteral("the password is empty"));
    server.accounts().setPassword(account->userid, password);
    return 0;
}

// The dash keeps a column from being empty, so readers that merge neighbouring blanks still count
// the columns correctly.
QString field(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// One line per entry, fields separated by tabs, the name last: kind, size, revision, modification time
// (UTC), MD5, lock holder ("-" where there is none), name.
void printEntry(DocServer& server, const ServerListing::Entry& entry)
{
    const Document& document = entry.document;
    // Whatever is neither a library nor a directory is printed as a file.
    const char* kind = document.kind == DocumentKind::Library ? "library"
                       : document.kind == DocumentKind::Directory ? "folder"
                                                                  : "file";
    // The modification time is in microseconds and is divided down to milliseconds for Qt:
    // 2,500,000 becomes 2,500. A file of no bytes prints "0", since the dash in the size column is
    // for libraries and folders. The order of the fields is what scripts rely on.
    const QString line = QStringList{QString::fromLatin1(kind),
                                     document.kind == DocumentKind::File ? QString::number(document.size) : QStringLiteral("-"),
                                     field(document.rev),
                                     QDateTime::fromMSecsSinceEpoch(document.modified / 1000, Qt::UTC).toString(Qt::ISODate),
                                     field(entry.md5),
                                     field(entry.lock ? ServerListing::holderOf(server.context(), *entry.lock) : QString()),
                                     QString(document.name).replace(QLatin1Char('\\'), QLatin1Char('/'))}
                             .join(QLatin1Char('\t'));
    // Converted explicitly, so the output is UTF-8 whatever the locale says.
    std::printf("%s\n", line.toUtf8().constData());
}

// The libraries (no path), a library's or folder's entries, or the one line of a file.
int list(DocServer& server, const QString& path)
{
    // Tested before openData(), so a wrong --data folder is reported without trying to open a
    // database there.
    if (!QFile::exists(server.dataFolder() + QStringLiteral("/docserver.sqlite")))
        return fail(QStringLiteral("no server data in %1").arg(server.dataFolder()));
    QString error;
    if (!server.openData(&error))
        return fail(error);
    ServerContext& context = server.context();
    // Takes no userid, unlike the web view's visibleLibraries(): the command lists what the server
    // holds, not one user's share of it.
    const QList<Document> libraries = context.documents.libraries();
    QList<ServerListing::Entry> entries;
    if (path.trimmed().isEmpty() || path == QLatin1String("/")) {
        entries = ServerListing::describe(context, libraries);
    } else {
        const auto found = ServerListing::documentAtPath(context, libraries, path);
        if (!found)
            return fail(QStringLiteral("nothing at \"%1\"").arg(path));
        // A file has no entries of its own, so it is described as a list of one and printed like
        // the others.
        entries = found->isFolder() ? ServerListing::entriesOf(context, found->docid)
                                    : ServerListing::describe(context, {*found});
    }
    for (const ServerListing::Entry& entry : entries)
        printEntry(server, entry);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("docserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The local document server of Dorvane."));
    parser.addHelpOption();
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("The data folder."), QStringLiteral("folder"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("A seed file to apply."), QStringLiteral("file"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("The address to listen on."),
                                  QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    // The port options have no parser default, because the default depends on --http and is chosen
    // below with isSet().
    const QCommandLineOption authPort(QStringLiteral("auth-port"),
                                      QStringLiteral("The authentication port (9999, or 9998 with --http; 0: any free)."),
                                      QStringLiteral("port"));
    const QCommandLineOption filePort(QStringLiteral("file-port"),
                                      QStringLiteral("The file port (9124, or 9123 with --http; 0: any free)."),
                                      QStringLiteral("port"));
    const QCommandLineOption http(QStringLiteral("http"), QStringLiteral("Plain HTTP instead of HTTPS."));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("One line per request on standard error."));
    const QCommandLineOption password(QStringLiteral("set-password"),
                                      QStringLiteral("Set the account's password from standard input, then exit."),
                                      QStringLiteral("account"));
    const QCommandLineOption listing(QStringLiteral("list"),
                                     QStringLiteral("Print what the server holds, then exit: the libraries, or the "
                                                    "entries of the library or folder at the path (\"Library/folder\"), "
                                                    "one line each: kind, size, revision, modified, MD5, locked by, name, "
                                                    "separated by tabs."));
    parser.addOptions({data, seed, host, authPort, filePort, http, verbose, password, listing});
    parser.addPositionalArgument(QStringLiteral("path"), QStringLiteral("With --list: the library or folder."), QStringLiteral("[path]"));
    // Prints and exits the process by itself for --help or an unknown option.
    parser.process(application);

    DocServerOptions options;
    options.dataFolder = parser.value(data);
    // Has to come before absolutePath(), which would turn an empty folder into the current
    // directory.
    if (options.dataFolder.isEmpty())
        return fail(QStringLiteral("--data is required"));
    options.dataFolder = QDir(options.dataFolder).absolutePath();
    options.seedFile = parser.value(seed);
    options.host = parser.value(host);
    // Set before the ports, whose defaults depend on it.
    options.https = !parser.isSet(http);
    options.verbose = parser.isSet(verbose);
    // toInt() returns 0 for text that is no number, and 0 is a valid choice here (any free port),
    // so only the flag tells "abc" from "0". Each port has its own flag; with a shared one, a good
    // file port would hide a bad authentication port.
    bool ok = true;
    options.authPort = parser.isSet(authPort) ? parser.value(authPort).toInt(&ok) : (options.https ? 9999 : 9998);
    bool ok2 = true;
    options.filePort = parser.isSet(filePort) ? parser.value(filePort).toInt(&ok2) : (options.https ? 9124 : 9123);
    if (!ok || !ok2 || options.authPort < 0 || options.authPort > 65535 || options.filePort < 0 || options.filePort > 65535)
        return fail(QStringLiteral("a port must be a number from 0 to 65535"));

    DocServer server(options);
    // Both one-off commands return before start() and before the signals are blocked, so Ctrl+C
    // still ends them in the usual way. If both are given, the password is set and nothing is
    // listed.
    if (parser.isSet(password))
        return setPassword(server, parser.value(password));
    // Joining the arguments lets a path with a space work unquoted: My Library/folder arrives as
    // two and becomes one again. Without arguments the path is empty, which lists the libraries.
    if (parser.isSet(listing))
        return list(server, parser.positionalArguments().join(QLatin1Char(' ')));

    // The signals are taken by sigwait() below: blocked here, before the server's threads exist, so
    // none of them is interrupted by one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit this mask. A signal that arrives during start() stays pending and is
    // taken by sigwait() afterwards, so an early stop request is not lost.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QString error;
    if (!server.start(&error))
        return fail(error);
    std::printf("docserver: authentication service %s, file service %s\n", qPrintable(server.authBaseUrl()),
                qPrintable(server.fileBaseUrl()));
    std::printf("docserver: data folder %s\n", qPrintable(server.dataFolder()));
    // Into a pipe, standard output is buffered in blocks; without the flush, a program waiting for
    // these lines would see nothing while the server runs.
    std::fflush(stdout);

    int received = 0;
    // The main thread sleeps here and runs no Qt event loop, so events or calls queued to it are
    // not delivered while the server is up.
    sigwait(&stopSignals, &received);
    // Stops the server before the last line is printed, so whoever reads "stopped" knows that
    // stop() has returned.
    server.stop();
    std::printf("docserver: stopped\n");
    return 0;
}
