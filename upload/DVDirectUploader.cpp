// The direct driver's start: the checks of the source, the fast upload by digest and the request bodies.
#include "upload/DVDirectUploader.h"

#include "cache/DVAlertSink.h"
#include "cache/DVFileCacheManager.h"
#include "platform/Log.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "session/FileHash.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"
#include "upload/DVDirectUploadRequest.h"
#include "upload/DVDirectUploaderManager.h"
#include "upload/DVUploadWindows.h"

#include <QFile>
#include <QJsonDocument>
#include <sys/stat.h>

namespace {

// Where removable and network media are mounted: a source gone from there comes back with its disk.
bool onRemovableMedia(const QString& path)
{
    // The closing slash matters: "/mnt/disk/a.txt" matches, "/mntold/a.txt" does not.
    for (const char* root : {"/media/", "/run/media/", "/mnt/"}) {
        if (path.startsWith(QLatin1String(root)))
            return true;
    }
    return false;
}

} // namespace

// Keeps only the record's id; record() finds the object anew at each use. A null uploadFile leaves
// a default id.
DVDirectUploader::DVDirectUploader(const std::shared_ptr<DVDirectUpload>& uploadFile)
    : UploadPartsDriver(QStringLiteral("partMessageDic")), recordID_(uploadFile ? uploadFile->objectID() : DVObjectID())
{
}

std::shared_ptr<DVDirectUploader> DVDirectUploader::initWitDirecthUploadFile(const std::shared_ptr<DVDirectUpload>& uploadFile)
{
    return std::make_shared<DVDirectUploader>(uploadFile);
}

std::shared_ptr<DVDirectUpload> DVDirectUploader::record()
{
    const auto context = managedObjectContext();
    const auto upload = context ? context->objectWithIDAs<DVDirectUpload>(recordID_) : nullptr;
    // The refresh brings in a status written through another context, such as a pause from the
    // transfer window. stillWanted depends on it.
    if (upload)
        context->refreshObject(upload, true);
    return upload;
}

std::shared_ptr<DVManagedObject> DVDirectUploader::recordObject() { return record(); }

std::shared_ptr<DVDirectUploadRequest> DVDirectUploader::uploadRequest() const
{
    // The cast is unchecked and relies on makeClient building no other type of client.
    return std::static_pointer_cast<DVDirectUploadRequest>(partsClient());
}

std::shared_ptr<DVUploadProtocol> DVDirectUploader::makeClient(std::optional<QByteArray> body)
{
    const auto client = DVDirectUploadRequest::initWithBody(std::move(body), record());
    // The weak pointer keeps driver and client from owning each other. It is empty unless a
    // shared_ptr owns the driver, so create drivers through initWitDirecthUploadFile.
    client->setUploadDelegate(weak_from_this());
    return client;
}

QString DVDirectUploader::sourceName()
{
    const auto upload = record();
    return upload ? upload->backupPath() : QString();
}

bool DVDirectUploader::stillWanted()
{
    if (isCancelled())
        return false;
    const auto upload = record();
    // Status 0 covers a running record as well as a waiting one. A pause writes 1 and a delete
    // writes 3, so a value other than 0 stops the driver.
    if (!upload || upload->status() != 0) {
        Log::write(QStringLiteral("NOTE: the direct upload was paused or deleted; it stops here"));
        return false;
    }
    return true;
}

bool DVDirectUploader::releaseRunningMarker()
{
    DVDirectUploaderManager& queue = DVDirectUploaderManager::sharedInstance();
    const auto running = queue.uploadtask();
    // A driver started since for the same record (a resume right after a pause) owns the marker now.
    const auto current = queue.currentUploader();
    if (running && running->objectID() == recordID_ && (!current || current.get() == this))
        queue.setUploadtask(nullptr);
    // The constant false lets a caller clean up and report failure in one expression:
    // "runPartsPhase(client) || releaseRunningMarker()" is true on success and otherwise releases
    // the marker and gives false.
    return false;
}

bool DVDirectUploader::failForGood(const DVError& error)
{
    if (const auto upload = record()) {
        Log::write(QStringLiteral("ERROR: the direct upload of %1 cannot run: %2").arg(upload->backupPath(), error.description()));
        // Status 3, the failed row, the alert, the marker released and the next direct upload.
        DVDirectUploadRequest::initWithBody(std::nullopt, upload)->dealUploadFileWithError(error);
    }
    // Covers the case of a missing record, where the failure path above did not run, and supplies
    // the false result.
    return releaseRunningMarker();
}

