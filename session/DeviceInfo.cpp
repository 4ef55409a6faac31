/*
 * Reads the machine's identity from the kernel's interface list and from system files, looking
 * again on each call. The hardware address and the UUID are found independently and signal absence
 * differently: an empty string for the first, an empty optional for the second.
 */
#include "session/DeviceInfo.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

namespace DeviceInfo {

QString formatHardwareAddress(const unsigned char* bytes, int length)
{
    QString digits;
    for (int i = 0; i < length; ++i)
        digits += QStringLiteral("%1").arg(uint(bytes[i]), 2, 16, QLatin1Char('0')).toUpper();
    if (digits.size() == 12) {
        // Hyphens go in from the back so that the positions still to come do not shift:
        // "001C420ABBCC" first becomes "001C420ABB-CC", then "001C420A-BB-CC".
        for (int at = 10; at >= 2; at -= 2)
            digits.insert(at, QLatin1Char('-'));
    }
    return digits;
}

QString primaryHardwareAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    QMap<QString, QString> byName; // sorted by interface name
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface can appear once per address family, and only the AF_PACKET entry carries
        // the hardware address. Entries may also come without an address, so that test must stay
        // first.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen != 6)
            continue;
        // An address of six zero bytes identifies no device and is skipped.
        bool allZero = true;
        for (int i = 0; i < 6; ++i)
            allZero = allZero && link->sll_addr[i] == 0;
        if (!allZero)
            byName.insert(QString::fromLocal8Bit(entry->ifa_name), formatHardwareAddress(link->sll_addr, 6));
    }
    // The map holds its own string copies, so the list can be released before the answer is
    // chosen.
    freeifaddrs(list);
    // The order is that of plain text, not of numbers: "eth10" comes before "eth2".
    return byName.isEmpty() ? QString() : byName.first();
}

std::optional<QString> machineUUID()
{
    static const QRegularExpression uuidForm(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QFile product(QStringLiteral("/sys/class/dmi/id/product_uuid"));
    if (product.open(QIODevice::ReadOnly)) {
        // Trimming drops the final newline, and upper-casing must precede the match because the
        // pattern accepts only capitals.
        const QString text = QString::fromLatin1(product.readAll()).trimmed().toUpper();
        if (uuidForm.match(text).hasMatch())
            return text;
    }
    // Reached when the firmware file cannot be opened, which is usual without root rights, or does
    // not hold a well-formed UUID.
    QFile machineId(QStringLiteral("/etc/machine-id"));
    if (machineId.open(QIODevice::ReadOnly)) {
        const QString hex = QString::fromLatin1(machineId.readAll()).trimmed().toUpper();
        static const QRegularExpression hexForm(QStringLiteral("^[0-9A-F]{32}$"));
        // The 32 digits are cut into groups of 8, 4, 4, 4 and 12, so
        // "0123456789ABCDEF0123456789ABCDEF" becomes "01234567-89AB-CDEF-0123-456789ABCDEF".
        if (hexForm.match(hex).hasMatch())
            return QStringLiteral("%1-%2-%3-%4-%5")
                .arg(hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20, 12));
    }
    return std::nullopt;
}

} // namespace DeviceInfo
