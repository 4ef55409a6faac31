// The volume driver's start: the entry checks, the blocks still missing, the fast upload by digest and
// the request bodies.
#include "upload/DVFileUploader.h"

#include "cache/DVAlertSink.h"
#include "cache/DVBlockCache.h"
#include "cache/DVFileCacheManager.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "session/DataValidation.h"
#include "session/ErrorMessage.h"
#include "session/FileHash.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"
#include "upload/DVUploadRequest.h"
#include "upload/UploadResumeState.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr qint64 kUploadRight = 0x400;
const QString kArchiveRoot = QStringLiteral("/ArchiveLibraries.localized");
// The upload record's column that keeps the parts sent so far (see UploadResumeState).
const QString kPartRecordKey = QStringLiteral("partsMessageDic");

class FileUploadEngine final : public DVUploadEngine {
public:
    std::shared_ptr<DVUploader> initWithUploadFile(const std::shared_ptr<DVFileUpload>& record) override
    {
        return DVFileUploader::initWithUploadFile(record);
    }
};

} // namespace

DVFileUploader::DVFileUploader(const std::shared_ptr<DVFileUpload>& uploadFile)
    : UploadPartsDriver(kPartRecordKey), recordID_(uploadFile ? uploadFile->objectID() : DVObjectID())
{
}

std::shared_ptr<DVFileUploader> DVFileUploader::initWithUploadFile(const std::shared_ptr<DVFileUpload>& uploadFile)
{
    return std::make_shared<DVFileUploader>(uploadFile);
}

void DVFileUploader::installAsEngine() { DVUploadEngine::install(std::make_shared<FileUploadEngine>()); }

std::shared_ptr<DVFileUpload> DVFileUploader::record()
{
    const auto context = managedObjectContext();
    return context ? context->objectWithIDAs<DVFileUpload>(recordID_) : nullptr;
}

std::shared_ptr<DVItem> DVFileUploader::item()
{
    const auto upload = record();
    return upload ? upload->dvItem() : nullptr;
}

std::shared_ptr<DVManagedObject> DVFileUploader::recordObject() { return record(); }

std::shared_ptr<DVUploadRequest> DVFileUploader::uploadRequest() const
{
    return std::static_pointer_cast<DVUploadRequest>(partsClient());
}

std::shared_ptr<DVUploadProtocol> DVFileUploader::makeClient(std::optional<QByteArray> body)
{
    const auto client = DVUploadRequest::initWithBody(std::move(body), record());
    client->setUploadDelegate(weak_from_this());
    return client;
}

QString DVFileUploader::sourceName()
{
    const auto file = item();
    return file ? file->displayPath() : QString();
}

bool DVFileUploader::stillWanted()
{
    if (isCancelled())
        return false;
    const auto upload = record();
    if (!upload || upload->status() != 0 || !upload->dvItem()) {
        Log::write(QStringLiteral("NOTE: the upload was paused, deleted or taken over; it stops here"));
        return false;
    }
    return true;
}

bool DVFileUploader::releaseRunningMarker()
{
    DVFileCacheManager::sharedInstance().removeFromUploadArray(recordID_);
    return false;
}

bool DVFileUploader::failForGood(const DVError& error)
{
    if (const auto upload = record()) {
        if (fileWentAway(upload))
            return endForGoneFile(upload);
        Log::write(QStringLiteral("ERROR: the upload of %1 cannot run: %2").arg(upload->backupPath(), error.description()));
        DVUploadRequest::initWithBody(std::nullopt, upload)->dealUploadFileWithError(error);
    }
    return releaseRunningMarker();
}

bool DVFileUploader::fileWentAway(const std::shared_ptr<DVFileUpload>& upload)
{
    const auto file = upload->dvItem();
    if (!file)
        return true;
    // The store decides, not the cache file: a file made again at the same path gets the same cache
    // file name, so its cache file can be there while the item this upload was for has gone.
    const auto context = managedObjectContext();
    const auto fresh = context ? context->objectWithIDAs<DVItem>(file->objectID()) : nullptr;
    return !fresh || fresh->backupPath() != upload->backupPath() || !record();
}

bool DVFileUploader::endForGoneFile(const std::shared_ptr<DVFileUpload>& upload)
{
    // Removed (or put over another file) before its upload ran: nothing the user asked for failed, so
    // there is no row and no alert; the record only goes.
    Log::write(QStringLiteral("NOTE: %1 went before its upload; the upload is dropped").arg(upload->backupPath()));
    if (const auto context = managedObjectContext()) {
        context->deleteObject(upload);
        saveChanges();
    }
    return releaseRunningMarker();
}

