#pragma once
// Where the item store sends file-manager badges. The merges and sweeps of the tree push a badge when an
// item's state changes; the disk service's controller, which talks to the file-manager extension, installs
// itself here at start-up. Until something is installed, a badge is logged and dropped.
//
// Badge identifiers: "cloud", "syncing", "local", "failed", "locked". Every call may come from any thread;
// the lookups behind tellFinderSyncTheFileBadge() use the calling thread's own item-store context, so
// state the caller has set and not yet saved is seen.
#include <QString>
#include <memory>

inline const QString DVBadgeCloud = QStringLiteral("cloud");
inline const QString DVBadgeSyncing = QStringLiteral("syncing");
inline const QString DVBadgeLocal = QStringLiteral("local");
inline const QString DVBadgeFailed = QStringLiteral("failed");
inline const QString DVBadgeLocked = QStringLiteral("locked");

class DVBadgeSink {
public:
    virtual ~DVBadgeSink();

    // The badge that the item's state gives, for the item at the display path.
    virtual void tellFinderSyncTheFileBadge(const QString& displayPath) = 0;
    // The given badge, whatever the item's state.
    virtual void tellFinderSyncTheFileBadgeWithBadge(const QString& displayPath, const QString& badge) = 0;
    // The badge of the item's sync state alone, replacing a "locked" badge.
    virtual void removeTheLockBadge(const QString& displayPath) = 0;

    // Installs the sink every later push goes to; nullptr puts back the one that logs and drops.
    static void install(std::shared_ptr<DVBadgeSink> sink);
    // The sink installed now.
    static std::shared_ptr<DVBadgeSink> current();
};
