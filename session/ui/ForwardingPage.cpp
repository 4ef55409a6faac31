/*
 * Writes a one-use HTML page whose script sends the browser on to an address, and tracks the page
 * until it is deleted. write() escapes the address, creates the file, records its path in pages_
 * and starts a timer. The timer's removePage() or the destructor, whichever comes first, deletes
 * it.
 */
#include "session/ui/ForwardingPage.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The address as a JavaScript string literal inside an HTML script: every character outside a small
// safe set is escaped, so nothing in it can end the string or the script.
QString scriptString(const QString& text)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if ((c.isLetterOrNumber() && c.unicode() < 128) || QStringLiteral(":/?&=.-_~%#+,;@!$*()[]").contains(c))
            quoted += c;
        else
            quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return quoted + QLatin1Char('"');
}

} // namespace

ForwardingPage::ForwardingPage(QObject* parent) : QObject(parent)
{
}

ForwardingPage::~ForwardingPage()
{
    for (const QString& path : std::as_const(pages_))
        QFile::remove(path);
}

QUrl ForwardingPage::write(const QUrl& address, QString* error)
{
    if (!Paths::ensureRuntimeDirectory()) {
        if (error)
            *error = QStringLiteral("the runtime folder cannot be made");
        return {};
    }
    const QString name = QStringLiteral("web-%1.html").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    const QString path = QDir(Paths::runtimeDirectory()).filePath(name);
    const QString target = scriptString(address.toString(QUrl::FullyEncoded));
    // Keep this to a single arg(): a further one would take percent escapes in the inserted
    // address, such as %20, for place markers.
    const QByteArray page = QStringLiteral(
                                "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                "<meta name=\"referrer\" content=\"no-referrer\"><title>Dorvane</title></head>"
                                "<body><script>window.location.replace(%1);</script></body></html>\n")
                                .arg(target)
                                .toUtf8();
    // Made 0600 by this call, never opened through a link: the page holds the session.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_EXCL makes an existing file of that name an error here, never overwritten.
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        return {};
    }
    qsizetype written = 0;
    while (written < page.size()) {
        const ssize_t n = ::write(fd, page.constData() + written, size_t(page.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    ::close(fd);
    // A failed write leaves the loop early, so the count tells a whole page from a partial one,
    // which is deleted and never recorded.
    if (written != page.size()) {
        QFile::remove(path);
        if (error)
            *error = QStringLiteral("the page could not be written whole");
        return {};
    }
    pages_.append(path);
    // With this as context the timer cannot fire after destruction. The lambda holds its own copy
    // of the path, so removePage() can drop the list's entry while using it.
    QTimer::singleShot(lifetimeMs, this, [this, path] { removePage(path); });
    return QUrl::fromLocalFile(path);
}

void ForwardingPage::removePage(const QString& path)
{
    QFile::remove(path);
    pages_.removeAll(path);
}