bool DVFileUploader::startUploadWithDVFileUpload(const std::shared_ptr<DVFileUpload>&)
{
    const auto context = managedObjectContext();
    const auto upload = record();
    if (!context || !upload)
        return releaseRunningMarker();
    if (upload->status() == 2)
        return !releaseRunningMarker();
    const auto file = upload->dvItem();
    if (!file)
        return failForGood(ErrorMessage::errorForUploadInvalidPathName(upload->backupPath()));

    const auto parent = file->parent();
    const bool missingRight = upload->attrbute() != 0 && !(upload->attrbute() & kUploadRight);
    const bool intermediateFolder = parent && parent->flag() == DVItemFlagSyncEntryVirtual && file->identifier().isEmpty();
    if (missingRight || intermediateFolder) {
        const DVError refusal = ErrorMessage::errorForBadPermissionsName(PathComponents::lastPathComponent(file->displayPath()));
        Dispatch::mainAsync([refusal] {
            DVAlertSink::current()->showDVAlertWithShowsSuppressionButton(false, QStringLiteral("DVUpload"), refusal);
        });
        context->deleteObject(upload);
        saveChanges();
        if (DVItemManager* manager = context->itemManager(); manager && parent)
            manager->settleFolderStatesFrom(parent);
        return releaseRunningMarker();
    }
    if (file->flag() != DVItemFlagSyncFile && file->flag() != DVItemFlagSyncEntry)
        return failForGood(ErrorMessage::errorForUploadInvalidPathName(file->displayPath()));

    // Without its cache file there is nothing to send: an empty revision must not replace the document.
    if (!source_.open(upload->backupPath()))
        return failForGood(ErrorMessage::errorForUploadInvalidPathName(file->displayPath()));
    // A file edited without being read whole still lacks server blocks: they come first, or the upload
    // would send holes. A fetch that fails leaves the record waiting for the next check, unless the
    // server has moved on to a newer revision: the edit's missing blocks can never be had then.
    std::optional<DVError> fetchError;
    if (!DVBlockCache::fetchForUpload(file, &fetchError)) {
        if (DVBlockCache::isNewerRevision(fetchError)) {
            Log::write(QStringLiteral("ERROR: the server holds a newer revision of %1 than its edit was made on")
                           .arg(file->displayPath()));
            return failForGood(*fetchError);
        }
        Log::write(QStringLiteral("WARRING: the missing blocks of %1 could not be fetched; the upload waits")
                       .arg(file->displayPath()));
        return releaseRunningMarker();
    }
    if (!openSource(upload->backupPath()))
        return failForGood(ErrorMessage::errorForUploadInvalidPathName(file->displayPath()));

    // A resumed upload of a new file holds the id "osinitmultiupload" gave; its origin says it is new.
    makesNewDocument_ = UploadResumeState::originOf(upload->valueForKey(kPartRecordKey).toString())
                            .value_or(UploadOrigin{upload->identifier(), QString()})
                            .identifier.isEmpty();
    itemID_ = file->objectID();
    file->setTimeStamp(true);
    file->setSyncState(2);
    upload->setNeedUpload(false);
    upload->setSize(fileSize_);
    // Saved at once: a save of the file during the upload sets needUpload again in the store, and the
    // end must see that rather than a change of its own still pending.
    saveChanges();

    const auto client = makeClient(std::nullopt);
    if (file->displayPath().startsWith(kArchiveRoot))
        return runPartsPhase(client) || releaseRunningMarker();
    return fastUploadOrParts(client, true);
}

namespace {

// The members both bodies share; the record's folder id and name are defaulted from the item first.
QJsonObject commonBody(const std::shared_ptr<DVFileUpload>& upload, const std::shared_ptr<DVItem>& file, qint64 length,
                       double clientMtime)
{
    QJsonObject body{{QStringLiteral("length"), length}, {QStringLiteral("ondup"), 3},
                     {QStringLiteral("client_mtime"), clientMtime}};
    if (upload->parentDocID().isNull()) {
        const auto parent = file ? file->parent() : nullptr;
        upload->setParentDocID(parent && !parent->identifier().isNull() ? parent->identifier() : QStringLiteral(""));
    }
    if (upload->docName().isNull())
        upload->setDocName(file && !file->name().isNull() ? file->name() : QStringLiteral(""));
    if (upload->identifier().isEmpty()) {
        body.insert(QStringLiteral("docid"), upload->parentDocID());
        body.insert(QStringLiteral("name"), upload->docName());
    } else {
        body.insert(QStringLiteral("docid"), upload->identifier());
    }
    if (file)
        file->setClientTime(qint64(clientMtime));
    return body;
}

} // namespace

std::optional<QByteArray> DVFileUploader::bodyDataOfDuploadRequest()
{
    const auto upload = record();
    if (!upload)
        return std::nullopt;
    const QString md5 = FileHash::md5HashOfFileAtPath(upload->backupPath());
    const QString crc32 = FileHash::crc32HashOfFileAtPath(upload->backupPath());
    if (md5.isEmpty() || crc32.isEmpty())
        return std::nullopt;
    noteSentDigest(md5);
    QJsonObject body = commonBody(upload, upload->dvItem(), upload->size(), source_.modificationMicroseconds());
    body.insert(QStringLiteral("md5"), md5);
    body.insert(QStringLiteral("crc32"), crc32);
    return QJsonDocument(body).toJson(QJsonDocument::Indented);
}

QByteArray DVFileUploader::bodyDataWithFileData()
{
    const auto upload = record();
    if (!upload)
        return {};
    upload->setSize(fileSize_);
    return QJsonDocument(commonBody(upload, upload->dvItem(), fileSize_, source_.modificationMicroseconds()))
        .toJson(QJsonDocument::Indented);
}
