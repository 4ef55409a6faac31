/*
 * Turns stored values into the texts, picture names and buttons that a transfer row shows. Each
 * builder fills a fresh cell and keeps no state, so a row changes only when it is built again. The
 * order in which buttons are added matters, because a click is reported by index and the window
 * picks the action from it.
 */
#include "service_windows/DVTransferCellViews.h"

#include "service_windows/ByteCountText.h"
#include "session/Localization.h"
#include "store/FileSystem/DVLog.h"

#include <cmath>

namespace {

// A missing size (a folder logs -1, a missing file measures -1) reads "--", never a negative count.
QString sizeText(bool known, qint64 bytes)
{
    // 0 is a real size and is shown as such; only an unknown or negative one gives the dashes.
    return known && bytes >= 0 ? ByteCountText::decimal(bytes) : QStringLiteral("--");
}

// "/a/b.txt" gives "b.txt". A path without a slash is returned whole, and one that ends in a slash
// gives an empty text.
QString lastComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

QString imageWithDocType(const QVariantMap& fileTypeImage, const QString& extension)
{
    // Null and empty differ here: null stands for a folder, while empty is a file without an
    // extension and goes on to the table.
    if (extension.isNull())
        return QStringLiteral("folder_normal");
    const QString named = fileTypeImage.value(extension).toString();
    return named.isEmpty() ? fileTypeImage.value(QStringLiteral("other")).toString() : named;
}

QString imageWithOpType(qint64 opType)
{
    switch (opType) {
    case 0: return QStringLiteral("icon_upload");
    case 1: return QStringLiteral("icon_delete");
    case 2: return QStringLiteral("icon_rename");
    case 3: return QStringLiteral("icon_dupload");
    // With an empty name the delegate draws no operation picture and does not indent the file
    // name.
    default: return {};
    }
}

TransferCell DVUploadingCellView::cell(const QVariantMap& fileTypeImage) const
{
    TransferCell cell;
    cell.fileName = fileName;
    cell.opImage = QStringLiteral("icon_upload");
    // A null extension would select the folder picture, so it is turned into an empty one first.
    cell.docImage = imageWithDocType(fileTypeImage, extension.isNull() ? QStringLiteral("") : extension);
    // Without a live value the finished parts give the share, and a total of 0 gives 0 instead of
    // a division by zero. 3 of 8 parts is 0.375, which reads "37%" and sets the bar to 37.5.
    float fraction = totalPartIndex != 0 ? float(uploadPartIndex) / float(totalPartIndex) : 0.0f;
    // A reported fraction replaces the part count only while this upload is running, so a value
    // left from earlier does not show on a waiting row.
    if (running && liveFraction >= 0)
        fraction = float(liveFraction);
    if (status == 2)
        fraction = 1.0f; // done; its row goes with the end's message

    // Cut off rather than rounded, so 99.9 reads "99%" and not a finished upload.
    cell.progressText = QStringLiteral("%1%").arg(int(std::trunc(100.0f * fraction)));
    cell.progressValue = 100.0 * double(fraction);
    TransferCellButton state;
    // The tool tip names what a click will do, the state text what the upload is doing now. Status
    // 1 is paused; every other status gets the pause action.
    if (status == 1) {
        state.image = QStringLiteral("icom_pause");
        state.toolTip = Localization::text(LocalizationDefaultTable, QStringLiteral("开始"));
        cell.stateText = Localization::text(LocalizationDefaultTable, QStringLiteral("已暂停"));
    } else {
        state.image = QStringLiteral("icon_start");
        state.toolTip = Localization::text(LocalizationDefaultTable, QStringLiteral("暂停"));
        cell.stateText = running ? speedText : Localization::text(LocalizationDefaultTable, QStringLiteral("等待上传"));
    }
    cell.buttons = {state, {QStringLiteral("btn_cancel"), Localization::text(LocalizationDefaultTable, QStringLiteral("取消"))}};
    return cell;
}

TransferCell DVSynchronizedCellView::cell(const std::shared_ptr<DVLog>& log, const QVariantMap& fileTypeImage)
{
    TransferCell cell;
    cell.fileName = lastComponent(log->path());
    cell.opImage = imageWithOpType(log->opType());
    cell.detail = log->timeSamp();
    // A null size is tested on the raw value, separately from the -1 that a folder logs. Either
    // one leaves the size unknown, and the row then gets the folder picture.
    const bool known = !log->valueForKey(QStringLiteral("size")).isNull() && log->size() != -1;
    cell.docImage = imageWithDocType(fileTypeImage, known ? log->fileExtension() : QString());
    cell.sizeText = sizeText(known, log->size());
    cell.buttons = {{QStringLiteral("btn_reveal"), Localization::text(LocalizationDefaultTable, QStringLiteral("打开所在位置"))},
                    {QStringLiteral("btn_clear"), Localization::text(LocalizationDefaultTable, QStringLiteral("清除"))}};
    return cell;
}

TransferCell DVFailedCellView::cell(const std::shared_ptr<DVLog>& log, const QVariantMap& fileTypeImage)
{
    TransferCell cell;
    cell.opImage = imageWithOpType(log->opType());
    cell.docImage = imageWithDocType(fileTypeImage, log->fileExtension());
    // Falls back on the last part of the path when the log holds no file name.
    cell.fileName = log->fileName().isEmpty() ? lastComponent(log->path()) : log->fileName();
    cell.detail = log->timeSamp() + QStringLiteral("  ") + log->error();
    cell.buttons = {{QStringLiteral("btn_open"), Localization::text(LocalizationDefaultTable, QStringLiteral("打开所在位置"))},
                    {QStringLiteral("btn_clear"), Localization::text(LocalizationDefaultTable, QStringLiteral("清除"))}};
    return cell;
}

TransferCell DVUnsynchronizedCellView::cell(const QString& name, const QString& extension, const QString& fullPath,
                                            qint64 sizeOnDisk, const QVariantMap& fileTypeImage)
{
    TransferCell cell;
    cell.fileName = name;
    // These rows are files, so a missing extension must not lead to the folder picture.
    cell.docImage = imageWithDocType(fileTypeImage, extension.isNull() ? QStringLiteral("") : extension);
    cell.detail = fullPath;
    // The size always counts as known here; a missing cache file arrives as -1 and still reads
    // "--".
    cell.sizeText = sizeText(true, sizeOnDisk);
    cell.buttons = {{QStringLiteral("btn_reveal"), Localization::text(LocalizationDefaultTable, QStringLiteral("打开所在位置"))},
                    {QStringLiteral("btn_reupload"), Localization::text(LocalizationDefaultTable, QStringLiteral("重新上传"))}};
    return cell;
}
