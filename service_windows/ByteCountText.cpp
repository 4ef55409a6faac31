/*
 * Scales a signed byte count by thousands and prints it with fewer digits for smaller units; the
 * sign is kept, since only the range checks use the magnitude.
 */
#include "service_windows/ByteCountText.h"

#include <QLocale>
#include <array>
#include <cmath>

namespace ByteCountText {

QString decimal(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const qint64 magnitude = bytes < 0 ? -bytes : bytes;
    if (magnitude < 1000)
        return magnitude == 1 ? QStringLiteral("%1 byte").arg(bytes) : QStringLiteral("%1 bytes").arg(bytes);
    // Kilobytes whole, megabytes with one decimal, larger units with two; trailing zeros dropped.
    static constexpr std::array<const char*, 6> units{"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1000.0;
    std::size_t unit = 0;
    // Switching at 999.5 rather than 1000 avoids "1000 KB": 999499 bytes stay "999 KB", while
    // 999500 become 0.9995 MB, which rounds to "1.0" and is trimmed to "1 MB".
    while (std::fabs(value) >= 999.5 && unit + 1 < units.size()) {
        value /= 1000.0;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    QString number = QString::number(value, 'f', decimals);
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char('.')))
            number.chop(1);
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace ByteCountText
