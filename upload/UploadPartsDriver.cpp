/*
 * Sends one file to the server, either by digest alone or in parts, and keeps enough in the record
 * to go on after a stop. fastUploadOrParts tries the digest and falls back to runPartsPhase, which
 * begins or resumes a multi-part upload and sends one part. When that part has arrived,
 * recordPartAndGoOn stores it and sends the next, until the index passes the part count and
 * completeParts joins them and announces the document. openSource has to run first, since sizes
 * and reads come from the opened source. requestMutex_ guards the client and the committing flag,
 * which cancelUpload uses from other threads.
 */
#include "upload/UploadPartsDriver.h"

#include "cache/DVFileCacheManager.h"
#include "platform/Log.h"
#include "session/DVGlobeInformation.h"
#include "session/DataValidation.h"
#include "session/ErrorMessage.h"
#include "store/DVItemManager.h"
#include "store/FileSystem/DVFileUpload.h"
#include "store/FileSystem/DVItem.h"
#include "upload/CompletionReply.h"
#include "upload/DVUploadProtocol.h"
#include "upload/UploadPartPlan.h"

namespace {
// In bytes, 200 * 1024.
constexpr qint64 kSliceLength = 204800;
const QString kUploadid = QStringLiteral("uploadid");
const QString kUploadPartIndex = QStringLiteral("uploadPartIndex");
const QString kIdentifier = QStringLiteral("identifier");
const QString kRev = QStringLiteral("rev");
} // namespace

UploadPartsDriver::UploadPartsDriver(QString partRecordKey) : partRecordKey_(std::move(partRecordKey)) {}

UploadPartsDriver::~UploadPartsDriver()
{
    // The hashing task writes to sentHash_ through this, so it has to end before the members are
    // destroyed.
    awaitSentHash();
}

void UploadPartsDriver::awaitSentHash()
{
    // get() leaves the future invalid, so a second wait returns at once; calling it on an invalid
    // future would be undefined.
    if (pendingHash_.valid())
        pendingHash_.get();
}

void UploadPartsDriver::cancelUpload()
{
    std::shared_ptr<DVUploadProtocol> client;
    {
        // The flag is set and committing_ is read under one lock, so a call that already entered
        // committing() is spared. The client is copied out and cancelled after the lock is
        // released, so cancelCalls does not run with requestMutex_ held.
        std::lock_guard guard(requestMutex_);
        cancelled_ = true;
        if (!committing_)
            client = uploadRequest_;
    }
    if (client)
        client->cancelCalls();
}

template <typename Call> auto UploadPartsDriver::committing(Call call)
{
    {
        std::lock_guard guard(requestMutex_);
        committing_ = true;
    }
    // The call runs without the lock: a cancel can then take the mutex, see committing_ and leave
    // the request alone instead of blocking until the server answers.
    auto reply = call();
    std::lock_guard guard(requestMutex_);
    committing_ = false;
    return reply;
}

bool UploadPartsDriver::stopUnwanted()
{
    // The marker goes first, so that the check queued next can find it free.
    releaseRunningMarker();
    askForNextUpload();
    return false;
}

void UploadPartsDriver::tookInitReply(const std::shared_ptr<DVManagedObject>&, const QVariantMap&) {}
void UploadPartsDriver::partArrived(const std::shared_ptr<DVManagedObject>&) {}
void UploadPartsDriver::partWasTorn() {}
void UploadPartsDriver::tookBackInitReply(const QString&) {}
void UploadPartsDriver::madeDocument(const QString&) {}
void UploadPartsDriver::madeDocumentForNothing() {}

void UploadPartsDriver::noteUploadEnding()
{
    DVItemManager* manager = DVFileCacheManager::sharedInstance().itemManager();
    if (!manager)
        return;
    const auto upload = std::dynamic_pointer_cast<DVFileUpload>(recordObject());
    const std::shared_ptr<DVItem> item = upload ? upload->dvItem() : nullptr;
    // Key 0 is passed when the record is gone, is not a DVFileUpload or has no item.
    manager->noteUploadEnding(item ? item->objectID().key() : 0);
}

