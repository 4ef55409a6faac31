#pragma once
// What the volume and the direct upload driver share: the fast upload by digest, the multi-part phase
// (the part size, a new or resumed multi-part upload, one part per task on "uploading.queue"), the
// completion, and the rate and progress of the part in flight. The drivers differ in their record, their
// protocol client, their running marker, their request bodies and their end bookkeeping; those come in
// through the hooks below.
//
// The part record lives in the record under partRecordKey, with the fingerprint of the file the parts were
// cut from: a resume reuses sent parts only while the file is unchanged.
#include "session/DVError.h"
#include "upload/UploadProgressMeter.h"
#include "upload/UploadResumeState.h"
#include "upload/UploadSourceFile.h"

#include <QCryptographicHash>
#include <QVariantMap>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

class DVManagedObject;
class DVManagedObjectContext;
class DVUploadProtocol;

class UploadPartsDriver {
public:
    virtual ~UploadPartsDriver();

    // The transfer window's pause and delete, and the volume's rename, move and remove of the file: the
    // call in flight is cancelled, and the driver stops at its next step (a part's hand-off at the latest),
    // sends nothing more and makes no document. A call that makes the document ("dupload", "osendupload")
    // is let finish: the server may have made it already, and its end is then recorded. Any thread.
    void cancelUpload();
    bool isCancelled() const { return cancelled_; }
    quint64 indexUploadTimes() const { return indexUploadTimes_; }
    quint64 totalUploadTimes() const { return totalUploadTimes_; }
    quint64 partSize() const { return partSize_; }
    QVariantMap partsMessageDic() const { return partsMessageDic_; }
    void saveChanges();

protected:
    explicit UploadPartsDriver(QString partRecordKey);

    // The record read afresh in the calling thread's context.
    virtual std::shared_ptr<DVManagedObject> recordObject() = 0;
    // A protocol client of this driver's kind for the record, its delegate this driver.
    virtual std::shared_ptr<DVUploadProtocol> makeClient(std::optional<QByteArray> body) = 0;
    virtual std::optional<QByteArray> bodyDataOfDuploadRequest() = 0;
    virtual QByteArray bodyDataWithFileData() = 0;
    // False (the driver stops) when cancelled, or the record is no longer a waiting one.
    virtual bool stillWanted() = 0;
    // Frees the running marker; answers false for the callers' returns.
    virtual bool releaseRunningMarker() = 0;
    // Queues the queue's check for the next upload of this driver's kind on "uploading.queue".
    virtual void askForNextUpload() = 0;
    // A record that can never run: failed, marker released; answers false.
    virtual bool failForGood(const DVError& error) = 0;
    // The name of the source in errors and log lines.
    virtual QString sourceName() = 0;
    virtual void endOfUpload(bool fast, const QVariantMap& duploadReply) = 0;
    virtual void reportRate(qint64 bytesPerSecond) = 0;
    virtual void reportProgress(float progress) = 0;
    // Extra steps of a driver: after "osinitmultiupload", before a part is recorded, after a torn part.
    virtual void tookInitReply(const std::shared_ptr<DVManagedObject>& record, const QVariantMap& reply);
    virtual void partArrived(const std::shared_ptr<DVManagedObject>& record);
    virtual void partWasTorn();
    // An upload begun anew: the record went back to its origin; the driver's own copies of the
    // identifier that "osinitmultiupload" gave (abandoned) go back too.
    virtual void tookBackInitReply(const QString& abandoned);
    // The server has made the document (its docid) of this upload, just now.
    virtual void madeDocument(const QString& docid);
    // ... and the record has gone meanwhile: the file was removed, or a save put it over another
    // document. A document that this upload made new belongs to no file then.
    virtual void madeDocumentForNothing();

    std::shared_ptr<DVManagedObjectContext> managedObjectContext() const;
    // Tells the store an upload is making (or has made) the server's new revision of its item: a listing
    // asked for before then may not show it.
    void noteUploadEnding();
    // Opens the source and takes its size and fingerprint; false when it cannot be read.
    bool openSource(const QString& path);
    // True when the source was written or cut since it was opened (or cannot be examined any more). A
    // change of its times only (rsync and cp -p set them after the close) is no change: when its size is
    // the same, its bytes are compared with the ones sent, where their digest is known.
    bool sourceChangedSinceOpened() const;
    // The path openSource opened: the record may name another file by now (a save put new content over
    // the file while its upload ran), whose bytes this run never read.
    const QString& openedPath() const { return openedPath_; }
    // The MD5 (hexadecimal) of the whole content this run sent.
    void noteSentDigest(const QString& md5) { sentMd5_ = md5.toLower(); }
    // The fast upload by digest, or else the multi-part phase; logSteps adds the volume driver's lines.
    bool fastUploadOrParts(const std::shared_ptr<DVUploadProtocol>& client, bool logSteps);
    bool runPartsPhase(const std::shared_ptr<DVUploadProtocol>& request);
    std::optional<QVariantMap> beginNewUpload();
    void sendPart(quint64 partNumber);
    std::optional<QByteArray> partBytes(quint64 partNumber);
    void recordPartAndGoOn(const QVariantMap& etagDic);
    std::optional<QVariantMap> completeParts();
    void measureProgress(qint64 totalBytesSent);
    std::shared_ptr<DVUploadProtocol> partsClient() const;

    std::atomic<qint64> fileSize_{0};
    UploadSourceFile source_;
    UploadProgressMeter meter_;

private:
    void storeResumeState();
    // The driver found its upload paused, deleted, taken over or cancelled: it frees the marker and the
    // queue goes on with the next upload. Answers false.
    bool stopUnwanted();
    // The first part to send on a resume: after the last part stored, or the first one the stored part
    // record lacks, whichever comes first (a part record that does not cover the stored index would make
    // a completion the storage refuses).
    quint64 resumePart(qint64 storedIndex) const;
    void sendPartOrComplete();
    // Object storage refused the completion with the HTTP status: begins the upload anew, or fails it
    // when it was begun anew for a refusal before.
    void completionRefused(const std::shared_ptr<DVManagedObject>& record, long status);
    void forgetSentParts(const std::shared_ptr<DVManagedObject>& record);

    // Runs the call that makes the document: a cancel meanwhile lets it finish.
    template <typename Call> auto committing(Call call);

    const QString partRecordKey_;
    std::atomic<bool> cancelled_{false};
    bool committing_ = false; // guarded by requestMutex_
    mutable std::mutex requestMutex_;
    std::shared_ptr<DVUploadProtocol> uploadRequest_;
    QVariantMap partsMessageDic_;
    std::atomic<quint64> partSize_{0};
    std::atomic<quint64> indexUploadTimes_{0};
    quint64 totalUploadTimes_ = 0;
    UploadFingerprint fingerprint_;
    UploadOrigin origin_;
    // The digest of the parts this run sent in order from the first (none after a resume). A part is
    // added while its bytes are on the wire (pendingHash_); whoever reads or adds to the digest waits
    // for that first (awaitSentHash).
    void awaitSentHash();
    QCryptographicHash sentHash_{QCryptographicHash::Md5};
    quint64 hashedThrough_ = 0;
    std::future<void> pendingHash_;
    QString sentMd5_;
    QString openedPath_;
};
