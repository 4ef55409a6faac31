#include "session/ErrorMessage.h"

#include "platform/HttpTransport.h"
#include "session/JsonReply.h"
#include "session/Localization.h"

namespace ErrorMessage {
namespace {

// This and the strings below may be constructed at program start, so the builders must not be
// called from static initialisers in other source files.
const QString kErrorTable = QStringLiteral("DVError");

// The key is passed with its "%@" placeholders unfilled and the values travel beside it, because a
// key with a name already filled in would not match a fixed table entry.
QString defaultText(const QString& key, const QStringList& values = {})
{
    return Localization::text(LocalizationDefaultTable, key, values);
}

QString errorTableText(const QString& key, const QStringList& values = {})
{
    return Localization::text(kErrorTable, key, values);
}

// A catalogue error: POSIX domain, the code, the description and, when there is one, the suggestion.
DVError catalogueError(qint64 code, const QString& description, const QString& recoverySuggestion = {})
{
    QVariantMap userInfo;
    // An empty suggestion leaves the key out altogether, so the presence of the key means that
    // there is a second text to show.
    if (!recoverySuggestion.isEmpty())
        userInfo.insert(NSLocalizedRecoverySuggestionErrorKey, recoverySuggestion);
    return DVError(NSPOSIXErrorDomain, code, description, userInfo);
}

// These keys are shared by several builders; a change to one alters the lookup of every error that
// uses it.
const QString kCheckNetwork = QStringLiteral("请检查网络状态后重试");
const QString kCannotUpload = QStringLiteral("无法执行上传操作");
const QString kCannotDownload = QStringLiteral("无法执行下载操作");
const QString kPathMissing = QStringLiteral("路径\"%@\"不存在，可能其所在路径发生变更");
const QString kCreateFailed = QStringLiteral("文档创建失败。");

// A code stands for a condition, not for an operation: kUserFrozen serves upload, rename, move and
// create alike. A caller that branches on the code cannot learn from it which operation was
// refused.
constexpr qint64 kNoPermission = 403002;
constexpr qint64 kInvalidName = 400012;
constexpr qint64 kOutbox = 403155;
constexpr qint64 kUserFrozen = 403171;
constexpr qint64 kDocFrozen = 403172;
constexpr qint64 kLocked = 403031;
constexpr qint64 kMoveLocked = 403176;
constexpr qint64 kRenameTypeForbidden = 403182;
constexpr qint64 kUploadTypeBanned = 403181;
constexpr qint64 kSizeLimit = 403070;
constexpr qint64 kUserNotAuthenticated = 403179;
constexpr qint64 kCreatorNotAuthenticated = 403180;

} // namespace

// This and the cancel error skip catalogueError(), so they carry neither a description nor a
// suggestion; a caller recognises them by code.
DVError errorForForbiden() { return DVError(NSPOSIXErrorDomain, DVErrorCodeForbidden); }

DVError errorForOperationCancel() { return DVError(NSPOSIXErrorDomain, DVErrorCodeCancelled); }

// The three offline errors share the generic code and the same suggestion. Only the description
// differs: this one speaks of uploading, errorForNetBreak() names no operation, and
// errorForNetDownWhenDownload() speaks of downloading.
DVError errorForNetDown()
{
    return catalogueError(DVErrorCodeGeneric, defaultText(QStringLiteral("您的客户端已离线，无法上传文档。")),
                          defaultText(kCheckNetwork));
}

DVError errorForNetBreak()
{
    return catalogueError(DVErrorCodeGeneric, defaultText(QStringLiteral("您的客户端已离线。")),
                          defaultText(kCheckNetwork));
}

DVError errorForNetDownWhenDownload()
{
    return catalogueError(DVErrorCodeGeneric, defaultText(QStringLiteral("您的客户端已离线，无法下载文档。")),
                          defaultText(kCheckNetwork));
}

DVError errorForDownload()
{
    // This key ends in a full stop and is therefore a different entry from kCannotDownload; the
    // two cannot be merged without touching the tables.
    return catalogueError(DVErrorCodeGeneric, defaultText(QStringLiteral("无法执行下载操作.")));
}

// Shares its description with errorForInvalidPath(). The suggestion tells them apart: here the
// place does not accept uploads, there the target folder does not exist.
DVError errorForVirtualPath()
{
    return catalogueError(DVErrorCodeGeneric, defaultText(kCreateFailed),
                          defaultText(QStringLiteral("您不能在此位置上传文档")));
}

DVError errorForInvalidPath()
{
    return catalogueError(DVErrorCodeGeneric, defaultText(kCreateFailed),
                          defaultText(QStringLiteral("目标文件夹不存在，可能其所在路径发生变更")));
}

// The description names the failed operation and the suggestion gives the cause with the path
// filled in. For "/a/b" the suggestion key becomes 路径"/a/b"不存在，可能其所在路径发生变更, before any
// translation.
DVError errorForDownloadInvalidPathName(const QString& path)
{
    return catalogueError(DVErrorCodeGeneric, defaultText(kCannotDownload), defaultText(kPathMissing, {path}));
}

DVError errorForUploadInvalidPathName(const QString& path)
{
    return catalogueError(DVErrorCodeGeneric, defaultText(kCannotUpload), defaultText(kPathMissing, {path}));
}

// The upload, delete and download variants share code 403002 and put the folder name into the
// suggestion; only the texts tell which right is missing.
DVError errorForBadPermissionsName(const QString& folderName)
{
    return catalogueError(kNoPermission, defaultText(kCannotUpload),
                          defaultText(QStringLiteral("您对目标文件夹\"%@\"没有新建权限"), {folderName}));
}

DVError errorForInvalidName()
{
    // The list of forbidden characters is only wording here. The check itself belongs to the
    // caller, and this text has to be kept in step with it.
    return catalogueError(kInvalidName, defaultText(kCannotUpload),
                          defaultText(QStringLiteral("文档名称不能包含下列任何字符：\\ / : * ? \" < > |")));
}

DVError errorForDeleteBadPermissionsName(const QString& folderName)
{
    return catalogueError(kNoPermission, defaultText(QStringLiteral("无法执行删除操作")),
                          defaultText(QStringLiteral("您对目标文件夹\"%@\"没有删除权限"), {folderName}));
}

DVError errorForDownloadBadPermissionsName(const QString& folderName)
{
    return catalogueError(kNoPermission, defaultText(kCannotDownload),
                          defaultText(QStringLiteral("您对目标文件夹\"%@\"没有下载权限"), {folderName}));
}

// The folder name goes into the description, unlike in the permission errors above, because there
// is no suggestion to hold it.
DVError errorForAddFavoriteToVirtualEntry(const QString& folderName)
{
    return catalogueError(DVErrorCodeGeneric,
                          defaultText(QStringLiteral("无法执行收藏操作，您对文件夹\"%@\"没有显示权限"), {folderName}));
}

DVError errorForDisableClient()
{
    return catalogueError(DVErrorCodeGeneric, defaultText(QStringLiteral("管理员已禁止此类客户端登陆")));
}

// The three outbox errors share code 403155 and state operation and reason together in the
// description, without a suggestion.
DVError errorForDeleteFileOutbox()
{
    return catalogueError(kOutbox, defaultText(QStringLiteral("无法执行删除操作，您没有对发送文件箱目录的操作权限。")));
}

DVError errorForRanameFileOutbox()
{
    return catalogueError(kOutbox, defaultText(QStringLiteral("无法执行重命名操作，您没有对发送文件箱目录的操作权限。")));
}

DVError errorForMoveFileOutbox()
{
    return catalogueError(kOutbox, defaultText(QStringLiteral("无法执行移动操作，您没有对发送文件箱目录的操作权限。")));
}

DVError errorForOperateUploadfileForbiden()
{
    return catalogueError(DVErrorCodeGeneric, defaultText(QStringLiteral("无法执行此操作，文件正在上传。")));
}

// Frozen errors come in pairs for an operation, 403171 for the account and 403172 for the
// document, each with a single text.
DVError errorForUploadUserFrozen()
{
    return catalogueError(kUserFrozen, defaultText(QStringLiteral("无法执行上传操作，您的账号已被冻结")));
}

DVError errorForUploadDocFrozen()
{
    return catalogueError(kDocFrozen, defaultText(QStringLiteral("无法执行上传操作，该文档已被冻结")));
}

DVError errorForRenameUserFrozen()
{
    return catalogueError(kUserFrozen, defaultText(QStringLiteral("无法执行重命名操作，您的账号已被冻结")));
}

DVError errorForRenameDocFrozen()
{
    return catalogueError(kDocFrozen, defaultText(QStringLiteral("无法执行重命名操作，该文档已冻结")));
}

DVError errorForRenameDocForbidden()
{
    return catalogueError(kDocFrozen, defaultText(QStringLiteral("无法执行重命名操作，操作的对象类型不正确")));
}

DVError errorForMoveUserFrozen()
{
    return catalogueError(kUserFrozen, defaultText(QStringLiteral("无法执行移动操作，您的账号已被冻结")));
}

DVError errorForMoveDocFrozen()
{
    return catalogueError(kDocFrozen, defaultText(QStringLiteral("无法执行移动操作，该文档已被冻结")));
}

DVError errorForCreateUserFrozen()
{
    return catalogueError(kUserFrozen, defaultText(QStringLiteral("无法执行新建操作，您的账号已被冻结")));
}

DVError errorForCreateDocFrozen()
{
    return catalogueError(kDocFrozen, defaultText(QStringLiteral("无法执行新建操作，该文档已被冻结")));
}

// The order of the values matters: the file name fills the first placeholder and the lock holder
// the second. The angle brackets and curly quotes are part of the key.
DVError errorForLockRenameFile(const QString& fileName, const QString& lockUser)
{
    return catalogueError(kLocked, errorTableText(QStringLiteral("无法执行重命名操作，文件 “<%@>” 已被 <%@> 锁定"),
                                                  {fileName, lockUser}));
}

DVError errorForLockRemoveFile(const QString& fileName, const QString& lockUser)
{
    return catalogueError(kLocked, errorTableText(QStringLiteral("无法执行删除操作，文件 “<%@>” 已被 <%@> 锁定"),
                                                  {fileName, lockUser}));
}

// Moving a locked file has its own code, 403176, while rename and remove share 403031. Code that
// looks for locks by number has to test both.
DVError errorForLockMoveFile(const QString& fileName, const QString& lockUser)
{
    return catalogueError(kMoveLocked, errorTableText(QStringLiteral("无法执行移动操作，文件 “<%@>” 已被 <%@> 锁定"),
                                                      {fileName, lockUser}));
}

DVError errForRenameFileTypeForbidden(const QString& fileName)
{
    return catalogueError(kRenameTypeForbidden,
                          errorTableText(QStringLiteral("重命名失败，文件 “%@” 的格式已被管理员禁用"), {fileName}));
}

// Mixes the tables: the general description comes from the default table and the suggestion with
// the file name from "DVError". Each key must exist in its own table.
DVError errForUploadDocTypeBanned(const QString& fileName)
{
    return catalogueError(kUploadTypeBanned, defaultText(kCannotUpload),
                          errorTableText(QStringLiteral("文件 “%@” 的格式已被禁止上传"), {fileName}));
}

// The size is inserted as given, so the caller formats it with its unit: "a.zip" and "2GB" give 文件
// “a.zip” 已大于2GB文件大小的限制.
DVError errorForUploadDocSizeLimit(const QString& fileName, const QString& size)
{
    return catalogueError(kSizeLimit, defaultText(kCannotUpload),
                          errorTableText(QStringLiteral("文件 “%@” 已大于%@文件大小的限制"), {fileName, size}));
}

// From here on, four operations (upload, rename, create, move) each have one error for the user
// and one for the document's creator. The code says whose authentication is lacking and the text
// says which operation was refused.
DVError errorForUserNotAuthenticateUpload()
{
    return catalogueError(kUserNotAuthenticated, errorTableText(QStringLiteral("您未完成实名认证，无法执行上传操作。")));
}

DVError errForCreateDocNotAuthenticateUpload()
{
    return catalogueError(kCreatorNotAuthenticated,
                          errorTableText(QStringLiteral("该文档的创建者未完成实名认证，无法在其文档下执行上传操作。")));
}

DVError errorForUserNotAuthenticateRename()
{
    return catalogueError(kUserNotAuthenticated, errorTableText(QStringLiteral("您未完成实名认证，无法执行重名操作。")));
}

DVError errorForCreateDocNotAuthenticateRename()
{
    return catalogueError(kCreatorNotAuthenticated,
                          errorTableText(QStringLiteral("该文档的创建者未完成实名认证，无法在其文档下执行重命名操作。")));
}

DVError errorForUserNotAuthenticateCreate()
{
    return catalogueError(kUserNotAuthenticated, errorTableText(QStringLiteral("您未完成实名认证，无法执行新建操作。")));
}

DVError errorForCreateDocNotAuthenticateCreate()
{
    return catalogueError(kCreatorNotAuthenticated,
                          errorTableText(QStringLiteral("该文档的创建者未完成实名认证，无法在其文档下执行新建操作。")));
}

DVError errForUserNotAuthenticateMove()
{
    return catalogueError(kUserNotAuthenticated, errorTableText(QStringLiteral("您未完成实名认证，无法执行移动操作。")));
}

DVError errorForCreateDocNotAuthenticateMove()
{
    return catalogueError(kCreatorNotAuthenticated,
                          errorTableText(QStringLiteral("该文档的创建者未完成实名认证，无法在其文档下执行移动操作。")));
}

DVError errorForErrorList(const DVError& error)
{
    // The tables are keyed by the plain decimal code, so code 403002 is looked up as "403002".
    const QString key = QString::number(error.code());
    // The order sets the priority: a code present in both tables takes its text from "Messages".
    for (const QString& table : {QStringLiteral("Messages"), QStringLiteral("BackUpMessages")}) {
        const QString text = Localization::text(table, key);
        // A result equal to the key would show the user a bare number, so it is passed over and
        // the next table gets its turn.
        if (!text.isEmpty() && text != key)
            return DVError(DVServerErrorDomain, error.code(), text);
    }
    // Returning the original keeps its domain, texts and user info for a code without an entry.
    return error;
}

DVError errorForFailedRequest(const DVError& error)
{
    QString text;
    if (error.domain() == DVJsonErrorDomain) {
        text = defaultText(QStringLiteral("服务器的回复无法识别。"));
    } else if (error.domain() == HttpTransportErrorDomain) {
        switch (error.code()) {
        case HttpTransportError::TimedOut:
            text = defaultText(QStringLiteral("服务器没有及时响应，请稍后重试。"));
            break;
        case HttpTransportError::NotConnectedToInternet:
            text = defaultText(QStringLiteral("您的客户端已离线。"));
            break;
        case HttpTransportError::SecureConnectionFailed:
        case HttpTransportError::ServerCertificateUntrusted:
            text = defaultText(QStringLiteral("无法与服务器建立安全连接。"));
            break;
        default:
            text = defaultText(QStringLiteral("无法连接到服务器，请检查服务器地址和端口。"));
            break;
        }
    } else {
        return error;
    }
    return catalogueError(DVErrorCodeGeneric, text, defaultText(kCheckNetwork));
}

} // namespace ErrorMessage
