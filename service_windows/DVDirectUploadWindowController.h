#pragma once
// The direct-upload window: the user collects local files and folders (dropped on the window, or handed
// over by the file manager's "Upload" request), sees each one's picture, path, item count and size, picks
// the server folder (by default the first library of the user's own documents; "浏览" opens the folder
// chooser) and sends them with "上传": every path is queued into that folder on a worker, then the direct
// queue is asked on "uploading.queue"; the window closes and a desktop notice says so, whose click opens
// the transfer window.
//
// Server calls and tree walks run off the main thread: the default library is asked once at set-up (the
// upload button waits for it), each row's count and size are measured per path and kept by path, so a
// result lands on every row of its path and nowhere else. Laid out by "DVDirectUploadWindowController.ui".
// Main thread only, but destinationPathText is also kept as a copy that any thread may read.
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class DVDirectUploadWindowController;
}

#include "service_windows/DVDragDropView.h"
#include "service_windows/FSWindowController.h"

class DVDirectUploadWindowController : public QWidget {
    Q_OBJECT
public:
    // fileTypeImage: the "fileTypeImg" list (extension -> picture name).
    explicit DVDirectUploadWindowController(const QVariantMap& fileTypeImage, QWidget* parent = nullptr);
    ~DVDirectUploadWindowController() override;

    // ---- outlets ----
    QListWidget* sourceFileNameTableView() const { return sourceFileNameTableView_; }
    QLabel* destinationPathText() const { return destinationPathText_; }
    DVDragDropView* dvDragDropView() const { return dvDragDropView_; }
    QLabel* placeholderImage() const { return placeholderImage_; }
    QLabel* placeholderText() const { return placeholderText_; }
    QLabel* placeholderText1() const { return placeholderText1_; }
    QPushButton* uploadButton() const { return uploadButton_; }
    QPushButton* browseButton() const { return browseButton_; }
    QLabel* sendLabel() const { return sendLabel_; }
    QLabel* windowTitleLabel() const { return windowTitle_; }

    const QStringList& fileNames() const { return fileNames_; }
    // Replaces the list (the file manager's request) and reloads the rows.
    void setFileNames(const QStringList& paths);
    const std::optional<QVariantMap>& destinationInfo() const { return destinationInfo_; }
    // The chooser's answer: the folder's id and "/" + its name path.
    void setDestination(const QVariantMap& destinationInfo, const QString& pathText);
    // True while the default library is being asked.
    bool isBusy() const { return busy_; }
    // Runs with the new text whenever the destination text changes (the holder keeps a copy for other
    // threads).
    void setDestinationTextChanged(std::function<void(const QString&)> changed) { destinationTextChanged_ = std::move(changed); }
    // The folder chooser opened last; nullptr before the first.
    FSWindowController* docSelectorController() const { return docSelectorController_; }

    // The row's count and size text of a path; empty while it is measured.
    QString measureTextOf(const QString& path) const { return measures_.value(path); }

    void windowDidLoad();
    int numberOfRowsInTableView();
    void dragDropFilePathList(const QStringList& paths);
    void setPlaceholderViewHidden(int count);
    void destinationFileSelector();
    void launchDirectUpload();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void appendRow(const QString& path);
    void measure(const QString& path);
    void updateUploadButton();
    void askDefaultLibrary();

    std::unique_ptr<Ui::DVDirectUploadWindowController> ui_;
    QVariantMap fileTypeImage_;
    QStringList fileNames_;
    std::optional<QVariantMap> destinationInfo_;
    QHash<QString, QString> measures_;
    bool busy_ = false;
    bool chosen_ = false; // a folder was chosen: the default library's late answer does not replace it
    std::function<void(const QString&)> destinationTextChanged_;
    QPointer<FSWindowController> docSelectorController_;
    // Lets work from other threads see that the window is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    QPointer<QListWidget> sourceFileNameTableView_;
    QPointer<QLabel> destinationPathText_;
    QPointer<DVDragDropView> dvDragDropView_;
    QPointer<QLabel> placeholderImage_;
    QPointer<QLabel> placeholderText_;
    QPointer<QLabel> placeholderText1_;
    QPointer<QPushButton> uploadButton_;
    QPointer<QPushButton> browseButton_;
    QPointer<QLabel> sendLabel_;
    QPointer<QLabel> windowTitle_;
};
