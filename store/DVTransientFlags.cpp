/*
 * Reads and drops flags under the table's mutex; looking up an unknown key adds no entry.
 */
#include "store/DVTransientFlags.h"

DVItemTransientState DVTransientFlags::state(qint64 objectKey) const
{
    std::lock_guard lock(mutex_);
    return states_.value(objectKey);
}

void DVTransientFlags::forget(const QList<qint64>& objectKeys)
{
    std::lock_guard lock(mutex_);
    for (qint64 key : objectKeys)
        states_.remove(key);
}
