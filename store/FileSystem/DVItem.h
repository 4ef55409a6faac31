#pragma once
// One item of the volume tree: the root, a category folder, a library, a server folder or file, or a
// folder or file made locally. Server items are plain DVItem objects told apart by flag(); the local and
// structural items have classes of their own (DVRoot, DVCategory, DVDirectory, DVFile), all stored in the
// one table "DVItem".
//
// Values of the model: flag is the item kind ("syncEntry", "syncEntryVirtual", "syncDirectory",
// "syncFile", "Root", "Category", "Directory", "File"); syncState 0 none, 1 on the server and not cached,
// 2 upload started, 3 local copy complete, 4 waiting for its first upload (path "local"), 5 the last
// upload failed; attrbute holds the server's rights bits.
//
// The transient flags (bDownloadError, ifDownload, downloadDic, bFileOpenedBySelf, beenListed) are not
// stored; they are kept per item for the whole process (DVTransientFlags), so every thread sees them.
#include "store/FileSystem/DVManagedObject.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

class DVFileCache;
class DVFileUpload;
class DVItem;
struct DVItemTransientState;

using DVItemList = QList<std::shared_ptr<DVItem>>;

// Item kinds (flag).
inline const QString DVItemFlagRoot = QStringLiteral("Root");
inline const QString DVItemFlagCategory = QStringLiteral("Category");
inline const QString DVItemFlagSyncEntry = QStringLiteral("syncEntry");
inline const QString DVItemFlagSyncEntryVirtual = QStringLiteral("syncEntryVirtual");
inline const QString DVItemFlagSyncDirectory = QStringLiteral("syncDirectory");
inline const QString DVItemFlagSyncFile = QStringLiteral("syncFile");
inline const QString DVItemFlagDirectory = QStringLiteral("Directory");
inline const QString DVItemFlagFile = QStringLiteral("File");

// The path value of an item made on the volume and never uploaded.
inline const QString DVItemPathLocal = QStringLiteral("local");

class DVItem : public DVManagedObject {
public:
    // Stored values.
    virtual QString name() const { return stringValue(QStringLiteral("name")); }
    // Also keeps the folded name key of case-insensitive lookups.
    void setName(const QString& name);
    QString flag() const { return stringValue(QStringLiteral("flag")); }
    void setFlag(const QString& flag) { setValueForKey(QStringLiteral("flag"), flag); }
    QString identifier() const { return stringValue(QStringLiteral("identifier")); }
    void setIdentifier(const QString& v) { setValueForKey(QStringLiteral("identifier"), v); }
    QString rev() const { return stringValue(QStringLiteral("rev")); }
    void setRev(const QString& v) { setValueForKey(QStringLiteral("rev"), v); }
    QString otag() const { return stringValue(QStringLiteral("otag")); }
    void setOtag(const QString& v) { setValueForKey(QStringLiteral("otag"), v); }
    QString docname() const { return stringValue(QStringLiteral("docname")); }
    void setDocname(const QString& v) { setValueForKey(QStringLiteral("docname"), v); }
    qint64 size() const { return integerValue(QStringLiteral("size")); }
    void setSize(qint64 v) { setValueForKey(QStringLiteral("size"), v); }
    bool isDir() const { return boolValue(QStringLiteral("isDir")); }
    void setIsDir(bool v) { setValueForKey(QStringLiteral("isDir"), v); }
    qint64 attrbute() const { return integerValue(QStringLiteral("attrbute")); }
    void setAttrbute(qint64 v) { setValueForKey(QStringLiteral("attrbute"), v); }
    qint64 clientTime() const { return integerValue(QStringLiteral("clientTime")); }
    void setClientTime(qint64 v) { setValueForKey(QStringLiteral("clientTime"), v); }
    qint64 modifiedTime() const { return integerValue(QStringLiteral("modifiedTime")); }
    void setModifiedTime(qint64 v) { setValueForKey(QStringLiteral("modifiedTime"), v); }
    qint64 syncState() const { return integerValue(QStringLiteral("syncState")); }
    void setSyncState(qint64 v) { setValueForKey(QStringLiteral("syncState"), v); }
    QString path() const { return stringValue(QStringLiteral("path")); }
    void setPath(const QString& v) { setValueForKey(QStringLiteral("path"), v); }
    QString backupPath() const { return stringValue(QStringLiteral("backupPath")); }
    void setBackupPath(const QString& v) { setValueForKey(QStringLiteral("backupPath"), v); }
    bool selected() const { return boolValue(QStringLiteral("selected")); }
    void setSelected(bool v) { setValueForKey(QStringLiteral("selected"), v); }
    bool temp() const { return boolValue(QStringLiteral("temp")); }
    void setTemp(bool v) { setValueForKey(QStringLiteral("temp"), v); }
    bool timeStamp() const { return boolValue(QStringLiteral("timeStamp")); }
    void setTimeStamp(bool v) { setValueForKey(QStringLiteral("timeStamp"), v); }

