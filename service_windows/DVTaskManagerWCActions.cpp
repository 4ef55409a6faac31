// DVTaskManagerWC: the user's actions on the rows and on whole tabs. Uploads are paused, resumed and
// dropped through the engine's own actions, which change a record only while its stored status allows
// it; the rows then show what the store holds.
#include "service_windows/DVTaskManagerWC.h"

#include "Diskmere/DVFileSystemCoordinator.h"
#include "Diskmere/DocumentOpener.h"
#include "cache/DVFileCacheManager.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "service_windows/TransferListModel.h"
#include "session/Alert.h"
#include "session/AlertPresenter.h"
#include "session/Localization.h"
#include "store/DVItemManager.h"
#include "store/FileSystem/DVDirectUpload.h"
#include "store/FileSystem/DVItem.h"
#include "store/FileSystem/DVLog.h"
#include "upload/DVDirectUploaderManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFileInfo>
#include <QPushButton>
#include <QUrl>

namespace {

// Called from the background queue in openOrReveal, so the alert is handed to the main thread,
// where windows must be created. The response is ignored because the alert offers no choice.
void showMissingPathAlert()
{
    Dispatch::mainAsync([] {
        Alert alert;
        alert.setMessageText(Localization::text(LocalizationDefaultTable, QStringLiteral("当前路径不存在")));
        alert.setInformativeText(Localization::text(LocalizationDefaultTable, QStringLiteral("无法打开")));
        alert.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("确定")));
        AlertPresenter::beginModal(alert, [](const AlertResponse&) {});
    });
}

// Shows the item selected in a file-manager window (org.freedesktop.FileManager1.ShowItems).
void revealInFileManager(const QString& path)
{
    QDBusMessage show = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    show << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // The call does not wait for a reply, so a file manager that is slow to start holds nothing
    // up.
    QDBusConnection::sessionBus().asyncCall(show);
}

} // namespace

// With reveal false the document is opened, and the file manager is the fallback when openDocument
// returns false. With reveal true the || stops early and openDocument is not called. Both
// arguments are captured by value because the block runs after this method has returned.
void DVTaskManagerWC::openOrReveal(const QString& path, bool reveal)
{
    // The file system may be the volume, whose calls can wait for the server: never on the main thread.
    Dispatch::globalAsync([path, reveal] {
        // exists() follows symbolic links, so a link whose target is gone counts as missing and
        // brings up the alert.
        const QFileInfo info(path);
        if (path.isEmpty() || !info.exists()) {
            showMissingPathAlert();
            return;
        }
        // A desktop entry, a script or a program from the server is shown, never run.
        if (reveal || !DocumentOpener::openDocument(path))
            revealInFileManager(path);
    });
}

// Maps the delegate's button index to an action of the tab: 0 is the first button, any other index
// takes the second action. The row is passed on unchecked, since each action tests it against its
// own list.
void DVTaskManagerWC::rowButton(Tab tab, int row, int button)
{
    switch (tab) {
    case Tab::Uploading: button == 0 ? switchUploadState(row) : deleteTask(row); break;
    case Tab::Synchronized: button == 0 ? openFile(row) : deleteRecord(row); break;
    case Tab::Failed: button == 0 ? selectFailed(row) : deleteFailed(row); break;
    case Tab::Unsynchronized: button == 0 ? selectFailedDoc(row) : uploadFailedDoc(row); break;
    }
}

// ---- uploads ----

