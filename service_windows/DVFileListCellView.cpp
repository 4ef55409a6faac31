/*
 * Builds one list row from a path: picture, name, full path and measure text. fillCellWithModel
 * sets the whole row once, and setMeasureText can later replace just the measure without touching
 * the rest.
 */
#include "service_windows/DVFileListCellView.h"

#include "service_windows/TransferPictures.h"
#include "session/Localization.h"

#include <QFileInfo>
#include <QGridLayout>

namespace {
constexpr int kPictureSide = 32;
}

DVFileListCellView::DVFileListCellView(const QVariantMap& fileTypeImage, QWidget* parent)
    : QWidget(parent), fileTypeImage_(fileTypeImage), fileImageView_(new QLabel(this)), fileName_(new QLabel(this)),
      filePath_(new QLabel(this)), fileNum_(new QLabel(this))
{
    fileImageView_->setObjectName(QStringLiteral("fileImageView"));
    fileName_->setObjectName(QStringLiteral("fileName"));
    filePath_->setObjectName(QStringLiteral("filePath"));
    fileNum_->setObjectName(QStringLiteral("fileNum"));
    fileImageView_->setFixedSize(kPictureSide, kPictureSide);
    // File names are shown as text, never as markup.
    for (QLabel* label : {fileName_, filePath_, fileNum_})
        label->setTextFormat(Qt::PlainText);
    filePath_->setStyleSheet(QStringLiteral("color: gray;"));
    fileNum_->setStyleSheet(QStringLiteral("color: gray;"));
    fileNum_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(12, 4, 12, 4);
    // The picture spans both rows and the path spans the name and measure columns. Only column 1
    // stretches, so extra width goes to the name.
    layout->addWidget(fileImageView_, 0, 0, 2, 1);
    layout->addWidget(fileName_, 0, 1);
    layout->addWidget(fileNum_, 0, 2);
    layout->addWidget(filePath_, 1, 1, 1, 2);
    layout->setColumnStretch(1, 1);
}

QString DVFileListCellView::imageWithDocType(const QString& path) const
{
    // A symbolic link to a folder is not treated as a folder here; it gets its picture by
    // extension like a file.
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        return QStringLiteral("folder_normal");
    // suffix() is the part after the last dot, lowered to match the list's keys: "Photo.JPG" looks
    // up "jpg", "a.tar.gz" looks up "gz". An extension without an entry falls back to "other".
    const QString named = fileTypeImage_.value(QFileInfo(path).suffix().toLower()).toString();
    return named.isEmpty() ? fileTypeImage_.value(QStringLiteral("other")).toString() : named;
}

void DVFileListCellView::fillCellWithModel(const QString& path, const QString& measureText)
{
    QString picture = imageWithDocType(path);
    // The list may name a picture that TransferPictures does not have, or none at all;
    // "file_other" then stands in.
    if (!TransferPictures::has(picture))
        picture = QStringLiteral("file_other");
    fileImageView_->setPixmap(TransferPictures::draw(picture, QSize(kPictureSide, kPictureSide), devicePixelRatioF()));
    fileName_->setText(QFileInfo(path).fileName());
    filePath_->setText(path);
    filePath_->setToolTip(path);
    setMeasureText(measureText);
}

void DVFileListCellView::setMeasureText(const QString& text)
{
    // An empty text means the measure is still pending, so the row shows the localized waiting
    // text instead of a blank.
    fileNum_->setText(text.isEmpty() ? Localization::text(LocalizationDefaultTable, QStringLiteral("正在计算大小")) : text);
}
