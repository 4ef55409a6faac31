#pragma once
// The in-memory flags of items that are never stored (a download alert was shown, a ready-signed download
// request is held, an Office program holds the file open, ...). They live in one table per store, keyed by
// the item's object identifier, so that every thread and the quit clean-up see the same flag for an item,
// also for local items, which have no server identifier. Safe from any thread.
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <mutex>

struct DVItemTransientState {
    bool bDownloadError = false;
    bool beenListed = false;
    bool ifDownload = false;
    bool bFileOpenedBySelf = false;
    bool unremovable = false;
    QVariantMap downloadDic;
    QString downloadRev; // the revision downloadDic was handed out for
    // DVItem::SessionTimes.
    qint64 sessionAccessed = 0;
    qint64 sessionModified = 0;
    qint64 sessionChanged = 0;
};

class DVTransientFlags {
public:
    // A copy of the item's flags (all clear for an item never flagged).
    DVItemTransientState state(qint64 objectKey) const;
    // Changes the item's flags under the table's lock.
    template <typename Change> void change(qint64 objectKey, Change change)
    {
        std::lock_guard lock(mutex_);
        change(states_[objectKey]);
    }
    // Drops the flags of items that were deleted.
    void forget(const QList<qint64>& objectKeys);

private:
    mutable std::mutex mutex_;
    QHash<qint64, DVItemTransientState> states_;
};
