#pragma once
// What an upload client tells its driver: the entity tag of a part that arrived (the driver records it
// and goes on with the next part, as a new task on "uploading.queue") and the progress of a part
// transfer. Both are optional: a driver answers only the ones it takes, and the client asks first.
#include <QVariantMap>

class DVUploaderDelegate {
public:
    virtual ~DVUploaderDelegate();

    virtual bool answersSendEtagAndSendNextPart() const { return false; }
    // etagDic: {"Etag": the tag of the part just sent}.
    virtual void sendEtagAndSendNextPart(const QVariantMap& etagDic) { (void)etagDic; }

    virtual bool answersCaculateTheProgress() const { return false; }
    // The bytes of the current part sent so far. Called on the transfer's thread while the queue waits.
    virtual void caculateTheProgress(qint64 totalBytesSent) { (void)totalBytesSent; }
};

// The delegate of a volume upload's client (DVUploadRequest).
class DVFileObjectUploaderDelegate : public DVUploaderDelegate {};
// The delegate of a direct upload's client (DVDirectUploadRequest).
class DVFileDirectUploaderDelegate : public DVUploaderDelegate {};
