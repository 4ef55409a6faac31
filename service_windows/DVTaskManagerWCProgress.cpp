// DVTaskManagerWC: the progress interface through which the upload engine keeps the uploading tab in
// step. Main thread; TransferWindows hands the engine's messages over in the order they were sent.
#include "service_windows/DVTaskManagerWC.h"

#include "cache/DVFileCacheManager.h"
#include "service_windows/ByteCountText.h"
#include "service_windows/TransferListModel.h"
#include "store/FileSystem/DVDirectUpload.h"
#include "store/FileSystem/DVFileUpload.h"
#include "store/FileSystem/DVItem.h"
#include "upload/DVDirectUploaderManager.h"

namespace {

// Searches rows from (included) to to (excluded) and returns -1 when nothing matches. Callers pass
// 0 up to the direct count for direct uploads, and the direct count up to the full size for volume
// uploads. With 2 direct rows out of 5 these are 0 to 2 and 2 to 5.
int rowOfRecord(const QList<DVTaskManagerWC::UploadingRow>& rows, const DVObjectID& record, int from, int to)
{
    // A null record means that nothing is running, and it must not match a row.
    if (record.isNull())
        return -1;
    for (int row = from; row < to && row < rows.size(); ++row) {
        if (rows.at(row).record == record)
            return row;
    }
    return -1;
}

} // namespace

// Stores the fraction before the row is reloaded, so that the redraw can pick up the new value. It
// is kept even if the record has no row. Only the volume part of the list is searched.
void DVTaskManagerWC::refreshTheProgress(float fraction)
{
    currentProgress_ = fraction;
    reloadUploadingRow(rowOfRecord(uploadingArr_, currentCell_, int(directUploadArr_.size()), int(uploadingArr_.size())));
}

// The counterpart for direct uploads, which has its own current record, fraction and speed, so
// that the two kinds can run side by side.
void DVTaskManagerWC::refreshAnotherProgress(float fraction)
{
    currentDirectProgress_ = fraction;
    reloadUploadingRow(rowOfRecord(uploadingArr_, currentDirectCell_, 0, int(directUploadArr_.size())));
}

// The speed is kept as finished text, since the row shows it as it stands.
void DVTaskManagerWC::refreshTheSpeed(qint64 bytesPerSecond)
{
    currentSpeed_ = ByteCountText::decimal(bytesPerSecond) + QStringLiteral("/s");
    reloadUploadingRow(rowOfRecord(uploadingArr_, currentCell_, int(directUploadArr_.size()), int(uploadingArr_.size())));
}

void DVTaskManagerWC::refreshAnotherSpeed(qint64 bytesPerSecond)
{
    currentDirectSpeed_ = ByteCountText::decimal(bytesPerSecond) + QStringLiteral("/s");
    reloadUploadingRow(rowOfRecord(uploadingArr_, currentDirectCell_, 0, int(directUploadArr_.size())));
}

// Makes the running volume upload the one that later progress and speed messages apply to. If it
// is not listed, the previous record and its values stay.
void DVTaskManagerWC::refreshUploadingCell()
{
    const DVObjectID running = runningVolumeRecord();
    if (rowOfRecord(uploadingArr_, running, int(directUploadArr_.size()), int(uploadingArr_.size())) < 0)
        return;
    // A new uploader starts measuring afresh, also when it resumes the same record.
    currentCell_ = running;
    // Below 0 means nothing has been reported yet, which keeps 0 free as a real fraction; the cell
    // then falls back on the part counts.
    currentProgress_ = -1;
    currentSpeed_.clear();
}

// Does the same for the direct upload, searching only the rows before the boundary.
void DVTaskManagerWC::refreshUploadingCell1()
{
    const DVObjectID running = runningDirectRecord();
    if (rowOfRecord(uploadingArr_, running, 0, int(directUploadArr_.size())) < 0)
        return;
    // A new uploader starts measuring afresh, also when it resumes the same record.
    currentDirectCell_ = running;
    currentDirectProgress_ = -1;
    currentDirectSpeed_.clear();
}

void DVTaskManagerWC::stopUploadingCell()
{
    // The row is looked up before the uploader is cleared, because the search needs the record
    // that is running now.
    const int row = rowOfRecord(uploadingArr_, runningVolumeRecord(), int(directUploadArr_.size()), int(uploadingArr_.size()));
    if (row < 0)
        return;
    DVFileCacheManager::sharedInstance().setCurrentUploader(nullptr);
    reloadUploadingRow(row);
}

