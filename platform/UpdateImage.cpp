/*
 * Unpacks a gzip-compressed tar into a fresh private staging folder and answers either the folder
 * of the new install or the reason for refusing it. attach() drives it: checkGzip() reads the
 * archive once for integrity, then an Unpacker reads it again, writing folders and files as they
 * come and holding links back until all entries are known. Failures travel upward as text, an
 * empty string meaning success, and a failed unpack takes its staging folder with it. A successful
 * one stays on disk until ejectDorvaneRelevantMountDisk() empties the staging root.
 * isDedicatedInstall() stands apart and only inspects an existing folder.
 */
#include "platform/UpdateImage.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace UpdateImage {

namespace {

// Inflates the whole file in gzip mode: zlib checks the trailer's CRC-32 and length. One member, nothing
// after it: a file cut short, changed or followed by other bytes is refused before any entry is read.
QString checkGzip(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the archive");
    // The zeroed structure matters: inflateInit2 reads the allocator fields, and null there
    // selects zlib's own allocator.
    z_stream stream{};
    // 15 is the largest window size (32 KiB) and adding 16 makes zlib accept a gzip wrapper only,
    // not a zlib one.
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return QStringLiteral("cannot start the decompressor");
    QByteArray input(64 * 1024, Qt::Uninitialized);
    QByteArray output(256 * 1024, Qt::Uninitialized);
    int result = Z_OK;
    QString error;
    while (result != Z_STREAM_END && error.isEmpty()) {
        const qint64 got = file.read(input.data(), input.size());
        // Reached when the file ends before the gzip trailer does, so an empty file is refused
        // here too; a read error gets the same answer.
        if (got <= 0) {
            error = QStringLiteral("the archive is cut short");
            break;
        }
        stream.next_in = reinterpret_cast<Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(got);
        while (stream.avail_in > 0 && result != Z_STREAM_END) {
            // The output buffer is rewound for every call and its bytes are never used; inflating
            // serves only to let zlib compute the checksum.
            stream.next_out = reinterpret_cast<Bytef*>(output.data());
            stream.avail_out = static_cast<uInt>(output.size());
            result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END) {
                error = QStringLiteral("the archive is damaged (%1)").arg(QString::fromUtf8(stream.msg ? stream.msg : "gzip"));
                break;
            }
        }
        // Surplus bytes can sit in the block just read (avail_in) or still in the file (atEnd), so
        // both are checked. A second gzip member counts as surplus.
        if (result == Z_STREAM_END && (stream.avail_in > 0 || !file.atEnd()))
            error = QStringLiteral("bytes follow the archive");
    }
    inflateEnd(&stream);
    return error;
}

// The entry's name as folder components; empty when it is absolute, climbs with "..", or names nothing.
QStringList components(const char* rawName)
{
    if (!rawName || !*rawName || rawName[0] == '/')
        return {};
    QStringList parts;
    // Skipping empty parts and "." gives one spelling per path: "./app//bin/" becomes app, bin. An
    // entry named just "./" ends up with no parts and is refused by takeEntry().
    for (const QString& part : QString::fromUtf8(rawName).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        // Refused even where it would cancel out, as in "app/x/../bin", so joined names can be
        // compared as plain text.
        if (part == QLatin1String(".."))
            return {};
        parts << part;
    }
    return parts;
}

// A link waiting for finish(): where holds the components of its place including its own name,
// target the text exactly as stored in the archive.
struct Link {
    QStringList where;
    QString target;
};

