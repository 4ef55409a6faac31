// The name-clash dialog of a direct upload (403039): rename to the server's suggestion, overwrite, or
// cancel the upload. The record keeps its status until the user answers; meanwhile the direct queue
// skips it, so no second dialog is stacked for the same record.
#include "upload/DVDirectUploadRequest.h"

#include "cache/DVFileCacheManager.h"
#include "platform/Dispatch.h"
#include "session/AlertPresenter.h"
#include "session/DVNetworking.h"
#include "session/Localization.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"
#include "upload/DVDirectUploaderManager.h"
#include "upload/DVUploadWindows.h"

// Puts up the dialog and goes on without an answer; the choice is handled in the closure given to
// beginModal. The closure holds the object id, not the record, and looks the record up again,
// since a managed object belongs to the context it came from.
void DVDirectUploadRequest::showNameClashDialog()
{
    const auto record = freshRecord();
    if (!record)
        return;
    const std::optional<QVariantMap> suggestion = DVNetworking::sharedNetworking().getFileSuggestName(
        record->parentIdentifier(), PathComponents::lastPathComponent(record->backupPath()));
    const QString suggestedName = suggestion ? suggestion->value(QStringLiteral("name")).toString() : QString();
    const DVObjectID id = record->objectID();
    // Set before the dialog goes up: a record still at 0 counts as waiting, so a timer check in
    // between could start it again.
    DVDirectUploaderManager::sharedInstance().setAwaitingAnswer(id, true);

    Alert alert;
    alert.setAlertStyle(Alert::Style::Warning);
    // The order in which the buttons are added fixes the index tested below: 0 renames, 1
    // overwrites, 2 cancels.
    alert.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("重命名")));
    alert.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("覆盖")));
    alert.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("取消上传")));
    alert.setMessageText(Localization::text(LocalizationDefaultTable, QStringLiteral("目标位置已存在同名文档")));
    alert.setInformativeText(
        Localization::text(LocalizationDefaultTable, QStringLiteral("选择重命名，当前文件夹将重命名为%@"), {suggestedName}));
    DVItemManager* manager = itemManager();
    AlertPresenter::beginModal(alert, [id, suggestedName, manager](const AlertResponse& response) {
        // The main thread's context.
        const auto context = manager ? manager->managedObjectContext() : nullptr;
        const auto answered = context ? context->objectWithIDAs<DVDirectUpload>(id) : nullptr;
        if (answered) {
            if (response.buttonIndex == 0) {
                answered->setSuggestName(suggestedName);
                answered->setStatus(0);
            } else if (response.buttonIndex == 1) {
                answered->setStatus(0);
                answered->setCover(true);
            } else {
                // 3 takes the record out of the queue, which starts only status 0;
                // resumeDirectUpload can still bring it back to 0.
                answered->setStatus(3);
            }
            context->save();
            manager->saveChanges();
        }
        if (response.buttonIndex > 1)
            Dispatch::mainAsync([id] { DVUploadWindows::current()->dealWithFileEndDirectUpload(id); });
        // Lifted after the new status is saved and before the check is queued. Earlier, a check
        // could start the record without the answer; later, the queued check could skip it.
        DVDirectUploaderManager::sharedInstance().setAwaitingAnswer(id, false);
        DVFileCacheManager::sharedInstance().uploadQueue().async(
            [] { DVDirectUploaderManager::sharedInstance().checkDirectUploadTask(); });
    });
}
