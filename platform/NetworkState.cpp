#include "platform/NetworkState.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSet>
#include <ifaddrs.h>
#include <net/if.h>

namespace NetworkState {
namespace {

// The interfaces that are up and running, not the loopback, with an address of their own.
QSet<QByteArray> liveInterfaces()
{
    QSet<QByteArray> names;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return names;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        if (!entry->ifa_addr || (flags & IFF_LOOPBACK) || !(flags & IFF_UP) || !(flags & IFF_RUNNING))
            continue;
        if (entry->ifa_addr->sa_family == AF_INET || entry->ifa_addr->sa_family == AF_INET6)
            names.insert(QByteArray(entry->ifa_name));
    }
    ::freeifaddrs(list);
    return names;
}

// The interfaces named in a routing table of /proc: the first column of the IPv4 table (after its
// heading), the last of the IPv6 table.
QSet<QByteArray> routedInterfaces(const char* table, bool nameIsLastColumn)
{
    QSet<QByteArray> names;
    QFile file(QString::fromLatin1(table));
    if (!file.open(QIODevice::ReadOnly))
        return names;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = nameIsLastColumn ? 0 : 1; i < lines.size(); ++i) {
        const QList<QByteArray> columns = lines.at(i).simplified().split(' ');
        if (columns.size() > 1)
            names.insert(nameIsLastColumn ? columns.last() : columns.first());
    }
    return names;
}

} // namespace

bool hasUsableNetwork()
{
    const QSet<QByteArray> live = liveInterfaces();
    if (live.isEmpty())
        return false;
    const QSet<QByteArray> routed =
        routedInterfaces("/proc/net/route", false) | routedInterfaces("/proc/net/ipv6_route", true);
    return live.intersects(routed);
}

} // namespace NetworkState