std::shared_ptr<DVManagedObjectContext> UploadPartsDriver::managedObjectContext() const
{
    DVItemManager* manager = DVFileCacheManager::sharedInstance().itemManager();
    return manager ? manager->submanagedObjectContext() : nullptr;
}

std::shared_ptr<DVUploadProtocol> UploadPartsDriver::partsClient() const
{
    std::lock_guard guard(requestMutex_);
    return uploadRequest_;
}

void UploadPartsDriver::saveChanges()
{
    const auto context = managedObjectContext();
    DVError error;
    // A failed save is logged and does not stop the manager's own save below.
    if (context && context->hasChanges() && !context->save(&error))
        Log::write(QStringLiteral("上传完成，保存出错：%1").arg(error.description()));
    if (DVItemManager* manager = DVFileCacheManager::sharedInstance().itemManager())
        manager->saveChanges();
}

bool UploadPartsDriver::openSource(const QString& path)
{
    if (!source_.open(path))
        return false;
    // The fingerprint is taken from the open descriptor, not the path, so it describes the file
    // that is read even if the path is renamed over meanwhile. The part size is 0 until
    // runPartsPhase knows it.
    const std::optional<UploadFingerprint> now = UploadResumeState::fingerprintOfFile(source_.fd(), 0);
    if (!now)
        return false;
    fileSize_ = now->size;
    fingerprint_ = *now;
    openedPath_ = path;
    meter_.start();
    return true;
}

bool UploadPartsDriver::sourceChangedSinceOpened() const
{
    // The checks go from cheap to costly: size, then modification time, then the bytes. The whole
    // file is read into memory just for the case where the size is equal and the time differs.
    const std::optional<UploadFingerprint> now = UploadResumeState::fingerprintOfFile(source_.fd(), 0);
    if (!now || now->size != fingerprint_.size)
        return true;
    if (now->modifiedMicroseconds == fingerprint_.modifiedMicroseconds)
        return false;
    // With no digest of the sent bytes, as after a resume that skipped parts, there is nothing to
    // compare with, so a changed time counts as a change.
    if (sentMd5_.isEmpty())
        return true;
    const std::optional<QByteArray> bytes = source_.readAt(0, now->size);
    // toHex gives lower case and noteSentDigest stores lower case, so the texts can be compared
    // directly.
    return !bytes || QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Md5).toHex()) != sentMd5_;
}

bool UploadPartsDriver::fastUploadOrParts(const std::shared_ptr<DVUploadProtocol>& client, bool logSteps)
{
    // A file shorter than the slice is taken whole: 1000 bytes give a slice of 1000, 500000 bytes
    // give one of 204800.
    const std::optional<QByteArray> slice = source_.readAt(0, std::min<qint64>(fileSize_, kSliceLength));
    if (!slice)
        return failForGood(ErrorMessage::errorForUploadInvalidPathName(sourceName()));
    const QString sliceMd5 = DataValidation::md5(*slice);
    if (logSteps)
        Log::write(QStringLiteral("预秒传 total length is %1, slice length is %2, slicemd5 is %3")
                       .arg(fileSize_.load()).arg(slice->size()).arg(sliceMd5));
    const auto match = client->requestPreduploadFileWithLength(quint64(fileSize_), sliceMd5);
    if (!match || match->isEmpty())
        return releaseRunningMarker();
    // The marker is released here when the parts phase answers false. Where that came from
    // stopUnwanted, it was released there already and is released a second time.
    if (!match->value(QStringLiteral("match")).toBool())
        return runPartsPhase(client) || releaseRunningMarker();

    if (logSteps)
        Log::write(QStringLiteral("进行秒传"));
    // A multi-part upload begun for a new document is given up: the digest makes the document, under
    // the folder and the name, as the document id of that upload names nothing yet.
    if (const auto record = recordObject()) {
        const auto origin = UploadResumeState::originOf(record->valueForKey(partRecordKey_).toString());
        if (origin && record->valueForKey(kIdentifier).toString() != origin->identifier) {
            // forgetSentParts restores the record from origin_, which runPartsPhase has not filled
            // yet on this path.
            origin_ = *origin;
            forgetSentParts(record);
        }
    }
    // Asked for after the record went back to its origin, so a body built from the record does not
    // carry the abandoned identifier.
    const std::optional<QByteArray> body = bodyDataOfDuploadRequest();
    if (!body)
        return failForGood(ErrorMessage::errorForUploadInvalidPathName(sourceName()));
    // The file may have gone meanwhile (a save renamed it over a document): no document is made for it.
    if (!stillWanted())
        return releaseRunningMarker();
    noteUploadEnding();
    const auto reply = committing([&] { return client->requestDuploadWithBodyData(*body); });
    if (!reply || reply->isEmpty())
        return releaseRunningMarker();
    // A refused digest is no failure of the upload: the file is sent in parts instead.
    if (!reply->value(QStringLiteral("success")).toBool())
        return runPartsPhase(client) || releaseRunningMarker();
    madeDocument(reply->value(QStringLiteral("docid")).toString());
    // The server made the document: while the record is there its end is recorded, also when a pause or
    // a cancel came meanwhile, or the volume would not know the document it has.
    if (!recordObject()) {
        madeDocumentForNothing();
        return stopUnwanted();
    }
    endOfUpload(true, *reply);
    return true;
}

