// DVFileCacheManager: the shared instance, the upload trigger on "uploading.queue" and the window
// requests. The block cache is in DVFileCacheManagerBlocks.cpp.
#include "cache/DVFileCacheManager.h"

#include "cache/CacheFiles.h"
#include "cache/DVBackupFolder.h"
#include "cache/DVServiceWindows.h"
#include "cache/DVUploadEngine.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Log.h"
#include "store/DVItemManager.h"
#include "store/FileSystem/DVFileUpload.h"
#include "store/FileSystem/DVItem.h"
#include "store/UnsentContent.h"

#include <QThread>

namespace {

// 60 * 1000 = 60000 ms, so the trigger queues a look for waiting uploads about once a minute.
constexpr int uploadTriggerIntervalMs = 60 * 1000;
// One pass starts a single upload; the further records are spares, for when the first ones turn
// out deleted or no longer waiting once they are refreshed.
constexpr int waitingRecordsLookedAt = 5;

} // namespace

DVFileCacheManager& DVFileCacheManager::sharedInstance()
{
    // Made once, also when the first callers come from several threads at once; never destroyed, so
    // that work queued on its queues at the end of the process never meets a manager that is gone.
    static DVFileCacheManager* shared = [] {
        // The callbacks that addObserver registers call sharedInstance() themselves. None may run
        // on this thread before the initialiser returns, since entering a static's initialiser
        // again from within is undefined in C++.
        auto* manager = new DVFileCacheManager;
        manager->addObserver();
        return manager;
    }();
    return *shared;
}

DVFileCacheManager::DVFileCacheManager()
    : uploadQueue_(std::make_unique<Dispatch::SerialQueue>(QStringLiteral("uploading.queue"))),
      backgroundQueue_(std::make_unique<Dispatch::SerialQueue>(QStringLiteral("background.queue")))
{
}

void DVFileCacheManager::addObserver()
{
    DistributedNotificationCenter& center = DistributedNotificationCenter::defaultCenter();
    const bool transfer = center.observe(NotificationCallTransferWindow, nullptr, [] {
        DVFileCacheManager::sharedInstance().showFileTransferWindow();
    });
    const bool direct = center.observe(NotificationShowDirctUploadPanel, nullptr, [] {
        DVFileCacheManager::sharedInstance().showDirctUploadPanel();
    });
    // A failed registration is only logged: uploads do not depend on the window requests.
    if (!transfer || !direct)
        Log::write(QStringLiteral("ERROR: the window requests cannot be observed"));
}

// Everything tied to the former store is dropped in one step under the lock, so no pass sees the
// new store with the old context or records. A null manager makes itemManager() fall back to the
// existing one.
void DVFileCacheManager::setItemManager(DVItemManager* manager)
{
    std::lock_guard lock(mutex_);
    itemManager_ = manager;
    uploadcontext_.reset();
    uploadArray_.clear();
    currentUploader_.reset();
}

DVItemManager* DVFileCacheManager::itemManager() const
{
    std::lock_guard lock(mutex_);
    return itemManager_ ? itemManager_ : DVItemManager::existingManager();
}

std::shared_ptr<DVFileUpload> DVFileCacheManager::getNewDVFileUploadWithDVItem(const std::shared_ptr<DVItem>& item)
{
    return saveUploadRecord(item, true);
}

std::shared_ptr<DVFileUpload> DVFileCacheManager::recordPendingEdit(const std::shared_ptr<DVItem>& item)
{
    return saveUploadRecord(item, false);
}

