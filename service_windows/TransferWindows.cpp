#include "service_windows/TransferWindows.h"

#include "cache/DVFileCacheManager.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "service_windows/DVTaskManagerWC.h"
#include "store/DVItemManager.h"

TransferWindows::TransferWindows(DVItemManager* store) : store_(store) {}

TransferWindows::~TransferWindows()
{
    *alive_ = false;
    if (controller_)
        controller_->deleteLater();
    if (directUpload_)
        directUpload_->deleteLater();
}

std::shared_ptr<TransferWindows> TransferWindows::install(DVItemManager* store)
{
    auto windows = std::make_shared<TransferWindows>(store);
    DVServiceWindows::install(windows);
    DVUploadWindows::install(windows);
    return windows;
}

void TransferWindows::uninstall()
{
    DVServiceWindows::install(nullptr);
    DVUploadWindows::install(nullptr);
}

void TransferWindows::showFileTransferWindow()
{
    DVItemManager* store = store_ ? store_ : DVFileCacheManager::sharedInstance().itemManager();
    // The window before stays where it is, no longer told anything, and goes when the user closes it.
    if (controller_) {
        controller_->setAttribute(Qt::WA_DeleteOnClose);
        if (!controller_->isVisible())
            controller_->deleteLater();
    }
    controller_ = new DVTaskManagerWC(store);
    {
        std::lock_guard lock(flagMutex_);
        uploadingOnScreen_ = controller_->uploadingOnScreenFlag();
    }
    controller_->show();
    controller_->raise();
    controller_->activateWindow();
}

void TransferWindows::showDirctUploadPanel()
{
    if (directUpload_) {
        directUpload_->close();
        directUpload_->deleteLater();
    }
    DVItemManager* store = store_ ? store_ : DVFileCacheManager::sharedInstance().itemManager();
    directUpload_ = new DVDirectUploadWindowController(store ? store->fileTypeImage() : QVariantMap{});
    {
        std::lock_guard lock(destinationMutex_);
        destinationText_.clear();
    }
    directUpload_->setDestinationTextChanged([this, alive = alive_](const QString& text) {
        if (!*alive)
            return;
        std::lock_guard lock(destinationMutex_);
        destinationText_ = text;
    });
    directUpload_->show();
    directUpload_->raise();
    directUpload_->activateWindow();
}

void TransferWindows::setDirectUploadFileNames(const QStringList& paths)
{
    if (!directUpload_) {
        DVServiceWindows::setDirectUploadFileNames(paths);
        return;
    }
    Log::write(QStringLiteral("NOTE: the direct-upload window lists %1 items to send").arg(paths.size()));
    directUpload_->setFileNames(paths);
}

QString TransferWindows::destinationPathText() const
{
    std::lock_guard lock(destinationMutex_);
    return destinationText_;
}

bool TransferWindows::uploadingViewVisible() const
{
    std::lock_guard lock(flagMutex_);
    return uploadingOnScreen_ && uploadingOnScreen_->load();
}

void TransferWindows::toController(std::function<void(DVTaskManagerWC&)> work)
{
    Dispatch::mainAsync([this, alive = alive_, work = std::move(work)] {
        if (*alive && controller_)
            work(*controller_);
    });
}

void TransferWindows::refreshUploadingCell() { toController([](DVTaskManagerWC& wc) { wc.refreshUploadingCell(); }); }
void TransferWindows::refreshUploadingCell1() { toController([](DVTaskManagerWC& wc) { wc.refreshUploadingCell1(); }); }
void TransferWindows::stopUploadingCell() { toController([](DVTaskManagerWC& wc) { wc.stopUploadingCell(); }); }
void TransferWindows::stopUploadingCell1() { toController([](DVTaskManagerWC& wc) { wc.stopUploadingCell1(); }); }
void TransferWindows::refreshUnsynchronizedCell() { toController([](DVTaskManagerWC& wc) { wc.refreshUnsynchronizedCell(); }); }
void TransferWindows::refreshTheUploadedView() { toController([](DVTaskManagerWC& wc) { wc.refreshTheUploadedView(); }); }

void TransferWindows::addTheUploadingCell(const std::shared_ptr<DVItem>& item)
{
    toController([item](DVTaskManagerWC& wc) { wc.addTheUploadingCell(item); });
}

void TransferWindows::addTheUploadingCell1(const std::shared_ptr<DVDirectUpload>& record)
{
    toController([record](DVTaskManagerWC& wc) { wc.addTheUploadingCell1(record); });
}

void TransferWindows::dealWithFileEndUpload(const DVObjectID& record)
{
    toController([record](DVTaskManagerWC& wc) { wc.dealWithFileEndUpload(record); });
}

void TransferWindows::dealWithFileEndDirectUpload(const DVObjectID& record)
{
    toController([record](DVTaskManagerWC& wc) { wc.dealWithFileEndDirectUpload(record); });
}

void TransferWindows::refreshTheSpeed(qint64 bytesPerSecond)
{
    toController([bytesPerSecond](DVTaskManagerWC& wc) { wc.refreshTheSpeed(bytesPerSecond); });
}

void TransferWindows::refreshTheProgress(float progress)
{
    toController([progress](DVTaskManagerWC& wc) { wc.refreshTheProgress(progress); });
}

void TransferWindows::refreshAnotherSpeed(qint64 bytesPerSecond)
{
    toController([bytesPerSecond](DVTaskManagerWC& wc) { wc.refreshAnotherSpeed(bytesPerSecond); });
}

void TransferWindows::refreshAnotherProgress(float progress)
{
    toController([progress](DVTaskManagerWC& wc) { wc.refreshAnotherProgress(progress); });
}