void DVTaskManagerWC::stopUploadingCell1()
{
    // As for the volume upload, the search comes first and the uploader is cleared after it.
    const int row = rowOfRecord(uploadingArr_, runningDirectRecord(), 0, int(directUploadArr_.size()));
    if (row < 0)
        return;
    DVDirectUploaderManager::sharedInstance().setCurrentUploader(nullptr);
    reloadUploadingRow(row);
}

// Takes the finished volume upload out of the list while the uploading tab is on screen. If the
// synchronized tab is showing instead, that one is rebuilt; on other tabs nothing happens.
void DVTaskManagerWC::dealWithFileEndUpload(const DVObjectID& record)
{
    if (isUploadingViewOnScreen()) {
        const int row = rowOfRecord(uploadingArr_, record, int(directUploadArr_.size()), int(uploadingArr_.size()));
        if (row >= 0) {
            if (uploadingModel_)
                uploadingModel_->beginRemove(row);
            uploadingArr_.removeAt(row);
            if (uploadingModel_)
                uploadingModel_->endRemove();
        }
        // Runs even when no row was found, so the count and the pause-all button are brought up to
        // date in either case.
        refreshTheCountLabel();
        ifFileIsAllPaused();
    } else if (isVisible() && currentView() == syncchronizedView()) {
        showSynchronizedView();
    }
}

void DVTaskManagerWC::dealWithFileEndDirectUpload(const DVObjectID& record)
{
    if (isUploadingViewOnScreen()) {
        const int row = rowOfRecord(uploadingArr_, record, 0, int(directUploadArr_.size()));
        if (row >= 0) {
            if (uploadingModel_)
                uploadingModel_->beginRemove(row);
            uploadingArr_.removeAt(row);
            // A direct upload stands in both lists at the same index. Leaving it in this one would
            // shift the boundary and make the first volume row look like a direct upload.
            directUploadArr_.removeAt(row);
            if (uploadingModel_)
                uploadingModel_->endRemove();
        }
        refreshTheCountLabel();
        ifFileIsAllPaused();
    } else if (isVisible() && currentView() == syncchronizedView()) {
        showSynchronizedView();
    }
}

// Rebuilds whichever of the uploading and failed-file tabs is showing, and does nothing on the
// others.
void DVTaskManagerWC::refreshUnsynchronizedCell()
{
    if (isUploadingViewOnScreen())
        showUploadingView();
    else if (isVisible() && currentView() == failedDocView())
        showUnsynchronizedView();
}

void DVTaskManagerWC::addTheUploadingCell(const std::shared_ptr<DVItem>& item)
{
    const auto record = item ? item->dvFileUpload() : nullptr;
    if (!record || rowOfRecord(uploadingArr_, record->objectID(), 0, int(uploadingArr_.size())) >= 0)
        return; // listed already (the tab was fetched after it was queued)
    // Volume uploads go at the very end, which leaves the boundary after the direct uploads where
    // it is.
    const int row = int(uploadingArr_.size());
    if (uploadingModel_)
        uploadingModel_->beginInsert(row);
    uploadingArr_.append({item, record->objectID()});
    if (uploadingModel_)
        uploadingModel_->endInsert();
    refreshTheCountLabel();
    ifFileIsAllPaused();
}

void DVTaskManagerWC::addTheUploadingCell1(const std::shared_ptr<DVDirectUpload>& record)
{
    if (!record || rowOfRecord(uploadingArr_, record->objectID(), 0, int(directUploadArr_.size())) >= 0)
        return;
    // A direct upload goes in at the boundary, not at the end. With 2 direct and 3 volume rows it
    // becomes row 2, and the volume rows move to 3 to 5.
    const int row = int(directUploadArr_.size());
    if (uploadingModel_)
        uploadingModel_->beginInsert(row);
    // Both lists grow before endInsert, so a view that asks for rows at that point finds them in
    // agreement.
    directUploadArr_.append(record);
    uploadingArr_.insert(row, {record, record->objectID()});
    if (uploadingModel_)
        uploadingModel_->endInsert();
    refreshTheCountLabel();
    ifFileIsAllPaused();
}

void DVTaskManagerWC::refreshTheUploadedView() { showUploadingView(); }