// Puts the record back to the state before its multi-part upload began. It needs origin_ to be set
// and leaves the saving to the caller. With an origin without identifier and a record holding
// "A1", the identifier and revision become null and the hook gets "A1".
void UploadPartsDriver::forgetSentParts(const std::shared_ptr<DVManagedObject>& record)
{
    record->setValueForKey(kUploadid, QString());
    record->setValueForKey(kUploadPartIndex, QVariant());
    const QString abandoned = record->valueForKey(kIdentifier).toString();
    // The upload was for a document that existed before, so there is no new identifier to take
    // back.
    if (abandoned == origin_.identifier)
        return;
    // A new document had no identifier and no revision: none is stored, rather than an empty text.
    const auto orNone = [](const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); };
    record->setValueForKey(kIdentifier, orNone(origin_.identifier));
    record->setValueForKey(kRev, orNone(origin_.rev));
    tookBackInitReply(abandoned);
}

// True means that the phase took the upload on, not that a part arrived: sendPart returns nothing
// and releases the marker itself when it fails. False leaves the release to the caller.
bool UploadPartsDriver::runPartsPhase(const std::shared_ptr<DVUploadProtocol>& request)
{
    if (!stillWanted())
        return stopUnwanted();
    const auto option = request->sendPartminsizeRequest();
    if (!option || option->isEmpty())
        return false;
    const quint64 size = quint64(fileSize_.load());
    partSize_ = UploadPartPlan::partSizeFromOption(*option, size);
    // Set before the comparison below, because the stored fingerprint carries the size its parts
    // were cut by, while openSource left 0 here.
    fingerprint_.partSize = partSize_;
    totalUploadTimes_ = UploadPartPlan::partCount(size, partSize_);
    const auto record = recordObject();
    if (!record)
        return false;

    // Parts already sent are reused only while the file is the one they were cut from.
    const QString partText = record->valueForKey(partRecordKey_).toString();
    // Text without a stored origin falls back to what the record holds now.
    origin_ = UploadResumeState::originOf(partText).value_or(
        UploadOrigin{record->valueForKey(kIdentifier).toString(), record->valueForKey(kRev).toString()});
    // Text without a fingerprint yields no value, which differs from any fingerprint, so such an
    // upload is begun anew too.
    if (!record->valueForKey(kUploadid).toString().isEmpty() && UploadResumeState::fingerprintOf(partText) != fingerprint_) {
        Log::write(QStringLiteral("NOTE: the file changed since its upload began; it is sent anew"));
        forgetSentParts(record);
    }
    // Read again, since forgetSentParts may just have emptied it: a first upload and one given up
    // take the same path from here.
    if (record->valueForKey(kUploadid).toString().isEmpty()) {
        if (!stillWanted())
            return false;
        // Taken before beginNewUpload overwrites both values with the server's reply; afterwards
        // the origin could not be told from the record.
        origin_ = UploadOrigin{record->valueForKey(kIdentifier).toString(), record->valueForKey(kRev).toString()};
        indexUploadTimes_ = 1;
        record->setValueForKey(QStringLiteral("totalPartIndex"), qint64(totalUploadTimes_));
        partsMessageDic_.clear();
        if (!beginNewUpload())
            return false;
        // Saved before the first part goes out, so a stop during that part still finds the upload
        // id, the origin and the fingerprint.
        storeResumeState();
        saveChanges();
        if (!stillWanted())
            return stopUnwanted();
        sendPart(indexUploadTimes_);
        return true;
    }

    {
        std::lock_guard guard(requestMutex_);
        uploadRequest_ = makeClient(std::nullopt);
    }
    partsMessageDic_ = UploadResumeState::partsOf(partText);
    // When the stored parts are complete this gives the part count plus 1, and sendPartOrComplete
    // goes straight to the completion.
    indexUploadTimes_ = resumePart(record->valueForKey(kUploadPartIndex).toLongLong());
    if (!stillWanted())
        return stopUnwanted();
    Log::write(QStringLiteral("NOTE: the upload resumes at part %1 of %2").arg(indexUploadTimes_.load()).arg(totalUploadTimes_));
    sendPartOrComplete();
    return true;
}

