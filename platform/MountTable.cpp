/*
 * Reads the kernel's mount table, picks out the file systems at one path and takes FUSE volumes
 * off by running fusermount3. Nothing is cached: each question reads the table again, so an answer
 * holds for that moment alone. cleanStaleMount ties the parts together: it lists the mounts at the
 * path, checks the top one against the volume's own identity, detaches it and lists again until
 * none is left. Paths and identities are compared as exact strings, so callers pass the forms that
 * canonicalMountPath and identityOfMountOptions give.
 */
#include "platform/MountTable.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <sys/stat.h>

namespace MountTable {
namespace {

constexpr int kHelperTimeoutMs = 10000;
// More than one volume may be stacked on the path; each lazy unmount takes the top one off.
constexpr int kMostStackedMounts = 8;

// /proc/self/mounts writes space, tab, newline and backslash as octal escapes (\040 ...).
QString unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A first digit of 0 to 3 keeps the value within one byte (\377 is 255). For "\040" the
        // three digits read as octal give 32, a space, and i skips them. A backslash without three
        // octal digits after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

} // namespace

QString fusermountProgram()
{
    for (const char* candidate : {"/usr/bin/fusermount3", "/bin/fusermount3"}) {
        const QString path = QString::fromLatin1(candidate);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}

QString canonicalMountPath(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    if (clean == QStringLiteral("/"))
        return clean;
    const QFileInfo info(clean);
    // With /home/a a link to /data/a, "/home/a/Dorvane/" becomes "/data/a/Dorvane". A parent that
    // does not exist has no canonical path, and the cleaned path is returned unresolved.
    const QString parent = QFileInfo(info.path()).canonicalFilePath();
    if (parent.isEmpty())
        return clean;
    return QDir(parent).filePath(info.fileName());
}

QList<MountedFileSystem> mountsAt(const QString& canonicalPath)
{
    QList<MountedFileSystem> mounts;
    QFile table(QStringLiteral("/proc/self/mounts"));
    if (!table.open(QIODevice::ReadOnly))
        return mounts;
    // One line per mount: source, mount point, type, options, two numbers.
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The text after the last line break is an empty line with a single field, and is dropped
        // here.
        if (fields.size() < 3)
            continue;
        if (unescapeMountField(fields[1]) == canonicalPath)
            mounts.append({unescapeMountField(fields[0]), unescapeMountField(fields[2])});
    }
    return mounts;
}

QStringList typesMountedAt(const QString& canonicalPath)
{
    QStringList types;
    for (const MountedFileSystem& mount : mountsAt(canonicalPath))
        types.append(mount.type);
    return types;
}

MountedFileSystem identityOfMountOptions(const QStringList& options)
{
    MountedFileSystem identity;
    for (const QString& option : options) {
        const QString name = option.section(QLatin1Char('='), 0, 0).trimmed();
        // Everything after the first "=" is the value, so "fsname=a=b" gives "a=b"; an option
        // without "=" gives an empty one.
        const QString value = option.section(QLatin1Char('='), 1);
        if (name == QLatin1String("fsname"))
            identity.source = value;
        else if (name == QLatin1String("subtype"))
            identity.type = QStringLiteral("fuse.") + value;
    }
    return identity;
}

bool isDisconnected(const QString& path)
{
    struct stat st {};
    // errno is meaningful only after a failed call, so the result of stat is tested first.
    return ::stat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOTCONN;
}

bool fusermountUnmount(const QString& path, bool lazy, FileSystemError* error)
{
    const QString program = fusermountProgram();
    if (program.isEmpty())
        return FileSystemError::fail(error, ENOENT, QStringLiteral("fusermount3 is not installed (package fuse3)"));
    QStringList arguments{QStringLiteral("-u")};
    if (lazy)
        arguments << QStringLiteral("-z");
    // Ends the options, so that a path beginning with a dash is still taken as a path.
    arguments << QStringLiteral("--") << path;

    QProcess helper;
    // The helper's error text must arrive in the output read below, which decides the error code.
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.setStandardInputFile(QProcess::nullDevice());
    helper.start(program, arguments);
    if (!helper.waitForStarted(kHelperTimeoutMs))
        return FileSystemError::fail(error, EIO, QStringLiteral("could not start %1: %2").arg(program, helper.errorString()));
    // Start and finish have separate limits of 10 seconds. After a timeout the helper is killed
    // and given one more second to end, before the QProcess is destroyed.
    if (!helper.waitForFinished(kHelperTimeoutMs)) {
        helper.kill();
        helper.waitForFinished(1000);
        return FileSystemError::fail(error, ETIMEDOUT, QStringLiteral("%1 did not finish").arg(program));
    }
    if (helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0)
        return true;
    const QString output = QString::fromLocal8Bit(helper.readAll()).trimmed();
    // The busy case is recognised by the helper's message, since any exit code other than 0 is
    // treated alike.
    const int code = output.contains(QStringLiteral("Device or resource busy")) ? EBUSY : EIO;
    return FileSystemError::fail(error, code, output.isEmpty() ? QStringLiteral("%1 failed").arg(program) : output);
}

bool cleanStaleMount(const QString& canonicalPath, const MountedFileSystem& own, FileSystemError* error)
{
    for (int round = 0; round < kMostStackedMounts; ++round) {
        const QList<MountedFileSystem> mounts = mountsAt(canonicalPath);
        if (mounts.isEmpty())
            return true;
        // Only the top one can be taken off; it must be this volume, known by its source and type.
        const MountedFileSystem& top = mounts.last();
        // An identity with an empty source or type matches nothing, so a volume that cannot be
        // told apart from others is never detached.
        if (own.source.isEmpty() || own.type.isEmpty() || !(top == own)) {
            Log::write(QStringLiteral("ERROR:%1 is mounted at %2 (type %3), not this volume; it is left as it is and "
                                      "the volume is not mounted")
                           .arg(top.source, canonicalPath, top.type));
            return FileSystemError::fail(error, EBUSY, QStringLiteral("another file system (%1, %2) is mounted at %3")
                                          .arg(top.source, top.type, canonicalPath));
        }
        Log::write(QStringLiteral("NOTE:a volume is left mounted at %1 (%2); detaching it")
                       .arg(canonicalPath, isDisconnected(canonicalPath) ? QStringLiteral("disconnected") : top.type));
        // Kept apart from the caller's error, which stays untouched when the failure turns out not
        // to matter.
        FileSystemError helperError;
        if (!fusermountUnmount(canonicalPath, true, &helperError)) {
            // Someone else (the dead service's own unmount helper) may have taken it off meanwhile.
            if (mountsAt(canonicalPath).size() < mounts.size())
                continue;
            if (error)
                *error = helperError;
            Log::write(QStringLiteral("ERROR:could not detach the volume at %1: %2")
                           .arg(canonicalPath, helperError.description));
            return false;
        }
    }
    return FileSystemError::fail(error, EBUSY, QStringLiteral("volumes stay mounted at %1").arg(canonicalPath));
}

} // namespace MountTable
