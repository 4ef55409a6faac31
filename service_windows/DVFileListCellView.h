#pragma once
// One row of the direct-upload window: the item's document-type picture ("folder_normal" for a folder,
// else by its extension through the "fileTypeImg" list, "other" for the rest), its name, its full path and
// its count and size, "正在计算大小" until the measure arrives. Main thread only.
#include <QLabel>
#include <QVariantMap>
#include <QWidget>

class DVFileListCellView : public QWidget {
    Q_OBJECT
public:
    explicit DVFileListCellView(const QVariantMap& fileTypeImage, QWidget* parent = nullptr);

    QLabel* fileImageView() const { return fileImageView_; }
    QLabel* fileName() const { return fileName_; }
    QLabel* filePath() const { return filePath_; }
    QLabel* fileNum() const { return fileNum_; }

    // Fills the row for the path; measureText empty: still counting.
    void fillCellWithModel(const QString& path, const QString& measureText);
    void setMeasureText(const QString& text);
    // The picture's name for the path.
    QString imageWithDocType(const QString& path) const;

private:
    QVariantMap fileTypeImage_;
    QLabel* fileImageView_;
    QLabel* fileName_;
    QLabel* filePath_;
    QLabel* fileNum_;
};
