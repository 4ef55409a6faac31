#pragma once
// The one place that names the shared files and folders of the system, so that every program finds the
// same files without passing paths around. Every function answers a new path and creates nothing.
//
// The shared application-support folder is "<data home>/com.valcrest.dorvane" (the XDG data home stands in
// for the user's Library folder). When the data home cannot be determined (neither XDG_DATA_HOME nor HOME
// is set), every path is empty and the writers of these files refuse: nothing is ever written to a path
// relative to the current folder.
#include <QString>
#include <QtGlobal>

// Names of the volume's five category folders, by document type 1 to 5.
inline const QString DirectoryNameMyDocuments = QStringLiteral("MyDocuments.localized");
inline const QString DirectoryNameGroupDocuments = QStringLiteral("GroupDocuments.localized");
inline const QString DirectoryNameLibraries = QStringLiteral("Libraries.localized");
inline const QString DirectoryNameSharedDocuments = QStringLiteral("SharedDocuments.localized");
inline const QString DirectoryNameArchiveLibraries = QStringLiteral("ArchiveLibraries.localized");

class DVPathIndicator {
public:
    DVPathIndicator() = delete;

    // The mount point of the volume (the same answer as the disk service's mount).
    static QString pathForDorvaneVolume();
    // The base folder of the shared files: the XDG data home.
    static QString applicationSupportDirectoryFixed();
    // The same base for every program of the system.
    static QString applicationSupportDirectory();
    // base + "com.valcrest.dorvane"
    static QString pathForApplicationSupport();
    // ... + "COREDATA": the item store's files.
    static QString pathForCoreDataStorage();
    // The resource "<name>.momd" of the install; empty when there is none.
    static QString pathForCoreDataModel(const QString& name);
    // ... + "BACKUP": the cache root, one folder per account identifier.
    static QString pathForBackup();
    // ... + "dorvane.globe": the sign-in record.
    static QString pathForGlobeInformation();
    // ... + "download.info": the legacy whole-file download records.
    static QString pathForDownloadFileInformation();
    // ... + "clearCache.plist": the per-user clear-cache flags.
    static QString pathForclearCachePlist();

    // The category folder name of a document type 1 to 5; a null string for any other value.
    static QString categoryNameWithType(quint64 type);
};
