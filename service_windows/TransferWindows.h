#pragma once
// The disk service's transfer window as the cache manager and the upload engine reach it
// (DVServiceWindows, DVUploadWindows); the program installs one at start-up. It keeps the controller of
// the last transfer window opened (dvTaskManagerWc), also after its window closed, until the next opening
// makes a new one; the previous window stays on screen, no longer told anything. Before the first opening
// every message does nothing.
//
// Any thread may send a message: the work reaches the main queue in the order sent. It also keeps the
// direct-upload window made last (directUploadWindowController), also after its window closed, and a copy
// of its destination text that the upload engine reads from its own thread.
#include "cache/DVServiceWindows.h"
#include "service_windows/DVDirectUploadWindowController.h"
#include "service_windows/DVTaskManagerWC.h"
#include "upload/DVUploadWindows.h"

#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class DVItemManager;

class TransferWindows final : public DVServiceWindows, public DVUploadWindows {
public:
    // store: the item store of the lists; nullptr takes the cache manager's.
    explicit TransferWindows(DVItemManager* store = nullptr);
    ~TransferWindows() override;

    // Installs one object as both interfaces; uninstall puts the stand-ins back.
    static std::shared_ptr<TransferWindows> install(DVItemManager* store = nullptr);
    static void uninstall();

    // Main thread: the controller of the last window opened; nullptr before the first opening.
    DVTaskManagerWC* dvTaskManagerWc() const { return controller_; }
    // Main thread: the direct-upload controller made last; nullptr before the first opening.
    DVDirectUploadWindowController* directUploadWindowController() const { return directUpload_; }

    // DVServiceWindows
    void showFileTransferWindow() override;
    void showDirctUploadPanel() override;
    void refreshUploadingCell() override;
    bool uploadingViewVisible() const override;
    void addTheUploadingCell(const std::shared_ptr<DVItem>& item) override;
    void stopUploadingCell() override;
    void stopUploadingCell1() override;
    void setDirectUploadFileNames(const QStringList& paths) override;

    // DVUploadWindows
    void refreshUnsynchronizedCell() override;
    void dealWithFileEndDirectUpload(const DVObjectID& record) override;
    void refreshUploadingCell1() override;
    void addTheUploadingCell1(const std::shared_ptr<DVDirectUpload>& record) override;
    QString destinationPathText() const override;
    void dealWithFileEndUpload(const DVObjectID& record) override;
    void refreshTheUploadedView() override;
    void refreshTheSpeed(qint64 bytesPerSecond) override;
    void refreshTheProgress(float progress) override;
    void refreshAnotherSpeed(qint64 bytesPerSecond) override;
    void refreshAnotherProgress(float progress) override;

private:
    // Runs the work with the current controller on the main queue; nothing without one.
    void toController(std::function<void(DVTaskManagerWC&)> work);

    DVItemManager* store_;
    QPointer<DVTaskManagerWC> controller_; // main thread
    QPointer<DVDirectUploadWindowController> directUpload_; // main thread
    mutable std::mutex destinationMutex_;
    QString destinationText_;
    mutable std::mutex flagMutex_;
    std::shared_ptr<std::atomic<bool>> uploadingOnScreen_;
    // Lets queued work see that this object is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