quint64 UploadPartsDriver::resumePart(qint64 storedIndex) const
{
    // A stored index below 0 (a pause before the first part) counts as 0.
    const quint64 next = quint64(std::max<qint64>(storedIndex, 0)) + 1;
    // With 5 stored and parts 1, 2, 4 and 5 in the record the answer is 3, and the parts after it
    // are sent again. With all five present it is 6.
    for (quint64 part = 1; part < next; ++part) {
        if (!partsMessageDic_.contains(QString::number(part)))
            return part;
    }
    return next;
}

std::optional<QVariantMap> UploadPartsDriver::beginNewUpload()
{
    const QByteArray body = bodyDataWithFileData();
    const auto record = recordObject();
    if (!record)
        return std::nullopt;
    const auto client = makeClient(body);
    {
        std::lock_guard guard(requestMutex_);
        // Published before the request starts, so that cancelUpload can reach the call in flight.
        uploadRequest_ = client;
    }
    const auto reply = client->sendInitmultiuploadRequest();
    if (!reply || reply->isEmpty())
        return std::nullopt;
    // The record is touched only once a usable reply is there; after a failed request it still has
    // no upload id, and the next run begins afresh.
    record->setValueForKey(QStringLiteral("identifier"), reply->value(QStringLiteral("docid")).toString());
    record->setValueForKey(QStringLiteral("rev"), reply->value(QStringLiteral("rev")).toString());
    record->setValueForKey(kUploadid, reply->value(kUploadid).toString());
    tookInitReply(record, *reply);
    // 0 means that no part has arrived, which resumePart turns into part 1.
    record->setValueForKey(kUploadPartIndex, qint64(0));
    return reply;
}

void UploadPartsDriver::storeResumeState()
{
    if (const auto record = recordObject()) {
        const QString earlier = record->valueForKey(partRecordKey_).toString();
        // The text is built anew from memory, so a refusal noted earlier has to be carried over
        // from the old text or the limit of one new beginning would be lost.
        record->setValueForKey(partRecordKey_, UploadResumeState::withNotesOf(
                                                   UploadResumeState::partRecordText(partsMessageDic_, fingerprint_, origin_), earlier));
    }
}

void UploadPartsDriver::completionRefused(const std::shared_ptr<DVManagedObject>& record, long status)
{
    // Sent again, the same parts are refused again: the upload begins anew, once. A second refusal is
    // no passing fault, and the record fails with its row and alert.
    const QString partText = record->valueForKey(partRecordKey_).toString();
    if (UploadResumeState::completionRefused(partText)) {
        Log::write(QStringLiteral("ERROR: object storage refused the completion of %1 again (%2)").arg(sourceName()).arg(status));
        failForGood(ErrorMessage::errorForErrorList(DVError(DVServerErrorDomain, 500000,
                                                            QStringLiteral("object storage refused the upload (%1)").arg(status))));
        return;
    }
    Log::write(QStringLiteral("NOTE: object storage refused the completion of %1 (%2); the upload begins anew")
                   .arg(sourceName())
                   .arg(status));
    forgetSentParts(record);
    // The parts and the fingerprint are dropped, while the origin and the refusal mark stay. The
    // next run finds no upload id, begins anew and keeps the mark through storeResumeState, so
    // another refusal ends in the branch above.
    record->setValueForKey(partRecordKey_, UploadResumeState::withCompletionRefused(UploadResumeState::partRecordText({}, {}, origin_)));
    saveChanges();
    // Released after the save, so a run that takes the marker next reads the state with the mark.
    releaseRunningMarker();
    partWasTorn();
}

