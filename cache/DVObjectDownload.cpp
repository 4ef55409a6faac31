/*
 * Checks the signed request, reserves cache room, streams the body into a hidden temporary file,
 * and judges the transfer before the destination is touched. The item lock is taken only once the
 * bytes are complete, so it is not held during the network transfer, and the caller's replace
 * check and the rename both run under it. Failures before the rename remove the temporary file; a
 * failed rename hands it to the keeping helpers instead. The returned outcome carries no error
 * only when the rename succeeded.
 */
#include "cache/DVObjectDownload.h"

#include "cache/AuthRequest.h"
#include "cache/CacheFiles.h"
#include "cache/DVCacheRoom.h"
#include "cache/DVItemLocks.h"
#include "platform/HttpTransport.h"
#include "platform/Log.h"
#include "session/ErrorMessage.h"
#include "session/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace DVObjectDownload {
namespace {

// Used for both the connect and the idle time-out, so it is not a limit on the whole transfer.
constexpr int transferTimeoutSeconds = 300;

bool writeAll(int descriptor, const char* data, size_t size)
{
    while (size > 0) {
        // A write may take fewer bytes than asked: of 100 bytes it may store 60, and the next
        // round sends the remaining 40 from the advanced pointer.
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            // A signal arrived before anything was written; the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// A free name in the folder for the file name: "name", "name (1)", ...
QString freePathIn(const QString& folder, const QString& name)
{
    const QFileInfo info(name);
    // Only the last suffix is split off, so "a.tar.gz" becomes "a.tar (1).gz". A name without a
    // suffix gets the number at its end.
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = folder + QLatin1Char('/') + name;
    for (int i = 1; QFileInfo::exists(candidate) && i < 1000; ++i)
        candidate = folder + QStringLiteral("/%1 (%2)%3").arg(base).arg(i).arg(suffix);
    return candidate;
}

// The download that could not be put in place goes where the user finds it.
QString keepDownload(const QString& temporary, const QString& name)
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QDir().mkpath(downloads)) {
        const QString target = freePathIn(downloads, name);
        // A rename cannot cross file systems, so a download folder on another volume gets a copy.
        // After a successful rename the removal below finds nothing to do; after a copy it deletes
        // the source.
        if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0
            || QFile::copy(temporary, target)) {
            QFile::remove(temporary);
            return target;
        }
    }
    return temporary;
}

} // namespace

