#pragma once
// The transfer window: four tabs, each a list of one table of the store.
//   uploading: the direct uploads that wait, run or are paused (first), then the volume files that do;
//   synchronized: the log rows of operations that succeeded (newest first);
//   failed: the log rows of failures (newest first);
//   unsynchronized: the volume files whose upload failed, to upload again.
// Laid out by "DVTaskManagerWC.ui" (617 wide). The lists are snapshots fetched when their tab is shown;
// the upload engine keeps the uploading tab in step through the progress interface below, and the
// window's actions go through the engine's own pause, resume and delete, which change a record only while
// its stored status allows it: the window never writes an upload record itself.
//
// The rows of the running uploads are known by their records (the volume upload's DVFileUpload, the
// direct upload's DVDirectUpload), never by a drawn row, so a report always lands in its own row.
// Main thread only; TransferWindows hands the engine's messages over from any thread.
#include "store/FileSystem/DVObjectID.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <atomic>
#include <memory>

namespace Ui {
class DVTaskManagerWC;
}

class DVDirectUpload;
class DVItem;
class DVItemManager;
class DVLog;
class DVManagedObject;
class DVTransferCellDelegate;
class TransferListModel;
struct TransferCell;

class DVTaskManagerWC : public QWidget {
    Q_OBJECT
public:
    // One row of the uploading list: a DVDirectUpload, or a DVItem with the DVFileUpload record it had
    // when listed.
    struct UploadingRow {
        std::shared_ptr<DVManagedObject> object;
        DVObjectID record;
    };

    explicit DVTaskManagerWC(DVItemManager* store, QWidget* parent = nullptr);
    ~DVTaskManagerWC() override;

    // ---- outlets ----
    QWidget* uploadingView() const { return uploadingView_; }
    QWidget* syncchronizedView() const { return syncchronizedView_; }
    QWidget* failedView() const { return failedView_; }
    QWidget* failedDocView() const { return failedDocView_; }
    QListView* uploadingTableView() const { return uploadingTableView_; }
    QListView* synchronizedTableView() const { return synchronizedTableView_; }
    QListView* failedTableView() const { return failedTableView_; }
    QListView* failedDocTableView() const { return failedDocTableView_; }
    QPushButton* uploadingButton() const { return uploadingButton_; }
    QPushButton* synchronizedButton() const { return synchronizedButton_; }
    QPushButton* failedButton() const { return failedButton_; }
    QPushButton* failedDocButton() const { return failedDocButton_; }
    QLabel* totalNum() const { return totalNum_; }
    QLabel* totalTask() const { return totalTask_; }
    QLabel* totalFalied() const { return totalFalied_; }
    QLabel* totalFaliedDoc() const { return totalFaliedDoc_; }
    QPushButton* startAll() const { return startAll_; }
    QPushButton* deleteAll() const { return deleteAll_; }
    QPushButton* deleteAllFailedButton() const { return deleteAllFailed_; }
    QPushButton* uploadAllFailedDocButton() const { return uploadAllFailedDoc_; }
    QLabel* placeholder1() const { return placeholder1_; }
    QLabel* placeholder2() const { return placeholder2_; }
    QLabel* placeholder3() const { return placeholder3_; }
    QLabel* placeholder4() const { return placeholder4_; }
    QWidget* underlineView() const { return underlineView_; }
    QWidget* currentView() const { return currentView_; }

    // ---- lists ----
    const QList<UploadingRow>& uploadingArr() const { return uploadingArr_; }
    const QList<std::shared_ptr<DVDirectUpload>>& directUploadArr() const { return directUploadArr_; }
    const QList<std::shared_ptr<DVLog>>& synchronizedArr() const { return synchronizedArr_; }
    const QList<std::shared_ptr<DVLog>>& failedArr() const { return failedArr_; }
    const QList<std::shared_ptr<DVItem>>& failedDocArr() const { return failedDocArr_; }
    // The records whose rows show the running uploads' progress (null when none).
    DVObjectID currentCell() const { return currentCell_; }
    DVObjectID currentDirectCell() const { return currentDirectCell_; }

    void windowDidLoad();
    void getUploadingArray();
    QList<std::shared_ptr<DVDirectUpload>> getDirectArray();
    void getSynchronizedArray();
    void getFailedArray();
    void getFailedDocArray();
    int numberOfRowsInTableView(const QListView* table) const;
    // The row as drawn; for a table that is none of the four an empty cell.
    TransferCell tableViewViewForRow(const QListView* table, int row);

    // ---- actions (row: index in the tab's list; out of range does nothing) ----
    void switchUploadState(int row);
    void deleteTask(int row);
    void startOrSuspendAll();
    void cancelAll() {}
    void openFile(int row);
    void openDoc(int row);
    void deleteRecord(int row);
    void deleteAllDVlog();
    void selectFailed(int row);
    void deleteFailed(int row);
    void deleteAllFailed();
    void clearAllFailed() {}
    void selectFailedDoc(int row);
    void uploadFailedDoc(int row);
    void uploadAllFailedDoc();