void UploadPartsDriver::sendPartOrComplete()
{
    // Parts count from 1: with 3 parts, index 3 is still sent and index 4 completes.
    if (indexUploadTimes_ > totalUploadTimes_) {
        if (!completeParts())
            releaseRunningMarker();
        return;
    }
    sendPart(indexUploadTimes_);
}

std::optional<QByteArray> UploadPartsDriver::partBytes(quint64 partNumber)
{
    // The range comes from the size taken at opening, not the present one, which lets sendPart
    // notice a file that has shrunk.
    const UploadPartPlan::Range range = UploadPartPlan::partRange(quint64(fileSize_.load()), partSize_, partNumber);
    return source_.readAt(range.offset, range.length);
}

void UploadPartsDriver::sendPart(quint64 partNumber)
{
    Log::write(QStringLiteral("进入循环上传"));
    const auto record = recordObject();
    const auto client = partsClient();
    if (!record || !client) {
        releaseRunningMarker();
        return;
    }
    const QVariantMap dic{{QStringLiteral("docid"), record->valueForKey(QStringLiteral("identifier")).toString()},
                          {QStringLiteral("rev"), record->valueForKey(QStringLiteral("rev")).toString()},
                          {kUploadid, record->valueForKey(kUploadid).toString()},
                          {QStringLiteral("parts"), QString::number(partNumber)},
                          {QStringLiteral("reqhost"), DVGlobeInformation::sharedGlobeInformation().snapshot().address}};
    const std::optional<QByteArray> bytes = partBytes(partNumber);
    if (!bytes) {
        Log::write(QStringLiteral("ERROR: part %1 of %2 could not be read; the upload waits").arg(partNumber).arg(sourceName()));
        releaseRunningMarker();
        return;
    }
    if (bytes->size() != UploadPartPlan::partRange(quint64(fileSize_.load()), partSize_, partNumber).length) {
        // The file was cut or rewritten while it was sent: these parts would never add up. The upload
        // begins anew with the file as it is then.
        Log::write(QStringLiteral("WARRING: %1 changed while it was sent; its upload begins anew").arg(sourceName()));
        forgetSentParts(record);
        saveChanges();
        releaseRunningMarker();
        partWasTorn();
        return;
    }
    // The digest depends on the order of the bytes and the object cannot be used by two threads at
    // once, so the previous part has to be finished first.
    awaitSentHash();
    // Takes a part only if it follows the last one hashed. A part sent twice is not added twice,
    // and a run resumed at part 4 adds none, as 4 is not 0 + 1.
    if (partNumber == hashedThrough_ + 1) {
        // Hashing a part costs about half of its time on the wire on loopback: it runs meanwhile.
        try {
            // The task holds its own copy of the bytes, as it may outlast this function.
            pendingHash_ = std::async(std::launch::async, [this, part = *bytes] { sentHash_.addData(part); });
        } catch (const std::system_error&) {
            sentHash_.addData(*bytes); // no thread to be had: hashed here
        }
        hashedThrough_ = partNumber;
    }
    const auto reply = client->sendUploadpartRequest(dic);
    // The stored index has not moved, so a later run sends this part again.
    if (!reply || reply->isEmpty()) {
        releaseRunningMarker();
        return;
    }
    // Success goes on in sendEtagAndSendNextPart, a new task; a failure ran the failure reaction.
    client->sendAuthRequest(*reply, *bytes, QString());
}