void DVTaskManagerWC::switchUploadState(int row)
{
    if (row < 0 || row >= uploadingArr_.size())
        return;
    // uploadingArr_ lists the direct uploads first and the volume uploads after them, so the size
    // of directUploadArr_ is the boundary. With 2 direct and 3 volume uploads, rows 0 and 1 are
    // direct and rows 2 to 4 are volume.
    const DVObjectID record = uploadingArr_.at(row).record;
    const auto context = store_ ? store_->submanagedObjectContext() : nullptr;
    const auto stored = context ? context->objectWithID(record) : nullptr;
    if (!stored)
        return;
    // The status comes from the store, since the list keeps only the record's id. 0 means waiting
    // and leads to a pause; any other value leads to a resume. A null status converts to 0 and so
    // counts as waiting.
    const bool waiting = stored->valueForKey(QStringLiteral("status")).toLongLong() == 0;
    if (row < directUploadArr_.size()) {
        DVDirectUploaderManager& queue = DVDirectUploaderManager::sharedInstance();
        waiting ? queue.pauseDirectUpload(record) : queue.resumeDirectUpload(record);
    } else {
        DVFileCacheManager& cache = DVFileCacheManager::sharedInstance();
        waiting ? cache.pauseUpload(record) : cache.resumeUpload(record);
    }
    reloadUploadingRow(row);
    ifFileIsAllPaused();
}

// Removes the row only after the engine has confirmed that it dropped the record; otherwise the
// list is fetched again.
void DVTaskManagerWC::deleteTask(int row)
{
    if (row < 0 || row >= uploadingArr_.size())
        return;
    const DVObjectID record = uploadingArr_.at(row).record;
    // Worked out before any removal, because taking an entry out of directUploadArr_ moves the
    // boundary that this test relies on.
    const bool direct = row < directUploadArr_.size();
    const bool dropped = direct ? DVDirectUploaderManager::sharedInstance().deleteDirectUpload(record)
                                : DVFileCacheManager::sharedInstance().deleteUpload(record);
    if (dropped) {
        // A Qt model must announce a removal before its data changes and close it afterwards, so
        // both lists are edited between the two calls. The lists are kept up to date even when
        // there is no model yet.
        if (uploadingModel_)
            uploadingModel_->beginRemove(row);
        uploadingArr_.removeAt(row);
        // The same index fits both lists because the direct uploads fill the first rows of
        // uploadingArr_.
        if (direct)
            directUploadArr_.removeAt(row);
        if (uploadingModel_)
            uploadingModel_->endRemove();
    } else {
        // It ended meanwhile: the list follows the store.
        getUploadingArray();
        reloadUploadingTable();
    }
    ifFileIsAllPaused();
    refreshTheCountLabel();
}

// The button's label is the only record of which way the next click goes. The label is compared
// with the localized text, so this test and the setText below must use the same key.
void DVTaskManagerWC::startOrSuspendAll()
{
    if (!startAll_)
        return;
    if (startAll_->text() == Localization::text(LocalizationDefaultTable, QStringLiteral("全部暂停"))) {
        DVFileCacheManager::sharedInstance().pauseAllUploads();
        DVDirectUploaderManager::sharedInstance().pauseAllDirectUploads();
        // Pausing can change many records at once, so the whole list is fetched again instead of
        // being patched row by row.
        getUploadingArray();
        reloadUploadingTable();
        ifFileIsAllPaused();
    } else {
        // This branch sets the label itself, so the next click pauses; the pausing branch leaves
        // that to ifFileIsAllPaused.
        startAll_->setText(Localization::text(LocalizationDefaultTable, QStringLiteral("全部暂停")));
        DVFileCacheManager::sharedInstance().startAllUploads();
        DVDirectUploaderManager::sharedInstance().startAllDirectUploads();
        reloadUploadingTable();
    }
}

// ---- log rows and failed files ----

void DVTaskManagerWC::openFile(int row)
{
    if (row < 0 || row >= synchronizedArr_.size())
        return;
    const QString path = fullPathOfLogPath(synchronizedArr_.at(row)->path());
    // Cuts off the file name and reveals the folder: "/v/a/b.txt" becomes "/v/a". Only the folder
    // has to exist, so this also works for a log row whose file has since been deleted. A path
    // without a slash stays whole, since left(-1) returns the full string.
    openOrReveal(path.left(path.lastIndexOf(QLatin1Char('/'))), true);
}

