/*
 * Prepares a folder for crash logs and builds the names of the files in it. prepare makes the
 * folder and empties it once it holds too many entries. formatLogFileName works separately, with
 * plain loops on the caller's buffer and small stack arrays, without Qt, the heap or stdio. Its
 * helpers pass the length along and use the buffer size as the sign for "full", so one check at
 * the end is enough.
 */
#include "session/CrashLogFolder.h"

#include "platform/Log.h"
#include "platform/PrivateFiles.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace CrashLogFolder {
namespace {

// Appends the text; answers the new length, or size (full) when it does not fit.
size_t append(char* buffer, size_t length, size_t size, const char* text)
{
    while (*text) {
        // One byte stays free for the terminator. A length equal to size fails this test again, so
        // "full" carries through the later calls.
        if (length + 1 >= size)
            return size;
        buffer[length++] = *text++;
    }
    return length;
}

size_t appendNumber(char* buffer, size_t length, size_t size, unsigned long long value, int minimumDigits)
{
    char digits[24];
    int count = 0;
    // Digits come out lowest first and are turned round below; the do loop gives "0" for zero. 42
    // with six digits is collected as 2, 4, 0, 0, 0, 0 and becomes "000042".
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value && count < int(sizeof digits));
    while (count < minimumDigits && count < int(sizeof digits))
        digits[count++] = '0';
    char text[25];
    for (int i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    text[count] = '\0';
    return append(buffer, length, size, text);
}

} // namespace

QString prepare(const QString& name)
{
    const QString cache = Paths::cacheHome();
    if (cache.isEmpty()) {
        Log::write(QStringLiteral("ERROR: no cache folder for the crash logs %1").arg(name));
        return {};
    }
    const QString folder = cache + QLatin1Char('/') + name;
    // Crash reports name the program's files and state: the folder is the user's alone.
    if (!PrivateFiles::makeFolder(folder)) {
        Log::write(QStringLiteral("ERROR: the crash-log folder %1 cannot be made").arg(folder));
        return {};
    }
    QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Past the limit everything goes, hidden entries included, not just the oldest; at exactly the
    // limit nothing is removed.
    if (entries.size() > MaximumEntries) {
        for (const QFileInfo& entry : entries) {
            // A link to a folder is removed as a link; going into it would delete files outside
            // this folder.
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
    }
    return folder;
}

size_t formatLogFileName(const timespec& time, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    size_t length = append(buffer, 0, size, "error");
    // Seconds, then microseconds padded to six digits: 5 s and 42000 ns give "error5.000042.log".
    // Times before the epoch count as 0 seconds.
    length = appendNumber(buffer, length, size, (unsigned long long)(time.tv_sec < 0 ? 0 : time.tv_sec), 1);
    length = append(buffer, length, size, ".");
    length = appendNumber(buffer, length, size, (unsigned long long)(time.tv_nsec / 1000), 6);
    length = append(buffer, length, size, ".log");
    // A cut-off name is not handed out: the caller gets an empty string and 0.
    if (length >= size) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[length] = '\0';
    return length;
}

} // namespace CrashLogFolder