void UploadPartsDriver::recordPartAndGoOn(const QVariantMap& etagDic)
{
    const auto record = recordObject();
    // Stopping here drops the part that just arrived: it is not in the record, and a resume sends
    // it again.
    if (!record || !stillWanted()) {
        stopUnwanted();
        return;
    }
    const quint64 n = indexUploadTimes_;
    partArrived(record);
    Log::write(QStringLiteral("self.indexUploadTimes = %1, self.totalUploadTimes = %2").arg(n).arg(totalUploadTimes_));
    const UploadPartPlan::Range range = UploadPartPlan::partRange(quint64(fileSize_.load()), partSize_, n);
    // The key is the part number as decimal text, the form that resumePart looks up and partsOf
    // keeps; the value is the tag from the storage and the length in bytes.
    partsMessageDic_.insert(QString::number(n), QVariantList{etagDic.value(QStringLiteral("Etag")).toString(), range.length});
    record->setValueForKey(kUploadPartIndex, qint64(n));
    storeResumeState();
    // Saved with every part: a crash then resumes after the last part the server has.
    saveChanges();
    // Moved on after the save, because the number of the part that arrived is taken from this
    // index and not from the reply.
    indexUploadTimes_ = n + 1;
    sendPartOrComplete();
}

std::optional<QVariantMap> UploadPartsDriver::completeParts()
{
    const auto record = recordObject();
    const auto client = partsClient();
    if (!record || !client)
        return std::nullopt;
    const QString docid = record->valueForKey(QStringLiteral("identifier")).toString();
    const QString rev = record->valueForKey(QStringLiteral("rev")).toString();
    const QVariantMap dic{{QStringLiteral("docid"), docid},
                          {QStringLiteral("rev"), rev},
                          {kUploadid, record->valueForKey(kUploadid).toString()},
                          {QStringLiteral("partinfo"), partsMessageDic_},
                          {QStringLiteral("reqhost"), DVGlobeInformation::sharedGlobeInformation().snapshot().address}};
    awaitSentHash();
    // Holds when this run sent each part from the first. After a resume at part 3 of 5,
    // hashedThrough_ is 0 and no digest is noted.
    if (hashedThrough_ == totalUploadTimes_)
        noteSentDigest(QString::fromLatin1(sentHash_.result().toHex()));
    const QString partText = record->valueForKey(partRecordKey_).toString();
    // Joined before the service last stopped: the storage holds the content and no longer the parts, so
    // a second completion would be refused; only the end is left.
    if (UploadResumeState::partsJoined(partText)) {
        Log::write(QStringLiteral("NOTE: the parts were joined already; the upload only ends"));
    } else {
        const std::optional<QByteArray> raw = client->sendPartCompleteRequest(dic);
        if (!raw || raw->isEmpty())
            return std::nullopt;
        const std::optional<CompletionReply> split = CompletionReplySplit::getHeaderAndBodyData(*raw);
        if (!split) {
            Log::write(QStringLiteral("ERROR: the completion reply could not be read; the upload waits"));
            return std::nullopt;
        }
        // A refused completion ends here: no document may be announced for parts the storage did not join.
        if (!client->sendPartsFinishRequest(split->jsonPart, split->body)) {
            // A status of 0 is a failure other than a refusal: the parts stay recorded and the
            // completion can be tried again.
            if (const long status = client->completionRefusal())
                completionRefused(record, status);
            return std::nullopt;
        }
        // Saved before the document is announced, so a stop between the two steps leads the next
        // run into the branch above.
        record->setValueForKey(partRecordKey_, UploadResumeState::withPartsJoined(partText));
        saveChanges();
    }
    // The last check before the announcement; from committing() on, a cancel no longer interrupts
    // the call.
    if (!partsClient() || !stillWanted()) {
        stopUnwanted();
        return std::nullopt;
    }
    noteUploadEnding();
    const auto reply = committing([&] { return client->sendFinishedRequest({{QStringLiteral("docid"), docid}, {QStringLiteral("rev"), rev}}); });
    if (!reply)
        return std::nullopt;
    // Told before the record is read again, so the driver knows of the document even when its
    // record has gone.
    madeDocument(docid);
    if (!recordObject()) {
        madeDocumentForNothing();
        return std::nullopt;
    }
    endOfUpload(false, *reply);
    return reply;
}

void UploadPartsDriver::measureProgress(qint64 totalBytesSent)
{
    // Despite its name, the count is handed over as the bytes of the part in flight; the index and
    // the part size let the meter place it within the file.
    meter_.report(totalBytesSent, indexUploadTimes_, partSize_, fileSize_, [this](qint64 speed) { reportRate(speed); },
                  [this](float progress) { reportProgress(progress); });
}