// The link's target read from the link's own folder stays in the top folder, passes through no other link
// of the tree and is not absolute.
bool linkStaysInside(const Link& link, const QSet<QString>& linkPaths)
{
    if (link.target.isEmpty() || link.target.startsWith(QLatin1Char('/')))
        return false;
    // Starts from the folder that holds the link. takeEntry() accepts only a folder at depth one,
    // so where has at least two parts and resolved begins with at least the top folder.
    QStringList resolved = link.where.mid(0, link.where.size() - 1);
    const QStringList steps = link.target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < steps.size(); ++i) {
        const QString& step = steps.at(i);
        if (step == QLatin1String("."))
            continue;
        if (step == QLatin1String("..")) {
            // For a link at app/bin/x, "../lib/y" goes from app/bin to app and on to app/lib/y,
            // which is accepted. "../../y" meets the second ".." with only app left and is
            // refused.
            if (resolved.size() <= 1)
                return false;
            resolved.removeLast();
            continue;
        }
        resolved << step;
        // Only steps with more to follow are looked up: a ".." after a link would be resolved from
        // the link's target, not from the path worked out here. The last step may be a link, since
        // that one has its own check.
        if (i + 1 < steps.size() && linkPaths.contains(resolved.join(QLatin1Char('/'))))
            return false;
    }
    return true;
}

bool makeFolders(const QString& path)
{
    // mkpath() also succeeds on a folder that exists, and isDir() follows links, so a link to a
    // folder has to be ruled out separately.
    return QDir().mkpath(path) && QFileInfo(path).isDir() && !QFileInfo(path).isSymLink();
}

// Serves one archive: the top folder, the recorded paths and the byte count build up over unpack()
// and are not reset.
class Unpacker {
public:
    explicit Unpacker(const QString& destination)
        : destination_(destination)
    {
    }

