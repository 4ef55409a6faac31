// The server folder of a local folder being uploaded: made with the folder's name, refusing a name that is
// taken; when it is taken the user chooses between the server's suggested name, merging into the folder
// that is there, and leaving the folder out. The dialog and the failure alert run on the main thread while
// this thread waits for the answer.
#include "upload/DVDirectUploaderManager.h"

#include "platform/Log.h"
#include "session/AlertPresenter.h"
#include "session/DVAlert.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "session/JsonReply.h"
#include "session/Localization.h"

namespace {

constexpr qint64 kNameTaken = 403039;
constexpr qint64 kOndupRefuse = 1;
constexpr qint64 kOndupOtherName = 2;
constexpr qint64 kOndupMerge = 3;

// The reply as an object: an empty map when the call gave none, or something that is no object.
QVariantMap parsedReply(const std::optional<QByteArray>& data)
{
    return data ? JsonReply::parseObject(*data).value_or(QVariantMap()) : QVariantMap();
}

QVariantMap createFolder(const QString& parentID, const QString& name, qint64 ondup, std::optional<DVError>* error)
{
    return parsedReply(DVNetworking::sharedNetworking().requestCreateDirWithParentDocID(parentID, name, ondup, error));
}

} // namespace

std::optional<QVariantMap> DVDirectUploaderManager::dealWithTheErrorNameClashes(const QString& parentDocID, const QString& name,
                                                                                std::optional<DVError>* error)
{
    const std::optional<QVariantMap> suggestion = DVNetworking::sharedNetworking().getDirSuggestName(parentDocID, name);
    const QString suggestedName = suggestion ? suggestion->value(QStringLiteral("name")).toString() : QString();

    Alert dialog;
    dialog.setAlertStyle(Alert::Style::Warning);
    dialog.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("重命名")));
    dialog.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("合并上传")));
    dialog.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("取消上传")));
    dialog.setMessageText(Localization::text(LocalizationDefaultTable, QStringLiteral("目标位置已存在同名文档")));
    dialog.setInformativeText(Localization::text(LocalizationDefaultTable, QStringLiteral("选择重命名，当前文件夹自动重命名为%@"), {suggestedName}));
    // On the main thread it runs there; from a worker, this thread waits without time limit.
    const AlertResponse answer = AlertPresenter::runModal(dialog);
    if (answer.buttonIndex == 0)
        return createFolder(parentDocID, suggestedName, kOndupOtherName, error);
    if (answer.buttonIndex == 1)
        return createFolder(parentDocID, name, kOndupMerge, error);
    Log::write(QStringLiteral("NOTE: the upload of the folder %1 was cancelled at its name clash").arg(name));
    return std::nullopt;
}

QString DVDirectUploaderManager::createServerFolder(const QString& parentID, const QString& name)
{
    std::optional<DVError> error;
    std::optional<QVariantMap> reply = createFolder(parentID, name, kOndupRefuse, &error);
    if (error && error->code() == kNameTaken) {
        error.reset();
        reply = dealWithTheErrorNameClashes(parentID, name, &error);
        if (!reply)
            return {};
    }
    const QString folderID = reply->value(QStringLiteral("docid")).toString();
    if (!error && !folderID.isEmpty())
        return folderID;
    // A reply that names no folder fails like a refusal.
    const DVError failure = error ? *error : DVError(DVJsonErrorDomain, DVJsonErrorCodeNotJson);
    Log::write(QStringLiteral("ERROR: the server folder %1 could not be made: %2").arg(name, failure.description()));
    AlertPresenter::runModal(DVAlert::defaultDVAlertWithShowsSuppressionButton(true, ErrorMessage::errorForErrorList(failure)));
    return {};
}
