// Two operations the service itself never starts: the periodic refresh of every server folder of the
// store (started, it would ask the server for each folder every 12 seconds) and the whole-file download
// of one item into its cache file.
#include "Diskmere/DVFileSystemCoordinator.h"

#include "cache/DVFileTransmitter.h"
#include "platform/Log.h"
#include "session/ErrorMessage.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"

#include <future>

namespace {

constexpr int kRefreshIntervalMs = 12 * 1000;
constexpr qint64 kDownloadRight = 0x40;
constexpr qint64 kNoDownloadPermissionCode = 403002;
constexpr qint64 kInvalidTokenCode = 401001;
constexpr qint64 kInTransfer = 2;
constexpr qint64 kLocalCopyComplete = 3;
const QString kDownloadActionName = QStringLiteral("DVDownload");

} // namespace

void DVFileSystemCoordinator::monitorDB()
{
    if (refreshTimer_)
        return;
    refreshTimer_ = std::make_unique<Dispatch::RepeatingTimer>(kRefreshIntervalMs, kRefreshIntervalMs, [this] { refreshDB(); });
    refreshTimer_->start();
}

void DVFileSystemCoordinator::refreshDB()
{
    const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext();
    if (!context)
        return;
    context->performBlockAndWait([&] {
        // The paths are taken first: a listing may sweep folders that come later in the list.
        QStringList paths;
        for (const std::shared_ptr<DVItem>& folder : itemManager_->fetchAllDirWithContext(context)) {
            if (folder->entityName() != QLatin1String("DVDirectory")) // folders made locally have no server side
                paths << folder->displayPath();
        }
        for (const QString& path : paths)
            listDirectoryAtPath(path, nullptr);
    });
}

bool DVFileSystemCoordinator::downloadFile1(const std::shared_ptr<DVItem>& item)
{
    if (!item || !itemManager_)
        return false;
    const QString displayPath = item->displayPath();
    const qint64 rights = item->attrbute();
    if (rights == 0)
        Log::write(QStringLiteral("downloadFile attribute is 0: %1").arg(displayPath));
    if (rights != 0 && !(rights & kDownloadRight))
        return false;
    const qint64 remembered = item->syncState();
    if (remembered == kInTransfer)
        return false;
    item->setSyncState(kInTransfer);
    itemManager_->saveChanges(); // every thread sees the item in transfer from now on
    Log::write(QStringLiteral("Begin download file:%1").arg(displayPath));

    const DVObjectID itemID = item->objectID();
    const QString name = PathComponents::lastPathComponent(displayPath);
    DVItemManager* store = itemManager_;
    // Runs once, on the transfer's thread, in that thread's own context.
    auto finished = [this, store, itemID, remembered, name, displayPath](const std::optional<DVError>& error) {
        const std::shared_ptr<DVManagedObjectContext> context = store->submanagedObjectContext();
        const std::shared_ptr<DVItem> mine = context ? context->objectWithIDAs<DVItem>(itemID) : nullptr;
        if (error) {
            if (error->code() == kNoDownloadPermissionCode) {
                showDVAlertWithShowsSuppressionButton(false, kDownloadActionName,
                                                      ErrorMessage::errorForDownloadBadPermissionsName(name));
            } else {
                const bool endsSession = error->code() == kInvalidTokenCode;
                showDVAlertWithShowsSuppressionButton(false, kDownloadActionName, *error, [this, endsSession] {
                    if (endsSession)
                        terminate();
                });
            }
            if (mine)
                mine->setSyncState(remembered);
            store->saveChanges();
            Log::write(QStringLiteral("error download file:%1").arg(displayPath));
            return;
        }
        if (mine)
            mine->setSyncState(kLocalCopyComplete);
        store->saveChanges();
        Log::write(QStringLiteral("end download file:%1").arg(displayPath));
    };

    // The caller waits until the transfer has been handed over, not until it has ended.
    std::promise<bool> handedOver;
    std::future<bool> answer = handedOver.get_future();
    Dispatch::globalAsync([&handedOver, store, itemID, remembered, finished] {
        const std::shared_ptr<DVManagedObjectContext> context = store->submanagedObjectContext();
        const std::shared_ptr<DVItem> mine = context ? context->objectWithIDAs<DVItem>(itemID) : nullptr;
        if (!mine) {
            finished(ErrorMessage::errorForDownload());
            handedOver.set_value(false);
            return;
        }
        // The transfer judges the cache file by the state the item had before this download marked it:
        // in transfer, its cache would count as content not yet uploaded and never be downloaded over.
        // The stand-in state stays in this context and is dropped once the transfer has been handed over.
        mine->setSyncState(remembered);
        const bool started = DVFileTransmitter::downloadFile1(mine, finished);
        context->refreshObject(mine, false);
        handedOver.set_value(started);
    });
    return answer.get();
}