    // ---- tabs ----
    void ifFileIsAllPaused();
    // 1 uploading, 2 synchronized, 3 failed, 4 unsynchronized; any other number turns all four gray.
    void hightlightTheBtn(int tab);
    void showUploadingView();
    void showSynchronizedView();
    void showFailedView();
    void showUnsynchronizedView();
    void refreshTheCountLabel();
    // True while the window is visible and shows the uploading tab; readable from any thread through
    // uploadingOnScreenFlag().
    bool isUploadingViewOnScreen() const;
    std::shared_ptr<std::atomic<bool>> uploadingOnScreenFlag() const { return uploadingOnScreen_; }

    // ---- progress interface (main thread) ----
    void refreshTheProgress(float fraction);
    void refreshAnotherProgress(float fraction);
    void refreshTheSpeed(qint64 bytesPerSecond);
    void refreshAnotherSpeed(qint64 bytesPerSecond);
    void refreshUploadingCell();
    void refreshUploadingCell1();
    void stopUploadingCell();
    void stopUploadingCell1();
    void dealWithFileEndUpload(const DVObjectID& record);
    void dealWithFileEndDirectUpload(const DVObjectID& record);
    void refreshUnsynchronizedCell();
    void addTheUploadingCell(const std::shared_ptr<DVItem>& item);
    void addTheUploadingCell1(const std::shared_ptr<DVDirectUpload>& record);
    void refreshTheUploadedView();

    // The file path of a log row's path: a path in one of the five category folders lies in the volume
    // (the mount path in front); any other absolute path (a direct upload's source) is taken as it is.
    static QString fullPathOfLogPath(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape closes the window; Return clicks the focused button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Tab { Uploading = 1, Synchronized = 2, Failed = 3, Unsynchronized = 4 };
    void setUpList(QListView* table, TransferListModel*& model, Tab tab);
    void showTab(Tab tab);
    void moveUnderline(QPushButton* button, int offset);
    void noteOnScreen();
    void reloadUploadingRow(int row);
    void reloadUploadingTable();
    TransferCell uploadingCell(int row);
    // The running uploads' records as the engine holds them now; null when none runs.
    static DVObjectID runningVolumeRecord();
    static DVObjectID runningDirectRecord();
    // The row action of a click on button of the tab's row, or of a key on the focused row.
    void rowButton(Tab tab, int row, int button);
    // On a worker: when the path exists, opens it (or reveals one the opener refuses); otherwise the
    // missing-path alert. reveal: show it in the file manager instead of opening it.
    static void openOrReveal(const QString& path, bool reveal);
    void deleteLogs(bool failed);
    template <typename T> QList<std::shared_ptr<T>> fetchAll(const class DVFetchRequest& request);

    std::unique_ptr<Ui::DVTaskManagerWC> ui_;
    DVItemManager* store_;
    QVariantMap fileTypeImage_;

    QPointer<QWidget> uploadingView_, syncchronizedView_, failedView_, failedDocView_;
    QPointer<QListView> synchronizedTableView_, uploadingTableView_, failedTableView_, failedDocTableView_;
    QPointer<QPushButton> uploadingButton_, synchronizedButton_, failedButton_, failedDocButton_;
    QPointer<QLabel> totalNum_, totalTask_, totalFalied_, totalFaliedDoc_;
    QPointer<QPushButton> startAll_, deleteAll_, deleteAllFailed_, uploadAllFailedDoc_;
    QPointer<QLabel> placeholder1_, placeholder2_, placeholder3_, placeholder4_;
    QPointer<QWidget> underlineView_;
    QPointer<QWidget> currentView_;
    TransferListModel* uploadingModel_ = nullptr;
    TransferListModel* synchronizedModel_ = nullptr;
    TransferListModel* failedModel_ = nullptr;
    TransferListModel* failedDocModel_ = nullptr;

    QList<UploadingRow> uploadingArr_;
    QList<std::shared_ptr<DVDirectUpload>> directUploadArr_;
    QList<std::shared_ptr<DVLog>> synchronizedArr_;
    QList<std::shared_ptr<DVLog>> failedArr_;
    QList<std::shared_ptr<DVItem>> failedDocArr_;

    DVObjectID currentCell_;
    DVObjectID currentDirectCell_;
    double currentProgress_ = -1;
    double currentDirectProgress_ = -1;
    QString currentSpeed_;
    QString currentDirectSpeed_;
    std::shared_ptr<std::atomic<bool>> uploadingOnScreen_ = std::make_shared<std::atomic<bool>>(false);
};
