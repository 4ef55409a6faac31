// The transfer-log rows and direct-upload records of DVItemManager, and the fetch of waiting uploads.
// Every operation works in the calling thread's context and saves before it returns.
#include "store/DVItemManager.h"

#include "platform/Log.h"
#include "session/PathUtils.h"
#include "store/PathComponents.h"
#include "store/UnsentContent.h"

#include <QDateTime>
#include <algorithm>

namespace {

// Now, as the transfer window shows it: local time, to the second.
QString timeStampNow()
{
    // Zero-padded fields with the year first make the text sort in time order, as long as the
    // local clock is not set back.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// Lower case gives "Report.PDF" and "report.pdf" the same extension, "pdf".
QString lowerExtension(const QString& name)
{
    return PathComponents::pathExtension(name).toLower();
}

// The failure text of a row: the error's own text, which every error has (its description, else the
// description in its user info, else a text made of its domain and code), so that every failed
// operation is listed among the failures.
QString failureText(const std::optional<DVError>& error)
{
    // A failure reported without an error object still gets a text.
    return error ? error->localizedDescription() : QStringLiteral("unknown error");
}

} // namespace

// Adds one transfer row for an item, a path or both. The result is true only when the row was
// inserted and saved.
bool DVItemManager::createDVLogBy(const std::shared_ptr<DVItem>& item, quint64 oprationType, const QString& path, bool isDir)
{
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    if (!context)
        return false;
    bool saved = false;
    // The block finishes before the call returns, so it can fill saved by reference; leaving it
    // early keeps saved false.
    context->performBlockAndWait([&] {
        const QString timeSamp = timeStampNow();
        const auto log = context->insertNewObject<DVLog>(QStringLiteral("DVLog"));
        if (!log)
            return;
        // Only a null path falls back to the item's display path. An empty but non-null path is
        // stored as given.
        log->setPath(path.isNull() && item ? item->displayPath() : path);
        if (!isDir) {
            // A file row made from a path alone gets neither a size nor an extension here.
            if (item) {
                log->setSize(item->size());
                if (!item->name().isNull())
                    log->setFileExtension(lowerExtension(item->name()));
            }
        } else {
            // A negative size stands for a folder, the same convention by which
            // newSyncItemWithDescriptor1 reads a listed size below zero.
            log->setSize(-1);
        }
        log->setOpType(qint64(oprationType));
        log->setTimeSamp(timeSamp);
        saved = saveContextAndChanges(context);
    });
    return saved;
}

// Works from the path alone, with no item: "/A/b.TXT" gives the file name "b.TXT", the extension
// "txt" and the full path.
bool DVItemManager::createSuccessDVLog(const QString& path)
{
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    if (!context)
        return false;
    bool saved = false;
    context->performBlockAndWait([&] {
        const auto log = context->insertNewObject<DVLog>(QStringLiteral("DVLog"));
        if (!log)
            return;
        const QString fileName = PathComponents::lastPathComponent(path);
        log->setFileName(fileName);
        log->setPath(path);
        log->setFileExtension(lowerExtension(fileName));
        log->setOpType(0);
        log->setTimeSamp(timeStampNow());
        // Written without looking at what the path names, so in these rows -1 does not tell a
        // folder from a file.
        log->setSize(-1);
        saved = saveContextAndChanges(context);
    });
    return saved;
}

// The meaning of path depends on fileName: with a null fileName it is the full path of what
// failed, otherwise it is stored unchanged beside the given name.
bool DVItemManager::createFailedDVLog(const QString& path, quint64 oprationType, const QString& fileName, bool isDir,
                                      const std::optional<DVError>& errorInfo)
{
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    if (!context)
        return false;
    bool saved = false;
    context->performBlockAndWait([&] {
        const auto log = context->insertNewObject<DVLog>(QStringLiteral("DVLog"));
        if (!log)
            return;
        // "/A/b.txt" with a null name is split into the file name "b.txt" and the path "/A".
        if (fileName.isNull()) {
            log->setFileName(PathComponents::lastPathComponent(path));
            log->setPath(PathComponents::stringByDeletingLastPathComponent(path));
        } else {
            log->setFileName(fileName);
            log->setPath(path);
        }
        // Read back from the row, so the given name and the name cut from the path are handled
        // alike.
        log->setFileExtension(lowerExtension(log->fileName()));
        log->setOpType(qint64(oprationType));
        log->setTimeSamp(timeStampNow());
        log->setError(failureText(errorInfo));
        if (isDir)
            log->setSize(-1);
        saved = saveContextAndChanges(context);
    });
    return saved;
}

// The returned record belongs to the calling thread's context; another thread has to look it up by
// its object ID in its own context.
std::shared_ptr<DVDirectUpload> DVItemManager::createDVDirectUpload(const QString& path, const QString& parentDocID)
{
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    if (!context)
        return nullptr;
    std::shared_ptr<DVDirectUpload> upload;
    context->performBlockAndWait([&] {
        upload = context->insertNewObject<DVDirectUpload>(QStringLiteral("DVDirectUpload"));
        if (!upload)
            return;
        upload->setBackupPath(path);
        upload->setParentIdentifier(parentDocID);
        // The size is taken from the disk now, so the file should already be in place at this
        // path.
        upload->setSize(PathUtils::size(path));
        upload->setStatus(0);
        saveContextAndChanges(context);
    });
    return upload;
}

// Folders share the DVDirectUpload entity with files; status 4 instead of 0 sets them apart, and
// no size is recorded.
bool DVItemManager::createDVDirectDirectory(const QString& path, const QString& parentDocID)
{
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    if (!context)
        return false;
    bool saved = false;
    context->performBlockAndWait([&] {
        const auto folder = context->insertNewObject<DVDirectUpload>(QStringLiteral("DVDirectUpload"));
        if (!folder)
            return;
        folder->setBackupPath(path);
        folder->setParentIdentifier(parentDocID);
        folder->setStatus(4);
        saved = saveContextAndChanges(context);
    });
    return saved;
}

// A null row counts as already removed, so the answer is true without touching the store.
bool DVItemManager::removeDVLogItem(const std::shared_ptr<DVLog>& log)
{
    if (!log)
        return true;
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    if (!context)
        return false;
    // The row may come from another thread's context, so it is found again by ID in this one. If
    // it is already gone, nothing is deleted and the result is that of the save.
    if (const std::shared_ptr<DVManagedObject> mine = context->objectWithID(log->objectID()))
        context->deleteObject(mine);
    return saveContextAndChanges(context);
}

QList<std::shared_ptr<DVFileUpload>> DVItemManager::fetchWaitUploadFiles(const std::shared_ptr<DVManagedObjectContext>& context,
                                                                         int limit)
{
    if (!context)
        return {};
    // Edits whose files are still open wait for their close; they never take the place of a record that
    // may go now. The queue may hold thousands of records (a folder of small files copied in): the first
    // few are read, and more only while the edits among them leave too few.
    DVFetchRequest request(QStringLiteral("DVFileUpload"));
    request.where(QStringLiteral("status"), 0);
    for (int batch = std::max(limit, 1) * 2;; batch *= 2) {
        request.setFetchLimit(limit > 0 ? batch : 0);
        const QList<std::shared_ptr<DVFileUpload>> records = context->fetch<DVFileUpload>(request);
        QList<std::shared_ptr<DVFileUpload>> waiting;
        for (const std::shared_ptr<DVFileUpload>& record : records) {
            if (UnsentContent::isPendingEdit(*record))
                continue;
            waiting << record;
            if (limit > 0 && waiting.size() == limit)
                return waiting;
        }
        if (limit <= 0 || records.size() < batch)
            return waiting;
    }
}