// Both record kinds are made here and differ in needUpload: true hands the content to the upload,
// false only notes an edit, which itemsWithPendingEdits() finds later. An item without a context
// or store gives nullptr.
std::shared_ptr<DVFileUpload> DVFileCacheManager::saveUploadRecord(const std::shared_ptr<DVItem>& item, bool handOff)
{
    const std::shared_ptr<DVManagedObjectContext> owner = item ? item->managedObjectContext() : nullptr;
    DVItemManager* manager = owner ? owner->itemManager() : nullptr;
    const std::shared_ptr<DVManagedObjectContext> context = manager ? manager->submanagedObjectContext() : nullptr;
    // The item may come from another thread's context, so it is looked up again by its ID, and all
    // changes below are made in this thread's context.
    const std::shared_ptr<DVItem> mine = context ? context->objectWithIDAs<DVItem>(item->objectID()) : nullptr;
    if (!mine) {
        Log::write(QStringLiteral("ERROR: no upload record can be made: the item is gone"));
        return nullptr;
    }
    std::shared_ptr<DVFileUpload> upload = mine->dvFileUpload();
    // Returning early also keeps needUpload as it is: a record already handed off (status 0, true)
    // is not turned back into a mere pending edit. With handOff true the same record goes on and
    // is set to status 0 again.
    if (upload && !handOff && (upload->status() == 0 || upload->status() == 1))
        return upload; // already waiting, paused or running: the edit is covered, and the close re-queues it
    if (upload) {
        // A record revived from its end (done or failed) goes where the item is now.
        if (upload->status() != 0 && upload->status() != 1) {
            const std::shared_ptr<DVItem> parent = mine->parent();
            upload->setDocName(mine->name());
            // An item without a parent gets an empty parent ID.
            upload->setParentDocID(parent ? parent->identifier() : QString());
        }
        upload->setStatus(0);
        upload->setBackupPath(mine->backupPath());
        upload->setNeedUpload(handOff);
    } else {
        upload = context->insertNewObject<DVFileUpload>(QStringLiteral("DVFileUpload"));
        if (!upload) {
            Log::write(QStringLiteral("ERROR: no upload record can be made for %1").arg(mine->displayPath()));
            return nullptr;
        }
        upload->setIdentifier(mine->identifier());
        const std::shared_ptr<DVItem> parent = mine->parent();
        upload->setParentDocID(parent ? parent->identifier() : QString());
        upload->setSize(mine->size());
        upload->setDocName(mine->name());
        upload->setBackupPath(mine->backupPath());
        upload->setAttrbute(mine->attrbute());
        upload->setStatus(0);
        upload->setNeedUpload(handOff);
        // itemsWithPendingEdits() gets from the record back to its item through this link.
        upload->setDvItem(mine);
    }
    DVError error;
    // A failed save is logged and the record is still returned, so a non-null result does not
    // prove that it was stored.
    if (!manager->saveChanges(&error))
        Log::write(QStringLiteral("ERROR: the upload record of %1 was not saved: %2").arg(mine->displayPath(), error.description()));
    context->refreshObject(upload, true);
    return upload;
}

// The fetch narrows the records to status 0 without needUpload, and isPendingEdit() has the final
// word on each. Records whose item is gone are left out.
QList<std::shared_ptr<DVItem>> DVFileCacheManager::itemsWithPendingEdits(DVItemManager* store)
{
    const std::shared_ptr<DVManagedObjectContext> context = store ? store->submanagedObjectContext() : nullptr;
    if (!context)
        return {};
    QList<std::shared_ptr<DVItem>> items;
    const auto records = context->fetch<DVFileUpload>(
        DVFetchRequest(QStringLiteral("DVFileUpload")).where(QStringLiteral("status"), 0).where(QStringLiteral("needUpload"), false));
    for (const std::shared_ptr<DVFileUpload>& record : records) {
        if (!UnsentContent::isPendingEdit(*record))
            continue;
        if (const std::shared_ptr<DVItem> item = record->dvItem())
            items << item;
    }
    return items;
}

void DVFileCacheManager::getIsUploadingAndStartUpload()
{
    // itemManager() takes mutex_ itself, so it is called before the block below locks it.
    DVItemManager* store = itemManager();
    {
        std::lock_guard lock(mutex_);
        if (uploadsStopped_)
            return;
        // uploadArray_ doubles as the busy flag: while it holds a record, no other upload starts.
        // The log text says that a running upload was found.
        if (!uploadArray_.isEmpty()) {
            Log::write(QStringLiteral("查询到正在上传"));
            return;
        }
    }
    const std::shared_ptr<DVManagedObjectContext> context = store ? store->submanagedObjectContext() : nullptr;
    if (!context)
        return;
    {
        std::lock_guard lock(mutex_);
        // The member keeps the context alive after this function returns, while the upload still
        // works with its record.
        uploadcontext_ = context;
    }
    QList<std::shared_ptr<DVFileUpload>> waiting;
    for (const std::shared_ptr<DVFileUpload>& record : store->fetchWaitUploadFiles(context, waitingRecordsLookedAt)) {
        context->refreshObject(record, true);
        if (record->isDeleted())
            continue;
        const qint64 status = record->status();
        // The refresh may show a newer status than the fetch matched. With five records fetched
        // and two now at status 1, three stay in the list, and only the first of them starts.
        if (status == 1 || status == 2 || status == 3)
            continue;
        waiting << record;
    }
    if (waiting.isEmpty())
        return;
    const std::shared_ptr<DVFileUpload> record = waiting.first();
    std::shared_ptr<DVUploader> uploader;
    {
        std::lock_guard lock(mutex_);
        // Checked again because the lock was free during the fetch: a quit or another pass may
        // have come in between. Check and claim share one lock, so two passes cannot both take the
        // slot.
        if (uploadsStopped_ || !uploadArray_.isEmpty())
            return;
        uploadArray_ << record;
        // Made under the lock, so that stopUploadsForQuit() either stops this pass at the check
        // above or finds the uploader to cancel. This call must therefore not come back into a
        // method that locks mutex_.
        uploader = DVUploadEngine::current()->initWithUploadFile(record);
        currentUploader_ = uploader;
        ++uploadIndex_;
    }
    DVServiceWindows::current()->refreshUploadingCell();
    if (uploader)
        uploader->startUploadWithDVFileUpload(record);
    else
        removeFromUploadArray(record->objectID());
}

