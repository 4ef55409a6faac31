#pragma once
// What the rows of the four lists show, one cell view per list. Each makes the row's TransferCell from
// values read afresh from the store; the delegate draws it.
//   DVUploadingCellView: a waiting, running or paused upload (direct or volume): name, percentage and bar,
//     speed or state text, the pause / resume button and the cancel button.
//   DVSynchronizedCellView: a log row of an operation that succeeded: name, time, size, reveal and clear.
//   DVFailedCellView: a log row of a failure: name, time, failure text, open and clear.
//   DVUnsynchronizedCellView: a volume file whose upload failed: name, full path, size, reveal and re-upload.
#include "service_windows/TransferCell.h"

#include <QVariantMap>
#include <memory>

class DVLog;

// The document-type picture of a lower-case extension: a null text (a folder) gives "folder_normal",
// an extension the table lacks (the empty one too) the table's "other" entry.
QString imageWithDocType(const QVariantMap& fileTypeImage, const QString& extension);
// The operation picture of a log row's opType; empty for an unknown one.
QString imageWithOpType(qint64 opType);

struct DVUploadingCellView {
    QString fileName;
    QString extension; // lower-case
    qint64 uploadPartIndex = 0;
    qint64 totalPartIndex = 0;
    qint64 status = 0;
    bool running = false;        // the upload running now, with the network reachable
    double liveFraction = -1;    // the running upload's last reported fraction; below 0: none
    QString speedText;           // the running upload's last reported speed
    // The state button is button 0, the cancel button button 1.
    TransferCell cell(const QVariantMap& fileTypeImage) const;
};

struct DVSynchronizedCellView {
    // Button 0 reveals the folder, button 1 clears the row.
    static TransferCell cell(const std::shared_ptr<DVLog>& log, const QVariantMap& fileTypeImage);
};

struct DVFailedCellView {
    // Button 0 opens the file, button 1 clears the row.
    static TransferCell cell(const std::shared_ptr<DVLog>& log, const QVariantMap& fileTypeImage);
};

struct DVUnsynchronizedCellView {
    // sizeOnDisk: the cache file's size, -1 when it is missing. Button 0 reveals, button 1 uploads again.
    static TransferCell cell(const QString& name, const QString& extension, const QString& fullPath, qint64 sizeOnDisk,
                             const QVariantMap& fileTypeImage);
};