    // Relationships, resolved in the item's own context.
    std::shared_ptr<DVItem> parent() const;
    void setParent(const std::shared_ptr<DVItem>& parent);
    // The children, in the order they were made.
    DVItemList child() const;
    // The children that are folders, read without the others.
    DVItemList childFolders() const;
    void addChildObject(const std::shared_ptr<DVItem>& item) const;
    // Detaches the child: it is not deleted, only its parent is cleared.
    void removeChildObject(const std::shared_ptr<DVItem>& item) const;
    std::shared_ptr<DVFileCache> dvFileCache() const;
    void setDvFileCache(const std::shared_ptr<DVFileCache>& cache);
    std::shared_ptr<DVFileUpload> dvFileUpload() const;
    void setDvFileUpload(const std::shared_ptr<DVFileUpload>& upload);

    // Computed values.
    // The parent's display path with the name appended; "/" for the root.
    virtual QString displayPath() const;
    // 2 server document, 1 folder that exists only in the tree, 4 local item, 0 none of these.
    virtual quint64 itemType() const;
    virtual bool syncIgnore() const { return true; }

    // The first child whose name equals the name ignoring letter case (and Unicode normalisation).
    std::shared_ptr<DVItem> fetchChildWithName(const QString& name) const;
    // The item at the display path below this one; nullptr when the path does not start with this item's
    // display path or a component is missing.
    std::shared_ptr<DVItem> fetchSubItemWithDisplayPath(const QString& displayPath) const;
    // The names of the components of the display path below the base path (none for the base path
    // itself); std::nullopt when the path does not lie below it or has an empty component.
    static std::optional<QStringList> namesBelow(const QString& basePath, const QString& displayPath);
    // The folded names (DVItemName::nameKey) of the names, in order.
    static QStringList nameKeys(const QStringList& names);
    // Inverts the selection mark of every child that is not a local item (item type 4), each re-read first.
    void reverseChildrenSelection();
    // The same for the children whose item type has no bit outside the mask (every child for 0).
    void reverseChildrenSelectionByType(quint64 mask);
    // The same over children the caller has just read (a merge that read them once).
    void reverseChildrenSelectionByType(quint64 mask, const DVItemList& children);
    // The sweep after a listing: deletes the children whose mark is set and whose path is nil, except
    // those that hold content not yet on the server. Answers false when a deletion could not be saved.
    bool removeSelectedChildren();
    // The same over children the caller has read; each one about to go is read again first.
    bool removeSelectedChildren(const DVItemList& children);
    // Every ancestor below the root gets sync state 3 and the "local" badge.
    void changeAllParentDirBackup(const std::shared_ptr<DVItem>& item);
    // False when another item of the array (by display path) is in sync state 2 or 4.
    bool ifTheLastEndSyncing(const std::shared_ptr<DVItem>& item, const DVItemList& parentDirectory) const;
    // Takes the values of a server descriptor (see the item store's merge rules).
    void updateByDescriptor(const QVariantMap& descriptor);
    void setItemFlag(const QString& flag, bool isDir, bool isTemp);
    // The whole seconds of a time in microseconds since 1970.
    static QDateTime timestampToTime(qint64 microseconds);

    // True when deleting the item would lose content that is not on the server: the item or an item below
    // it was made on the volume and not uploaded, is local only, is waiting for or in an upload, or its last
    // upload failed.
    bool holdsUnsentContent() const;

    // Transient flags, shared by every context of the process.
    bool bDownloadError() const;
    void setBDownloadError(bool v);
    bool beenListed() const;
    void setBeenListed(bool v);
    bool ifDownload() const;
    void setIfDownload(bool v);
    QVariantMap downloadDic() const;
    void setDownloadDic(const QVariantMap& v);
    bool bFileOpenedBySelf() const;
    void setBFileOpenedBySelf(bool v);
    // The ready-signed download request held for the item at the revision, as one value: empty when none
    // is held, or when the one held was handed out for another revision.
    QVariantMap heldDownloadRequest(const QString& rev) const;
    // Holds the request for the revision (ifDownload YES); an empty request drops it (ifDownload NO).
    void setHeldDownloadRequest(const QVariantMap& request, const QString& rev);
    // Times the volume made this session that the server does not keep (nanoseconds since the epoch; 0:
    // none): a folder's dates set by utimensat, the change of its names, an item's status change.
    struct SessionTimes {
        qint64 accessed = 0;
        qint64 modified = 0;
        qint64 changed = 0;
    };
    SessionTimes sessionTimes() const;
    // A time not given stays as it was.
    void noteSessionTimes(std::optional<qint64> accessed, std::optional<qint64> modified, std::optional<qint64> changed);

protected:
    // True for the root, which ends every display path.
    virtual bool isRoot() const { return false; }
    DVItemTransientState transientState() const;
    template <typename Change> void changeTransientState(Change change);
};
