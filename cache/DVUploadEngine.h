#pragma once
// The upload engine as the upload check starts it. The engine (DVFileUploader) lives above the store; the
// program installs it here at start-up.
//
// The contract the check relies on: startUploadWithDVFileUpload runs on "uploading.queue"; on every way
// out of the upload (done, failed, refused at a first check, given up for now) the uploader takes its
// record out of the cache manager's uploadArray (DVFileCacheManager::removeFromUploadArray), and when an
// upload has ended it queues the next check on "uploading.queue". A record left in uploadArray stops every
// later volume upload.
//
// Until an engine is installed, a started upload is logged and its record is taken out of uploadArray
// again, still waiting (status 0): nothing is reported as uploaded.
#include <QtGlobal>
#include <memory>

class DVFileUpload;

class DVUploader {
public:
    virtual ~DVUploader();
    // Runs the upload of the record; false when it stopped at a check or failed.
    virtual bool startUploadWithDVFileUpload(const std::shared_ptr<DVFileUpload>& record) = 0;
    // The transfer window's pause and delete of the running upload: the call in flight is cancelled and
    // the uploader stops at its next step, making no document. Any thread.
    virtual void cancelUpload() {}
    // The number (from 1) of the part being sent; 0 before the first part.
    virtual quint64 indexUploadTimes() const { return 0; }
};

class DVUploadEngine {
public:
    virtual ~DVUploadEngine();
    // A new uploader bound to the record.
    virtual std::shared_ptr<DVUploader> initWithUploadFile(const std::shared_ptr<DVFileUpload>& record) = 0;

    // Installs the engine; nullptr puts back the stand-in that leaves every record waiting.
    static void install(std::shared_ptr<DVUploadEngine> engine);
    static std::shared_ptr<DVUploadEngine> current();
};