    QString unpack(const QString& archivePath)
    {
        archive* reader = archive_read_new();
        archive_read_support_filter_gzip(reader);
        archive_read_support_format_tar(reader);
        QString error;
        if (archive_read_open_filename(reader, QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
            error = QStringLiteral("not a gzip-compressed tar: %1").arg(QString::fromUtf8(archive_error_string(reader)));
        archive_entry* entry = nullptr;
        while (error.isEmpty()) {
            const int status = archive_read_next_header(reader, &entry);
            if (status == ARCHIVE_EOF)
                break;
            // Anything but a plain OK stops the unpacking, including libarchive's warnings about
            // entries it could still partly read.
            if (status != ARCHIVE_OK) {
                error = QStringLiteral("unreadable entry: %1").arg(QString::fromUtf8(archive_error_string(reader)));
                break;
            }
            error = takeEntry(reader, entry);
        }
        archive_read_free(reader);
        // finish() works only from what takeEntry() recorded, so the reader can be freed before
        // it.
        if (error.isEmpty())
            error = finish();
        return error;
    }

    QString top() const { return top_; }

private:
    QString takeEntry(archive* reader, archive_entry* entry)
    {
        const char* rawName = archive_entry_pathname(entry);
        const QStringList parts = components(rawName);
        const QString shown = QString::fromUtf8(rawName ? rawName : "");
        if (parts.isEmpty())
            return QStringLiteral("refused name \"%1\"").arg(shown);
        // The first entry fixes the top folder; each later entry must begin with the same
        // component.
        if (top_.isEmpty())
            top_ = parts.first();
        if (parts.first() != top_)
            return QStringLiteral("more than one top folder (\"%1\")").arg(shown);
        if (archive_entry_hardlink(entry))
            return QStringLiteral("hard link \"%1\"").arg(shown);
        const mode_t mode = archive_entry_mode(entry);
        if (mode & (S_ISUID | S_ISGID))
            return QStringLiteral("set-id bits on \"%1\"").arg(shown);
        const auto type = archive_entry_filetype(entry);
        if (parts.size() == 1 && type != AE_IFDIR)
            return QStringLiteral("the top entry \"%1\" is no folder").arg(shown);
        const QString joined = parts.join(QLatin1Char('/'));
        const QString path = destination_ + QLatin1Char('/') + joined;
        // Recorded for links as well as files and folders, and before anything is written, because
        // finish() compares every path with the links, including ones that come later.
        paths_ << joined;
        // The owner's bits are forced on so that later entries can be written into the folder: a
        // stored 0555 becomes 0755.
        if (type == AE_IFDIR)
            return makeFolders(path) && ::chmod(QFile::encodeName(path).constData(), (mode & 0777) | 0700) == 0
                       ? QString()
                       : QStringLiteral("cannot make the folder \"%1\"").arg(shown);
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            links_ << Link{parts, QString::fromUtf8(target ? target : "")};
            linkPaths_ << joined;
            return {};
        }
        if (type != AE_IFREG)
            return QStringLiteral("\"%1\" is no file, folder or link").arg(shown);
        return writeFile(reader, path, mode & 0777, shown);
    }

    QString writeFile(archive* reader, const QString& path, mode_t mode, const QString& shown)
    {
        // An archive may list a file without listing its folder first, so the parents are made on
        // demand.
        if (!makeFolders(QFileInfo(path).path()))
            return QStringLiteral("cannot make the folder of \"%1\"").arg(shown);
        // O_EXCL makes a second entry of the same name fail instead of overwriting the first. The
        // file stays 0600 until its content is complete.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return QStringLiteral("cannot write \"%1\": %2").arg(shown, QString::fromLocal8Bit(strerror(errno)));
        QString error;
        char buffer[64 * 1024];
        for (;;) {
            const la_ssize_t got = archive_read_data(reader, buffer, sizeof buffer);
            if (got == 0)
                break;
            if (got < 0) {
                error = QStringLiteral("unreadable data of \"%1\": %2").arg(shown, QString::fromUtf8(archive_error_string(reader)));
                break;
            }
            // Counts real unpacked bytes over all files of the archive, not the sizes its headers
            // state, and does so before writing, so the block that passes the limit never reaches
            // the disk.
            unpacked_ += got;
            if (unpacked_ > maximumUnpackedSize) {
                error = QStringLiteral("the update unpacks to more than 4 GiB");
                break;
            }
            for (la_ssize_t done = 0; done < got && error.isEmpty();) {
                // write() may take only part of the block; done moves on by what was taken, and
                // the loop offers the rest again.
                const ssize_t written = ::write(fd, buffer + done, static_cast<size_t>(got - done));
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    error = QStringLiteral("cannot write \"%1\": %2").arg(shown, QString::fromLocal8Bit(strerror(errno)));
                else
                    done += written;
            }
            if (!error.isEmpty())
                break;
        }
        // Set through the descriptor once the data is in, so a read-only mode such as 0444 does
        // not hinder the writing, and the umask does not alter it.
        if (error.isEmpty() && ::fchmod(fd, mode) != 0)
            error = QStringLiteral("cannot set the mode of \"%1\"").arg(shown);
        // Some file systems report a failed write only on close, so its result counts, but it does
        // not replace an earlier error.
        if (::close(fd) != 0 && error.isEmpty())
            error = QStringLiteral("cannot write \"%1\"").arg(shown);
        return error;
    }

    // Links are made last, once every entry is known: no entry is ever written through one, and one that
    // lies below a link, wherever it stands in the archive, is refused.
    QString finish()
    {
        if (top_.isEmpty())
            return QStringLiteral("the archive is empty");
        for (const QString& path : std::as_const(paths_)) {
            const QStringList parts = path.split(QLatin1Char('/'));
            // Tests each proper parent: for "app/lib/x" these are "app" and "app/lib". The path
            // itself is left out, or every link would refuse itself.
            for (int depth = 1; depth < parts.size(); ++depth) {
                if (linkPaths_.contains(parts.mid(0, depth).join(QLatin1Char('/'))))
                    return QStringLiteral("\"%1\" lies below a link").arg(path);
            }
        }
        for (const Link& link : std::as_const(links_)) {
            const QString joined = link.where.join(QLatin1Char('/'));
            if (!linkStaysInside(link, linkPaths_))
                return QStringLiteral("the link \"%1\" leads out of the update").arg(joined);
            const QString path = destination_ + QLatin1Char('/') + joined;
            // symlink() does not replace anything, so a link whose name was already used by a
            // file, folder or other link fails here.
            if (!makeFolders(QFileInfo(path).path())
                || ::symlink(QFile::encodeName(link.target).constData(), QFile::encodeName(path).constData()) != 0)
                return QStringLiteral("cannot make the link \"%1\"").arg(joined);
        }
        return {};
    }

    QString destination_;
    QString top_;
    QStringList paths_;
    QList<Link> links_;
    // The same slash-joined form as paths_, which linkStaysInside() relies on when it looks up a
    // resolved path.
    QSet<QString> linkPaths_;
    qint64 unpacked_ = 0;
};

} // namespace

