#pragma once
// The driver of one volume upload: a file saved into the volume, bound to its DVFileUpload record and,
// through it, to the item. It checks whether the upload may run, fetches the blocks of the server's
// that the cache file still lacks, tries the fast upload by digest, and otherwise sends the file in
// parts, resuming an interrupted multi-part upload when the file is still the one its parts came from;
// then it completes the upload and does the end bookkeeping (record, item, cache bitmap, transfer log,
// badges, ancestor folders, the next upload).
//
// Every step runs on "uploading.queue"; each part is one task there (the hand-off of a part arrives as a
// new task), so a volume and a direct upload interleave part by part. Parts are read with pread into a
// buffer of one part, never through a mapping: a file cut short by a save meanwhile gives a short read,
// not a crash, and the save's needUpload sends the file again afterwards.
//
// The running marker (the record in the cache manager's uploadArray) is released on every way out: at the
// end, at a refusal, at a step without a usable reply, and when the driver finds at a hand-off that it
// was cancelled, its record paused, deleted or gone, or its item gone; it then stops and makes no document.
#include "cache/DVUploadEngine.h"
#include "store/FileSystem/DVObjectID.h"
#include "upload/DVUploaderDelegate.h"
#include "upload/UploadPartsDriver.h"

#include <atomic>
#include <memory>

class DVFileUpload;
class DVItem;
class DVManagedObjectContext;
class DVUploadRequest;

class DVFileUploader final : public DVUploader,
                             public UploadPartsDriver,
                             public DVFileObjectUploaderDelegate,
                             public std::enable_shared_from_this<DVFileUploader> {
public:
    explicit DVFileUploader(const std::shared_ptr<DVFileUpload>& uploadFile);
    static std::shared_ptr<DVFileUploader> initWithUploadFile(const std::shared_ptr<DVFileUpload>& uploadFile);
    // Makes this driver the engine the upload check starts (DVUploadEngine::install).
    static void installAsEngine();

    bool startUploadWithDVFileUpload(const std::shared_ptr<DVFileUpload>& record) override;
    void cancelUpload() override { UploadPartsDriver::cancelUpload(); }
    quint64 indexUploadTimes() const override { return UploadPartsDriver::indexUploadTimes(); }
    bool normalUploadWithUploadRequest(const std::shared_ptr<DVUploadRequest>& request);
    std::optional<QVariantMap> startNewUpload() { return beginNewUpload(); }
    void circleUploadRequestWithIndexCircleReuquest(quint64 partNumber) { sendPart(partNumber); }
    // Part n's bytes, read from the cache file; none when the file cannot be read.
    std::optional<QByteArray> getSubBufferData(quint64 partNumber, quint64 totalExpectTimes);
    std::optional<QVariantMap> partsUploadComplete() { return completeParts(); }
    // The "dupload" body; none when a whole-file digest cannot be made (nothing must be sent then).
    std::optional<QByteArray> bodyDataOfDuploadRequest() override;
    QByteArray bodyDataWithFileData() override;

    // DVFileObjectUploaderDelegate
    bool answersSendEtagAndSendNextPart() const override { return true; }
    void sendEtagAndSendNextPart(const QVariantMap& etagDic) override { recordPartAndGoOn(etagDic); }
    bool answersCaculateTheProgress() const override { return true; }
    void caculateTheProgress(qint64 totalBytesSent) override { measureProgress(totalBytesSent); }

    std::shared_ptr<DVUploadRequest> uploadRequest() const;

    // The document that an upload of this run made new for the item (a file created on the volume), once:
    // a save that renames such a file over another document (a program's temporary file whose upload was
    // quicker than the rename) removes it. Empty when there is none.
    static QString takeNewDocumentOf(const DVObjectID& item);

private:
    // The record and its item read afresh in the calling thread's context.
    std::shared_ptr<DVFileUpload> record();
    std::shared_ptr<DVItem> item();

    // UploadPartsDriver
    std::shared_ptr<DVManagedObject> recordObject() override;
    std::shared_ptr<DVUploadProtocol> makeClient(std::optional<QByteArray> body) override;
    bool stillWanted() override;
    bool releaseRunningMarker() override;
    void askForNextUpload() override;
    bool failForGood(const DVError& error) override;
    // True when the record's file went (its item removed, or its cache file gone with the item given
    // another one), not when its content is lost under a file that is still there.
    bool fileWentAway(const std::shared_ptr<DVFileUpload>& upload);
    // The end of an upload whose file went before it ran; answers false.
    bool endForGoneFile(const std::shared_ptr<DVFileUpload>& upload);
    QString sourceName() override;
    void endOfUpload(bool fast, const QVariantMap& duploadReply) override;
    void reportRate(qint64 bytesPerSecond) override;
    void reportProgress(float progress) override;
    void tookInitReply(const std::shared_ptr<DVManagedObject>& record, const QVariantMap& reply) override;
    void partArrived(const std::shared_ptr<DVManagedObject>& record) override;
    void partWasTorn() override;
    void tookBackInitReply(const QString& abandoned) override;
    void madeDocument(const QString& docid) override;
    void madeDocumentForNothing() override;

    // The record marked done may have been handed new content meanwhile: it goes back to waiting.
    void keepWaitingForLateHandOff(const std::shared_ptr<DVFileUpload>& upload);
    // End bookkeeping (DVFileUploaderEnd.cpp): the file's badge, and its folders' states settled.
    void fileHasUploaded(const std::shared_ptr<DVItem>& item);

    const DVObjectID recordID_;
    // The record had no document on the server when the upload began: the upload makes a new one.
    std::atomic<bool> makesNewDocument_{false};
    DVObjectID itemID_; // the record's item, known from the start
};
