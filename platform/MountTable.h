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
// The types of the file systems mounted exactly at that (canonical) path, lowest first; empty when none.
QStringList typesMountedAt(const QString& canonicalPath);
// True when the path answers ENOTCONN: a FUSE volume whose server has gone.
bool isDisconnected(const QString& path);

// Runs fusermount3 -u (lazy: -z) on the path and waits for it. An ordinary unmount of a volume that has
// open files fails with EBUSY; a lazy one detaches the volume at once and lets open files finish.
bool fusermountUnmount(const QString& path, bool lazy, FileSystemError* error = nullptr);

// Detaches whatever is mounted at the path, dead or alive (a volume left behind by a killed service),
// lazily, so a new mount can take its place. True when nothing is mounted there any more.
bool cleanStaleMount(const QString& canonicalPath, FileSystemError* error = nullptr);

} // namespace MountTable