void DVFileCacheManager::resfreshUploadFile()
{
    // The serial queue runs the passes one after another, away from the caller, which does not
    // wait for them.
    uploadQueue_->async([] {
        DVFileCacheManager& manager = DVFileCacheManager::sharedInstance();
        Log::write(QStringLiteral("uploadQueue%1 uploadthread:%2")
                       .arg(manager.uploadQueue().name())
                       .arg(quintptr(QThread::currentThreadId()), 0, 16));
        manager.getIsUploadingAndStartUpload();
    });
}

void DVFileCacheManager::startTimerUploadFile()
{
    std::lock_guard lock(mutex_);
    // The timer is made once and further calls start the same one. After stopUploadsForQuit() its
    // passes return at the uploadsStopped_ check.
    if (!uploadTrigger_) {
        uploadTrigger_ = std::make_unique<Dispatch::RepeatingTimer>(uploadTriggerIntervalMs, 0, [] {
            DVFileCacheManager::sharedInstance().resfreshUploadFile();
        });
    }
    uploadTrigger_->start();
}

void DVFileCacheManager::stopUploadsForQuit()
{
    std::shared_ptr<DVUploader> uploader;
    {
        std::lock_guard lock(mutex_);
        uploadsStopped_ = true;
        if (uploadTrigger_)
            uploadTrigger_->cancel();
        // Copied under the lock and cancelled outside it, so a cancel that leads back to
        // removeFromUploadArray() or setCurrentUploader() does not meet a held mutex_.
        uploader = currentUploader_;
    }
    // A cancelled call ends without a reply; the record's status stays as it is.
    if (uploader)
        uploader->cancelUpload();
}

QList<std::shared_ptr<DVFileUpload>> DVFileCacheManager::uploadArray() const
{
    std::lock_guard lock(mutex_);
    return uploadArray_;
}

void DVFileCacheManager::removeFromUploadArray(const DVObjectID& record)
{
    std::lock_guard lock(mutex_);
    // Compared by object ID, since another context may hold the same record as a different object.
    // An absent ID changes nothing. This frees the slot, but the next upload waits for the next
    // pass.
    uploadArray_.removeIf([&record](const std::shared_ptr<DVFileUpload>& held) { return held->objectID() == record; });
}

std::shared_ptr<DVManagedObjectContext> DVFileCacheManager::uploadcontext() const
{
    std::lock_guard lock(mutex_);
    return uploadcontext_;
}

std::shared_ptr<DVUploader> DVFileCacheManager::currentUploader() const
{
    std::lock_guard lock(mutex_);
    return currentUploader_;
}

void DVFileCacheManager::setCurrentUploader(const std::shared_ptr<DVUploader>& uploader)
{
    std::lock_guard lock(mutex_);
    currentUploader_ = uploader;
}

quint64 DVFileCacheManager::uploadIndex() const
{
    std::lock_guard lock(mutex_);
    return uploadIndex_;
}

void DVFileCacheManager::showFileTransferWindow()
{
    DVServiceWindows::current()->showFileTransferWindow();
    if (DVItemManager* store = itemManager())
        store->saveChanges();
}

void DVFileCacheManager::showDirctUploadPanel()
{
    // Queued to the main thread, so the call returns before the panel is shown.
    Dispatch::mainAsync([] { DVServiceWindows::current()->showDirctUploadPanel(); });
}

qint64 DVFileCacheManager::getFileSizeFromPath(const QString& path)
{
    // A negative size becomes 0: max(-1, 0) = 0, which a caller cannot tell from an empty file.
    return std::max<qint64>(CacheFiles::fileSize(path), 0);
}

QString DVFileCacheManager::md5(const QString& text)
{
    return DVBackupFolder::md5(text);
}
