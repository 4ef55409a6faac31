#pragma once
// The messages of the upload engine to the service windows: the transfer window's refreshes and the
// direct-upload window's destination. The windows live above the engine; the program installs their
// implementation here at start-up. Until then (and whenever no window exists) every message does
// nothing and the destination is empty.
//
// Every call may come from any thread; an implementation moves screen work to the main queue itself.
#include "store/FileSystem/DVObjectID.h"

#include <QString>
#include <memory>

class DVDirectUpload;

class DVUploadWindows {
public:
    virtual ~DVUploadWindows();

    // Reloads the uploading tab when it is on screen, else the unsynchronized tab when that one is.
    virtual void refreshUnsynchronizedCell() {}
    // A direct upload ended (record: its DVDirectUpload): its row leaves the uploading list when that tab
    // is on screen. The record is named because the queue may already run the next one.
    virtual void dealWithFileEndDirectUpload(const DVObjectID& record) { (void)record; }
    // The direct upload that just started (the direct queue's uploadtask) becomes the row that shows
    // progress and rate.
    virtual void refreshUploadingCell1() {}
    // Main thread. Appends a newly queued direct-upload record (of the main thread's context) to the
    // direct-upload list and adds its row, after the other direct uploads and before the file uploads.
    virtual void addTheUploadingCell1(const std::shared_ptr<DVDirectUpload>& record) { (void)record; }
    // The direct-upload window's destination text ("/" + folder path); empty without that window.
    virtual QString destinationPathText() const { return {}; }
    // A volume upload ended (record: its DVFileUpload): the transfer window moves its row on.
    virtual void dealWithFileEndUpload(const DVObjectID& record) { (void)record; }
    // The transfer window's list of uploads changed (a direct record paused, for instance).
    virtual void refreshTheUploadedView() {}
    // The rate (bytes per second) and the progress (0 to 1) of the running volume upload ...
    virtual void refreshTheSpeed(qint64 bytesPerSecond) { (void)bytesPerSecond; }
    virtual void refreshTheProgress(float progress) { (void)progress; }
    // ... and of the running direct upload.
    virtual void refreshAnotherSpeed(qint64 bytesPerSecond) { (void)bytesPerSecond; }
    virtual void refreshAnotherProgress(float progress) { (void)progress; }

    // Installs the windows; nullptr puts back the one that does nothing.
    static void install(std::shared_ptr<DVUploadWindows> windows);
    static std::shared_ptr<DVUploadWindows> current();
};
