#pragma once
// The rights bits of "attr", as the client tests them, and the sets the seed file names.
#include <QString>
#include <optional>

namespace Rights {

inline constexpr qint64 ReadOnly = 0x1;   // the client shows the file read-only
inline constexpr qint64 Locked = 0x2;     // the document is locked on the server (added by the listing)
inline constexpr qint64 Preview = 0x4;
inline constexpr qint64 Download = 0x40;
inline constexpr qint64 Create = 0x100;
inline constexpr qint64 Change = 0x400;

// Everything a member may do: download, create inside, change (rename, move, delete, upload).
inline constexpr qint64 Full = Download | Create | Change;
// May download and read, shown read-only, may not change.
inline constexpr qint64 Read = ReadOnly | Download;
// May only look at the document in the web client: the client refuses to open it.
inline constexpr qint64 View = ReadOnly | Preview;

// "full", "read", "view", or a number (decimal, or hexadecimal with 0x).
inline std::optional<qint64> fromText(const QString& text)
{
    if (text == QLatin1String("full"))
        return Full;
    if (text == QLatin1String("read"))
        return Read;
    if (text == QLatin1String("view"))
        return View;
    bool ok = false;
    const qint64 value = text.startsWith(QLatin1String("0x")) ? text.mid(2).toLongLong(&ok, 16) : text.toLongLong(&ok);
    return ok && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace Rights
