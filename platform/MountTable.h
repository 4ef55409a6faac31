#pragma once
// The mounts of this process's mount namespace (/proc/self/mounts) and the unmount helper fusermount3,
// which unmounts a FUSE volume for its owner without further rights. Used by UserFileSystem to clean a
// mount point before mounting and to unmount.
#include "platform/FileSystemError.h"

#include <QString>
#include <QStringList>

namespace MountTable {

// The unmount helper's full path (it is always started by this path, never through a shell or PATH);
// empty when fuse3 is not installed.
QString fusermountProgram();

// The path as the mount table writes it: the real path of the parent folder and the last name (the
// mount point itself is not resolved: a dead mount there would answer ENOTCONN).
QString canonicalMountPath(const QString& path);
// One file system as the mount table shows it: its source ("Dorvane") and type ("fuse.dorvane").
struct MountedFileSystem {
    QString source;
    QString type;
    friend bool operator==(const MountedFileSystem&, const MountedFileSystem&) = default;
};
// The file systems mounted exactly at that (canonical) path, lowest first; empty when none.
QList<MountedFileSystem> mountsAt(const QString& canonicalPath);
// Their types alone.
QStringList typesMountedAt(const QString& canonicalPath);
// How the table shows a FUSE volume mounted with these options: the source is the "fsname=" value and the
// type "fuse." followed by the "subtype=" value. Empty fields for options that do not name them.
MountedFileSystem identityOfMountOptions(const QStringList& options);
// True when the path answers ENOTCONN: a FUSE volume whose server has gone.
bool isDisconnected(const QString& path);

// Runs fusermount3 -u (lazy: -z) on the path and waits for it. An ordinary unmount of a volume that has
// open files fails with EBUSY; a lazy one detaches the volume at once and lets open files finish.
bool fusermountUnmount(const QString& path, bool lazy, FileSystemError* error = nullptr);

// Detaches a volume of the given identity mounted at the path, dead or alive (one left behind by a
// killed service), lazily, so a new mount can take its place. Anything else mounted there (another
// program's volume, or ours under someone else's) is left as it is: false with EBUSY and a log line.
// True when nothing is mounted there any more.
bool cleanStaleMount(const QString& canonicalPath, const MountedFileSystem& own, FileSystemError* error = nullptr);

} // namespace MountTable