QString stagingRoot()
{
    const QString cache = Paths::cacheHome();
    return cache.isEmpty() ? QString() : cache + QStringLiteral("/com.valcrest.dorvane/update");
}

void ejectDorvaneRelevantMountDisk()
{
    const QString root = stagingRoot();
    // Without this return QDir would take the empty path as the current folder, and the loop below
    // would delete its contents.
    if (root.isEmpty())
        return;
    // Takes in everything under the root, so an install that attach() answered must be out of use
    // or moved away by now. The System flag adds links whose target is gone.
    const QFileInfoList left = QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : left) {
        // isDir() follows links, so a link to a folder is removed as a file; only the link goes
        // and its target keeps its contents.
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                  : QFile::remove(entry.filePath());
        if (!removed)
            Log::write(QStringLiteral("WARRING:cannot remove the update staging entry %1").arg(entry.filePath()));
    }
}

bool isDedicatedInstall(const QString& folder)
{
    const auto only = [](const QString& path, const QStringList& allowed, bool allowLibraries = false) {
        // A folder that does not exist lists no names and passes, which makes share optional; bin
        // must be there because the program is looked for in it.
        const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString& name : names) {
            if (!allowed.contains(name) && !(allowLibraries && name.startsWith(QLatin1String("lib"))))
                return false;
        }
        return true;
    };
    const QFileInfo info(folder);
    const QFileInfo program(folder + QStringLiteral("/bin/Dorvane"));
    // True only when nothing foreign lies at these levels: bin, share and lib64 pass, while an
    // added etc makes it false, as in a folder shared with other software. Deeper levels are not
    // looked at.
    return info.isDir() && !info.isSymLink() && program.isFile() && program.isExecutable()
           && only(folder, {QStringLiteral("bin"), QStringLiteral("share")}, true)
           && only(folder + QStringLiteral("/bin"), {QStringLiteral("Dorvane"), QStringLiteral("Diskmere"), QStringLiteral("Replantor")})
           && only(folder + QStringLiteral("/share"), {QStringLiteral("dorvane"), QStringLiteral("applications"), QStringLiteral("icons")});
}

Attached attach(const QString& archivePath)
{
    Attached result;
    const QString root = stagingRoot();
    if (root.isEmpty() || !PrivateFiles::makeFolder(root)) {
        result.error = QStringLiteral("no staging folder");
        return result;
    }
    // Checked before the staging folder is made, so a damaged archive leaves nothing to clean up.
    result.error = checkGzip(archivePath);
    if (!result.error.isEmpty())
        return result;
    // mkdtemp() replaces the X's in this buffer in place, which is why it is a modifiable byte
    // array and the real name is read back from it afterwards.
    QByteArray pattern = QFile::encodeName(root + QStringLiteral("/Dorvane-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        result.error = QStringLiteral("cannot make a staging folder");
        return result;
    }
    const QString staging = QFile::decodeName(pattern);
    Unpacker unpacker(staging);
    result.error = unpacker.unpack(archivePath);
    if (result.error.isEmpty()) {
        const QString install = staging + QLatin1Char('/') + unpacker.top();
        // The execute bit tested here comes from the archive, as writeFile() applied it; a program
        // stored without it is refused.
        const QFileInfo program(install + QStringLiteral("/bin/Dorvane"));
        if (program.isFile() && program.isExecutable())
            result.newInstall = install;
        else
            result.error = QStringLiteral("the update holds no bin/Dorvane");
    }
    // Removes whatever was unpacked before the failure, since the Unpacker does not clean up after
    // itself. On success the folder stays, because newInstall points into it.
    if (!result.ok())
        QDir(staging).removeRecursively();
    return result;
}

} // namespace UpdateImage
