/*
 * Keeps the faults in the order they were added and hands out at most one per request, counting
 * per entry under one mutex.
 */
#include "docserver/FaultInjector.h"

void FaultInjector::add(const Fault& fault)
{
    std::lock_guard guard(mutex_);
    entries_.append(Entry{fault});
}

void FaultInjector::clear()
{
    std::lock_guard guard(mutex_);
    entries_.clear();
}

QList<Fault> FaultInjector::pending() const
{
    std::lock_guard guard(mutex_);
    QList<Fault> out;
    for (const Entry& e : entries_)
        out.append(e.fault);
    return out;
}

std::optional<Fault> FaultInjector::take(const QString& target, const QString& port, const QString& docid)
{
    std::lock_guard guard(mutex_);
    for (int i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (e.fault.target != target || (!e.fault.port.isEmpty() && e.fault.port != port)
            || (!e.fault.docid.isEmpty() && e.fault.docid != docid))
            continue;
        // A match still being skipped ends the search, so later entries don't see this request.
        // With skip 2 and times 1, the third match is spoiled and the entry goes.
        if (e.skipped < e.fault.skip) {
            ++e.skipped;
            return std::nullopt;
        }
        // Copied first, because removeAt() invalidates e.
        const Fault fault = e.fault;
        ++e.used;
        if (e.fault.times > 0 && e.used >= e.fault.times)
            entries_.removeAt(i);
        return fault;
    }
    return std::nullopt;
}
