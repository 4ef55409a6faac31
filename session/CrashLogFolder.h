#pragma once
// What the two crash reporters share: their folder in the user's cache folder, emptied when it holds more
// than 10000 entries, and the name of a log file, "error<seconds since 1970, six decimals>.log".
#include <QString>
#include <cstddef>
#include <ctime>

namespace CrashLogFolder {

inline constexpr int MaximumEntries = 10000;

// <cache home>/<name>, made with its missing parents. When it holds more than MaximumEntries entries,
// every entry is removed first (failures are ignored). Empty when there is no cache home or the folder
// cannot be made.
QString prepare(const QString& name);

// Writes "error<s>.<us>.log" for the time into the buffer, NUL-terminated, and answers its length (0 when
// the buffer is too small). Async-signal-safe.
size_t formatLogFileName(const timespec& time, char* buffer, size_t size);

} // namespace CrashLogFolder
