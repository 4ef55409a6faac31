/*
 * Walks a file tree twice to get an item's figures: one walk counts entries, the other adds up
 * sizes, and the two treat the names they meet differently. Both list folders and read status
 * through the same helpers, so links are handled alike in both. The result is then put into a
 * localized row text.
 */
#include "service_windows/DirectUploadMeasure.h"

#include "service_windows/ByteCountText.h"
#include "session/Localization.h"

#include <QDir>
#include <QFile>
#include <optional>
#include <sys/stat.h>

namespace {

std::optional<struct stat> linkStatus(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

// Every name in the folder, hidden ones and broken links included.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Matches anywhere in the name and with regard to case: "a.DS.txt" is skipped as well as
// ".DS_Store", but ".ds" is not.
bool isSkipped(const QString& name) { return name.contains(QLatin1String(".DS")); }

// The items below the folder that are sent.
qint64 countBelow(const QString& folder)
{
    qint64 count = 0;
    for (const QString& name : entriesOf(folder)) {
        if (isSkipped(name))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const auto status = linkStatus(path);
        // Counted before the status is looked at, so an entry whose status can't be read still
        // counts as one. Only a real folder is entered, which keeps link loops out.
        ++count;
        if (status && S_ISDIR(status->st_mode))
            count += countBelow(path);
    }
    return count;
}

qint64 sizeOf(const QString& path, const struct stat& status)
{
    // A folder's own size is left out. A link adds the length of its target text: one to /tmp/a
    // adds 6 bytes.
    if (!S_ISDIR(status.st_mode))
        return status.st_size;
    qint64 bytes = 0;
    for (const QString& name : entriesOf(path)) {
        const QString child = path + QLatin1Char('/') + name;
        if (const auto childStatus = linkStatus(child))
            bytes += sizeOf(child, *childStatus);
    }
    return bytes;
}

} // namespace

DirectUploadMeasure DirectUploadMeasure::of(const QString& path)
{
    DirectUploadMeasure measure;
    const auto status = linkStatus(path);
    if (!status)
        return measure;
    // The count already holds 1 for the item itself, so a folder with a.txt and sub/b.txt gives 1
    // + 3 = 4.
    if (S_ISDIR(status->st_mode))
        measure.count += countBelow(path);
    measure.bytes = sizeOf(path, *status);
    return measure;
}

QString DirectUploadMeasure::text() const
{
    return Localization::text(LocalizationDefaultTable, QStringLiteral("共%@,%ld项"))
        .replace(QLatin1String("%@"), ByteCountText::decimal(bytes))
        .replace(QLatin1String("%ld"), QString::number(count));
}
