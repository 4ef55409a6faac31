// The paths the user chose for a direct upload become records: a file one waiting record, a folder its
// server folder, a folder record, a success row and then its entries, queued from a worker of the global
// queue. Entries are looked at with lstat semantics: a symbolic link inside a chosen folder is not
// followed (a link to an ancestor would make server folders without end, one to ~/.ssh would send files
// nobody chose), and only regular files and folders are taken (reading a FIFO would block
// "uploading.queue" for good).
#include "upload/DVDirectUploaderManager.h"

#include "cache/DVFileCacheManager.h"
#include "cache/DVServiceWindows.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "session/AlertPresenter.h"
#include "session/DVAlert.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "store/DVItemManager.h"
#include "store/FileSystem/DVDirectUpload.h"
#include "store/PathComponents.h"
#include "upload/DVUploadWindows.h"

#include <QFile>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

DVItemManager* itemManager() { return DVFileCacheManager::sharedInstance().itemManager(); }

// The standard alert, shown after the alerts queued before it; the caller goes on at once.
void tellUser(const DVError& error)
{
    AlertPresenter::beginModal(DVAlert::defaultDVAlertWithShowsSuppressionButton(true, error), {});
}

// The type of what is at the path: through a link when followLinks, of the link itself otherwise.
fs::file_type typeAt(const QString& path, bool followLinks)
{
    const fs::path where(QFile::encodeName(path).toStdString());
    std::error_code error;
    const fs::file_status status = followLinks ? fs::status(where, error) : fs::symlink_status(where, error);
    return error ? fs::file_type::not_found : status.type();
}

// The names in the folder, in the order the file system gives them; empty when it cannot be listed.
std::optional<QStringList> entryNames(const QString& folder)
{
    std::error_code error;
    fs::directory_iterator entries(fs::path(QFile::encodeName(folder).toStdString()), error);
    if (error)
        return std::nullopt;
    // Stepped with an error code: the iterator's own increment throws on a failed read.
    QStringList names;
    for (; entries != fs::directory_iterator(); entries.increment(error))
        names << QFile::decodeName(QByteArray::fromStdString(entries->path().filename().string()));
    if (error)
        return std::nullopt;
    return names;
}

// A chosen path as the user gave it, without the separators at its end ("/a/b/" names the folder "b").
QString withoutTrailingSeparators(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

void DVDirectUploaderManager::processDircetUploadWithPath(const QString& path, const QString& parentID)
{
    queuePath(withoutTrailingSeparators(path), parentID, true);
}

void DVDirectUploaderManager::queuePath(const QString& path, const QString& parentID, bool chosen)
{
    const fs::file_type type = typeAt(path, chosen);
    if (type == fs::file_type::not_found) {
        tellUser(ErrorMessage::errorForUploadInvalidPathName(path));
        return;
    }
    if (type == fs::file_type::symlink) {
        Log::write(QStringLiteral("NOTE: a symbolic link inside a folder being uploaded is not followed: %1").arg(path));
        return;
    }
    if (type != fs::file_type::regular && type != fs::file_type::directory) {
        Log::write(QStringLiteral("NOTE: only regular files and folders are uploaded; skipped: %1").arg(path));
        return;
    }
    QString parent = parentID;
    if (parent.isEmpty())
        parent = getMyDocumentsDocID();
    if (parent.isEmpty()) {
        // Nothing to send it to: created and queued nowhere.
        Log::write(QStringLiteral("ERROR: no destination for the direct upload of %1: the server names no own documents").arg(path));
        tellUser(ErrorMessage::errorForInvalidPath());
        return;
    }
    if (type == fs::file_type::regular)
        queueFile(path, parent);
    else
        queueFolder(path, parent);
}

void DVDirectUploaderManager::queueFile(const QString& path, const QString& parentID)
{
    DVItemManager* manager = itemManager();
    const auto record = manager ? manager->createDVDirectUpload(path, parentID) : nullptr;
    if (!record) {
        Log::write(QStringLiteral("ERROR: no direct-upload record could be made for %1").arg(path));
        return;
    }
    if (!DVServiceWindows::current()->uploadingViewVisible())
        return;
    const DVObjectID id = record->objectID();
    Dispatch::mainAsync([manager, id] {
        const auto context = manager->managedObjectContext();
        if (const auto row = context ? context->objectWithIDAs<DVDirectUpload>(id) : nullptr)
            DVUploadWindows::current()->addTheUploadingCell1(row);
    });
}

void DVDirectUploaderManager::queueFolder(const QString& path, const QString& parentID)
{
    const QString folderID = createServerFolder(parentID, PathComponents::lastPathComponent(path));
    if (folderID.isEmpty())
        return;
    DVItemManager* manager = itemManager();
    if (!manager)
        return;
    manager->createDVDirectDirectory(path, parentID);
    manager->createSuccessDVLog(DVNetworking::sharedNetworking().convertDisplayPathByDocID(folderID));
    const std::optional<QStringList> names = entryNames(path);
    if (!names) {
        Log::write(QStringLiteral("WARRING: the folder %1 cannot be listed; nothing in it is uploaded").arg(path));
        return;
    }
    Dispatch::globalAsync([this, path, folderID, names = *names] {
        for (const QString& name : names) {
            if (name.contains(QLatin1String(".DS")))
                continue;
            queuePath(PathComponents::stringByAppendingPathComponent(path, name), folderID, false);
        }
        resfreshUploadFile();
    });
}