bool DVDirectUploader::sourceGone(const std::shared_ptr<DVDirectUpload>& upload)
{
    const QString path = upload->backupPath();
    const DVError error = ErrorMessage::errorForUploadInvalidPathName(path);
    if (!onRemovableMedia(path))
        return failForGood(error);
    Log::write(QStringLiteral("NOTE: the source of a direct upload is gone with its disk; it waits: %1").arg(path));
    // The queue fetches only status 0, so the record rests at 1 until it is resumed. Status and
    // save come before the marker's release, so that a check made afterwards does not pick the
    // same record again.
    upload->setStatus(1);
    saveChanges();
    releaseRunningMarker();
    DVUploadWindows::current()->refreshTheUploadedView();
    DVAlertSink::current()->showDVAlertWithShowsSuppressionButton(true, QStringLiteral("DVUpload"), error);
    return false;
}

bool DVDirectUploader::startUploadWithDVDirectUpload(const std::shared_ptr<DVDirectUpload>&)
{
    // The argument is ignored: the record comes from recordID_, so its current state decides.
    const auto upload = record();
    if (!upload)
        return releaseRunningMarker();
    // An ended record counts as success: the marker is released and the constant false is negated
    // to true.
    if (upload->status() == 2)
        return !releaseRunningMarker();
    const QString path = upload->backupPath();
    struct stat st {};
    // stat follows links, so a chosen link is judged by its target. An empty path and a failing
    // stat both count as a source that is gone.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return sourceGone(upload);
    // A folder or a device is not a file to send; an unreadable file never becomes readable by waiting.
    if (!S_ISREG(st.st_mode) || !openSource(path))
        return failForGood(ErrorMessage::errorForUploadInvalidPathName(path));
    // commonBody reads the length back from the record, so the size must be stored before a
    // request body is built.
    upload->setSize(quint64(fileSize_));
    saveChanges();

    const auto client = makeClient(std::nullopt);
    const auto docType = DVNetworking::sharedNetworking().getDocType(upload->parentIdentifier());
    // A parent of this type skips the digest attempt and goes straight to parts. When no type
    // comes back, the folder is treated as an ordinary one.
    if (docType && docType->value(QStringLiteral("doctype")).toString() == QStringLiteral("archivedoc"))
        return runPartsPhase(client) || releaseRunningMarker();
    return fastUploadOrParts(client, false);
}

QJsonObject DVDirectUploader::commonBody(const std::shared_ptr<DVDirectUpload>& upload) const
{
    QJsonObject body{{QStringLiteral("length"), qint64(upload->size())},
                     {QStringLiteral("ondup"), upload->cover() ? 3 : 1},
                     {QStringLiteral("client_mtime"), source_.modificationMicroseconds()}};
    // Without an identifier the docid is the parent folder and a name goes along: for
    // "/home/u/a.txt" with an empty suggestName, "a.txt". With an identifier the docid is the
    // document itself and no name is sent.
    if (upload->identifier().isEmpty()) {
        body.insert(QStringLiteral("docid"), upload->parentIdentifier());
        const QString name = upload->suggestName();
        body.insert(QStringLiteral("name"), name.isEmpty() ? PathComponents::lastPathComponent(upload->backupPath()) : name);
    } else {
        body.insert(QStringLiteral("docid"), upload->identifier());
    }
    return body;
}

std::optional<QByteArray> DVDirectUploader::bodyDataOfDuploadRequest()
{
    const auto upload = record();
    if (!upload)
        return std::nullopt;
    // Both digests are taken over the source file, and if either is empty there is no body at all,
    // rather than one with a blank digest.
    const QString md5 = FileHash::md5HashOfFileAtPath(upload->backupPath());
    const QString crc32 = FileHash::crc32HashOfFileAtPath(upload->backupPath());
    if (md5.isEmpty() || crc32.isEmpty())
        return std::nullopt;
    QJsonObject body = commonBody(upload);
    body.insert(QStringLiteral("md5"), md5);
    body.insert(QStringLiteral("crc32"), crc32);
    return QJsonDocument(body).toJson(QJsonDocument::Indented);
}

QByteArray DVDirectUploader::bodyDataWithFileData()
{
    // Read afresh: a name or overwrite choice made meanwhile in the name-clash dialog applies.
    const auto upload = record();
    if (!upload)
        return {};
    // Set so that commonBody sends the length of the opened file; this method does not save it.
    upload->setSize(quint64(fileSize_));
    return QJsonDocument(commonBody(upload)).toJson(QJsonDocument::Indented);
}