// Opens the logged file itself, unlike openFile, which goes to its folder.
void DVTaskManagerWC::openDoc(int row)
{
    if (row < 0 || row >= synchronizedArr_.size())
        return;
    openOrReveal(fullPathOfLogPath(synchronizedArr_.at(row)->path()), false);
}

// A failed row tries to open the file first and falls back to showing it in the file manager.
void DVTaskManagerWC::selectFailed(int row)
{
    if (row < 0 || row >= failedArr_.size())
        return;
    openOrReveal(fullPathOfLogPath(failedArr_.at(row)->path()), false);
}

void DVTaskManagerWC::selectFailedDoc(int row)
{
    if (row < 0 || row >= failedDocArr_.size())
        return;
    // The two parts are joined without a separator, so the slash between them has to come from one
    // of the parts.
    openOrReveal(Paths::mountPath() + failedDocArr_.at(row)->displayPath(), true);
}

void DVTaskManagerWC::deleteRecord(int row)
{
    if (row < 0 || row >= synchronizedArr_.size())
        return;
    if (store_)
        store_->removeDVLogItem(synchronizedArr_.at(row));
    // The row is not taken out of synchronizedArr_ here; the tab is shown anew after the store has
    // changed.
    showSynchronizedView();
}

void DVTaskManagerWC::deleteFailed(int row)
{
    if (row < 0 || row >= failedArr_.size())
        return;
    if (store_)
        store_->removeDVLogItem(failedArr_.at(row));
    showFailedView();
}

// Clears one of the two log lists in a single pass. Whether error is null decides which list a log
// belongs to: null for a success, set for a failure. Logs without a path are left alone.
void DVTaskManagerWC::deleteLogs(bool failed)
{
    const auto context = store_ ? store_->submanagedObjectContext() : nullptr;
    if (context) {
        DVFetchRequest request(QStringLiteral("DVLog"));
        request.whereNotNull(QStringLiteral("path"));
        failed ? request.whereNotNull(QStringLiteral("error")) : request.whereNull(QStringLiteral("error"));
        bool ok = false;
        const auto logs = context->fetch<DVLog>(request, &ok);
        // A failed fetch and an empty result both skip the deletion and the saves.
        if (ok && !logs.isEmpty()) {
            for (const auto& log : logs)
                context->deleteObject(log);
            // Saved once after the loop, first the context that holds the deletions and then the
            // store.
            context->save();
            store_->saveChanges();
        }
    }
    failed ? showFailedView() : showSynchronizedView();
}

void DVTaskManagerWC::deleteAllDVlog() { deleteLogs(false); }
void DVTaskManagerWC::deleteAllFailed() { deleteLogs(true); }

void DVTaskManagerWC::uploadFailedDoc(int row)
{
    if (row < 0 || row >= failedDocArr_.size())
        return;
    DVFileSystemCoordinator* coordinator = DVFileSystemCoordinator::defaultCoordinator();
    const auto context = store_ ? store_->submanagedObjectContext() : nullptr;
    // The listed object supplies only its id; the item is looked up again, so one that has
    // vanished from the store is not uploaded.
    const auto item = context ? context->objectWithIDAs<DVItem>(failedDocArr_.at(row)->objectID()) : nullptr;
    if (!item || !coordinator)
        return;
    coordinator->uploadFile1(item);
    showUnsynchronizedView();
}

void DVTaskManagerWC::uploadAllFailedDoc()
{
    DVFileSystemCoordinator* coordinator = DVFileSystemCoordinator::defaultCoordinator();
    const auto context = store_ ? store_->submanagedObjectContext() : nullptr;
    // An item that can no longer be found is skipped and the rest still go up. The tab is
    // refreshed once at the end, not after each item.
    for (const auto& listed : failedDocArr_) {
        const auto item = context ? context->objectWithIDAs<DVItem>(listed->objectID()) : nullptr;
        if (item && coordinator)
            coordinator->uploadFile1(item);
    }
    showUnsynchronizedView();
}