Outcome downloadToPath(const QVariantMap& description, const QString& destination, qint64 lockKey,
                       const QString& keptName, const ReplaceCheck& mayReplace)
{
    Outcome outcome;
    HttpRequest request;
    QString why;
    // Only GET is passed as an accepted method. The reason for a refusal goes to the log, while
    // the caller gets the general download error.
    if (!AuthRequest::replayableRequest(description, {QByteArrayLiteral("GET")}, {}, &request, &why)) {
        Log::write(QStringLiteral("ERROR: the ready-signed request is not sent: %1").arg(why));
        outcome.error = ErrorMessage::errorForDownload();
        return outcome;
    }
    // The whole object takes about the room of the file it replaces (sized to the server's size when it
    // was opened): clean content makes that room first, within the cache's cap where it can.
    DVCacheRoom& room = DVCacheRoom::shared();
    // A negative size counts as 0, so the reservation is never negative.
    const qint64 expected = std::max<qint64>(CacheFiles::fileSize(destination), 0);
    // Declared at function level so that a reservation lasts through the transfer and the
    // replacement, until the function returns. Without room the download still goes ahead, just
    // unreserved.
    std::optional<DVCacheRoom::Reservation> reservation;
    if (room.makeRoomFor(destination, expected, DVCacheRoom::Use::Download))
        reservation.emplace(room, expected);
    const QString folder = QFileInfo(destination).absolutePath();
    // The temporary file shares the destination's folder, hence its file system, which lets the
    // final rename replace the old file in one step. mkostemp overwrites the X characters in this
    // buffer with the name it chose.
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.") + QFileInfo(destination).fileName() + QStringLiteral(".download-XXXXXX"));
    const int descriptor = destination.isEmpty() ? -1 : ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        Log::write(QStringLiteral("ERROR: no download file can be made beside %1: %2").arg(destination, QString::fromLocal8Bit(std::strerror(error))));
        outcome.error = DVError(NSPOSIXErrorDomain, error, ErrorMessage::errorForDownload().description());
        return outcome;
    }
    const QString temporaryPath = QFile::decodeName(temporary);
    auto discard = [&] { ::unlink(temporary.constData()); };
    ::fchmod(descriptor, CacheFiles::privateFileMode);

    qint64 received = 0;
    // Set by the sink so that a local write failure can be told apart from a transport failure
    // after the request ends.
    bool writeFailed = false;
    request.connectTimeoutSeconds = transferTimeoutSeconds;
    request.idleTimeoutSeconds = transferTimeoutSeconds;
    request.bodySink = [&](const char* data, size_t size) {
        if (!writeAll(descriptor, data, size)) {
            writeFailed = true;
            return false;
        }
        received += qint64(size);
        return true;
    };
    const HttpResponse response = HttpTransport::perform(request);
    // Closed before any result is judged, because some file systems report a failed write only at
    // close.
    const bool closed = ::close(descriptor) == 0;
    outcome.status = response.status;
    // Checked before the transport result: a sink that stopped the transfer should be reported as
    // a local write error, not as a network one.
    if (writeFailed || !closed) {
        discard();
        Log::write(QStringLiteral("ERROR: the download into %1 could not be written").arg(destination));
        outcome.error = DVError(NSPOSIXErrorDomain, EIO, ErrorMessage::errorForDownload().description());
        return outcome;
    }
    if (!response.ok()) {
        discard();
        Log::write(QStringLiteral("ERROR: the download failed: %1").arg(response.transportDescription));
        outcome.error = DVError(HttpTransportErrorDomain, response.transportError, response.transportDescription);
        return outcome;
    }
    const QByteArray announced = response.header("content-length").trimmed();
    // With 1000 bytes announced and 900 received the body counts as cut; without the header its
    // length cannot be checked and is accepted. A header that is not a number reads as 0 and
    // matches only an empty body.
    const bool complete = announced.isEmpty() || announced.toLongLong() == received;
    // 206 lies in the 2xx range but carries only part of the object, so it is turned away too.
    if (response.status < 200 || response.status > 299 || response.status == 206 || !complete) {
        discard();
        Log::write(QStringLiteral("ERROR: the object store answered status %1 with %2 bytes; nothing is stored")
                       .arg(response.status)
                       .arg(received));
        outcome.error = ErrorMessage::errorForDownload();
        return outcome;
    }
    // A lockKey of 0 or less takes no lock. Otherwise the guard lives until the function returns,
    // covering the check, the rename and the fallback that keeps the file.
    std::unique_ptr<DVItemLockGuard> guard = lockKey > 0 ? std::make_unique<DVItemLockGuard>(lockKey) : nullptr;
    // Must stay after the lock and directly before the rename; asked earlier, its answer could be
    // outdated by the time the file is replaced.
    if (mayReplace && !mayReplace()) {
        discard();
        Log::write(QStringLiteral("WARRING: %1 took content not yet uploaded during the download; it is kept and the download dropped")
                       .arg(destination));
        outcome.error = ErrorMessage::errorForDownload();
        return outcome;
    }
    if (::rename(temporary.constData(), QFile::encodeName(destination).constData()) != 0) {
        // Saved at once, since the file calls in keepDownload can overwrite errno before it is
        // logged and returned.
        const int error = errno;
        // Only a plain file name goes into the download folder.
        const QString name = QFileInfo(keptName).fileName();
        // A keptName of "a/b.txt" is kept as "b.txt"; an empty name or one starting with a dot
        // falls back to the destination's file name.
        outcome.keptAt = keepDownload(temporaryPath, name.isEmpty() || name.startsWith(QLatin1Char('.'))
                                                         ? QFileInfo(destination).fileName()
                                                         : name);
        Log::write(QStringLiteral("ERROR: the download could not be put at %1 (%2); it is kept at %3")
                       .arg(destination, QString::fromLocal8Bit(std::strerror(error)), outcome.keptAt));
        outcome.error = DVError(NSPOSIXErrorDomain, error,
                                Localization::text(LocalizationDefaultTable,
                                                   QStringLiteral("文件已下载，但无法放到目标位置。文件已保存在：%@"),
                                                   {outcome.keptAt}));
    }
    return outcome;
}

} // namespace DVObjectDownload
