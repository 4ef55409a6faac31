#pragma once
// The downloaded update: a gzip-compressed tar of an install folder's tree under one top folder. "Attach"
// unpacks it into a fresh private staging folder, refusing anything that could write outside it or carry
// more than plain files, folders and links kept inside the tree; "eject" removes what earlier updates
// left in the staging root. Only the staging root under the user's cache home is ever touched.
#include <QString>

namespace UpdateImage {

// <cache home>/com.valcrest.dorvane/update; empty when the cache home is unknown.
QString stagingRoot();

// Removes every entry left in the staging root (the root itself stays). Links are removed, never followed.
void ejectDorvaneRelevantMountDisk();

struct Attached {
    QString newInstall; // the unpacked install folder (with an executable bin/Dorvane); empty on refusal
    QString error;      // why the archive was refused
    bool ok() const { return !newInstall.isEmpty(); }
};

// Checks the whole file (gzip CRC-32 and length), then unpacks it into a new 0700 "Dorvane-XXXXXX"
// folder of the staging root. A refusal removes that folder again.
Attached attach(const QString& archivePath);

// True when the folder is an install tree of its own, which an update may replace whole: a folder holding
// bin/Dorvane and nothing but the install's own entries (bin/ with the programs, lib*/ with the
// project's libraries, share/ with dorvane/, applications/ and icons/). A shared prefix such as ~/.local
// or /usr is never one.
bool isDedicatedInstall(const QString& folder);

// The most bytes an update may unpack to.
inline constexpr qint64 maximumUnpackedSize = 4LL * 1024 * 1024 * 1024;

} // namespace UpdateImage
