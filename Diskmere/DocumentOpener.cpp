/*
 * Judges a path on the calling thread and, if it passes, queues the opening for the main thread,
 * so true from openDocument means the request was queued, not that an application has started.
 */
#include "Diskmere/DocumentOpener.h"

#include "platform/Dispatch.h"
#include "platform/Log.h"

#include <QDesktopServices>
#include <QMimeDatabase>
#include <QUrl>

namespace {

// Types whose opening runs what is in them. Scripts of every language are kinds of
// "application/x-executable" in the shared MIME database.
const char* const kRunnableTypes[] = {
    "application/x-desktop",        "application/x-executable",        "application/x-sharedlib",
    "application/x-shellscript",    "application/x-ms-dos-executable", "application/x-msdownload",
    "application/x-msi",            "application/vnd.microsoft.portable-executable",
    "application/x-pie-executable", "application/x-java-archive",      "application/x-ms-shortcut",
};

// inherits() looks at a type's ancestors as well as the type itself, so a Python script is caught
// through application/x-executable without being listed.
bool runsCode(const QMimeType& type)
{
    for (const char* runnable : kRunnableTypes) {
        if (type.inherits(QString::fromLatin1(runnable)))
            return true;
    }
    return false;
}

} // namespace

bool DocumentOpener::isSafeToOpen(const QString& fullPath)
{
    // Name and content are asked separately because a combined lookup settles on one answer: a
    // shell script named report.pdf passes by name and is caught by content.
    const QMimeDatabase types;
    return !runsCode(types.mimeTypeForFile(fullPath, QMimeDatabase::MatchExtension))
           && !runsCode(types.mimeTypeForFile(fullPath, QMimeDatabase::MatchContent));
}

bool DocumentOpener::openDocument(const QString& fullPath)
{
    if (!isSafeToOpen(fullPath)) {
        Log::write(QStringLiteral("WARRING: %1 could run code when opened; it is only shown").arg(fullPath));
        return false;
    }
    const QUrl url = QUrl::fromLocalFile(fullPath);
    Dispatch::mainAsync([url] { QDesktopServices::openUrl(url); });
    return true;
}
