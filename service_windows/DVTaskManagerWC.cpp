// DVTaskManagerWC: the window's set-up, the four lists and their rows, the tabs and the pause-all title.
#include "service_windows/DVTaskManagerWC.h"
#include "ui_DVTaskManagerWC.h"

#include "cache/DVFileCacheManager.h"
#include "platform/Paths.h"
#include "service_windows/DVTransferCellDelegate.h"
#include "service_windows/DVTransferCellViews.h"
#include "service_windows/TransferListModel.h"
#include "session/DVPathIndicator.h"
#include "session/Localization.h"
#include "session/ui/ClientPictures.h"
#include "store/DVItemManager.h"
#include "store/FileSystem/DVDirectUpload.h"
#include "store/FileSystem/DVFileUpload.h"
#include "store/FileSystem/DVItem.h"
#include "store/FileSystem/DVLog.h"
#include "upload/DVDirectUploaderManager.h"
#include "upload/DVUploadProtocol.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSet>
#include <algorithm>

namespace {

// With black at 0.1569 this converts to about rgb(215, 0, 0).
const QColor kAccentRed = QColor::fromCmykF(0, 1, 1, 0.1569);
constexpr int kTitleFontPixels = 14;
constexpr int kBarHeight = 3;
// fromBottom relies on this being the window's real height, which the fixed size in windowDidLoad
// ensures.
constexpr int kWindowHeight = 480;
// The Part's window coordinates count from the bottom left; Qt's from the top left.
int fromBottom(double y, double height) { return int(kWindowHeight - y - height); }

// The localized formats carry a literal "%ld", which QString::arg would not fill in, so it is
// replaced as plain text.
QString countText(const QString& format, qsizetype count)
{
    QString text = format;
    return text.replace(QStringLiteral("%ld"), QString::number(count));
}

// Cutting at the last slash first keeps dots in folder names out: "/v1.2/readme" gives an empty
// text, "/a/Report.PDF" gives "pdf". A leading dot does not count as an extension, so
// "/a/.profile" also gives an empty text.
QString lowerExtension(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QStringLiteral("") : name.mid(dot + 1).toLower();
}

// The bulk button and the hint are opposites: an empty list disables the button and shows the
// hint. Either pointer may be null.
void setEnabledAndPlaceholder(QPushButton* button, QLabel* placeholder, bool hasRows)
{
    if (button)
        button->setEnabled(hasRows);
    if (placeholder)
        placeholder->setVisible(!hasRows);
}

} // namespace

DVTaskManagerWC::DVTaskManagerWC(DVItemManager* store, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::DVTaskManagerWC>()), store_(store)
{
    ui_->setupUi(this);
    uploadingView_ = ui_->uploadingView;
    syncchronizedView_ = ui_->syncchronizedView;
    failedView_ = ui_->failedView;
    failedDocView_ = ui_->failedDocView;
    uploadingTableView_ = ui_->uploadingTableView;
    synchronizedTableView_ = ui_->synchronizedTableView;
    failedTableView_ = ui_->failedTableView;
    failedDocTableView_ = ui_->failedDocTableView;
    uploadingButton_ = ui_->uploadingButton;
    synchronizedButton_ = ui_->synchronizedButton;
    failedButton_ = ui_->failedButton;
    failedDocButton_ = ui_->failedDocButton;
    totalNum_ = ui_->totalNum;
    totalTask_ = ui_->totalTask;
    totalFalied_ = ui_->totalFalied;
    totalFaliedDoc_ = ui_->totalFaliedDoc;
    startAll_ = ui_->startAll;
    deleteAll_ = ui_->deleteAll;
    deleteAllFailed_ = ui_->deleteAllFailed;
    uploadAllFailedDoc_ = ui_->uploadAllFailedDoc;
    placeholder1_ = ui_->placeholder1;
    placeholder2_ = ui_->placeholder2;
    placeholder3_ = ui_->placeholder3;
    placeholder4_ = ui_->placeholder4;
    // Without a store the window still opens: fetchAll then returns empty lists and the rows have
    // no picture names.
    if (store_)
        fileTypeImage_ = store_->fileTypeImage();
    windowDidLoad();
}

// Defined in this file because the unique_ptr needs the complete Ui class to destroy it.
DVTaskManagerWC::~DVTaskManagerWC() = default;

void DVTaskManagerWC::windowDidLoad()
{
    // Decorations are the window manager's; the window keeps its size, so it offers no maximizing.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setWindowTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("传输列表")));
    setWindowIcon(ClientPictures::applicationIcon());
    // The separators and the underline are placed by fixed coordinates and not by a layout, so
    // they fit only this size.
    setFixedSize(617, kWindowHeight);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor::fromCmykF(0, 0, 0, 0.0196));
    setPalette(background);

    const QList<std::pair<QPushButton*, QString>> titles{
        {uploadingButton_, Localization::text(LocalizationDefaultTable, QStringLiteral("正在上传"))},
        {synchronizedButton_, Localization::text(LocalizationDefaultTable, QStringLiteral("同步完成"))},
        {failedButton_, Localization::text(LocalizationDefaultTable, QStringLiteral("同步失败"))},
        {failedDocButton_, Localization::text(LocalizationDefaultTable, QStringLiteral("未同步"))},
        {startAll_, Localization::text(LocalizationDefaultTable, QStringLiteral("全部暂停"))},
        {deleteAll_, Localization::text(LocalizationDefaultTable, QStringLiteral("全部清除"))},
        {deleteAllFailed_, Localization::text(LocalizationDefaultTable, QStringLiteral("全部清除"))},
        {uploadAllFailedDoc_, Localization::text(LocalizationDefaultTable, QStringLiteral("全部重新上传"))}};
    for (const auto& [button, title] : titles) {
        if (button)
            button->setText(title);
    }
    const QList<std::pair<QLabel*, QString>> placeholders{
        {placeholder1_, Localization::text(LocalizationDefaultTable, QStringLiteral("当前没有正在上传的文档~"))},
        {placeholder2_, Localization::text(LocalizationDefaultTable, QStringLiteral("当前没有同步完成的记录~"))},
        {placeholder3_, Localization::text(LocalizationDefaultTable, QStringLiteral("当前没有同步失败的记录~"))},
        {placeholder4_, Localization::text(LocalizationDefaultTable, QStringLiteral("当前没有未同步文档~"))}};
    for (const auto& [label, text] : placeholders) {
        if (label) {
            label->setText(text);
            label->setStyleSheet(QStringLiteral("color: #8a8a8a;"));
            // The hint lies over the list area; mouse events pass through it to the widget
            // beneath.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    for (QWidget* view : {uploadingView_.data(), syncchronizedView_.data(), failedView_.data(), failedDocView_.data()}) {
        if (!view)
            continue;
        view->setAutoFillBackground(true);
        QPalette white = view->palette();
        white.setColor(QPalette::Window, Qt::white);
        view->setPalette(white);
        // The four views start hidden, and showTab shows one of them at a time.
        view->hide();
    }
    // The model members are passed by reference and filled in by setUpList. This must come before
    // the first showTab at the end, which reloads them.
    setUpList(uploadingTableView_, uploadingModel_, Tab::Uploading);
    setUpList(synchronizedTableView_, synchronizedModel_, Tab::Synchronized);
    setUpList(failedTableView_, failedModel_, Tab::Failed);
    setUpList(failedDocTableView_, failedDocModel_, Tab::Unsynchronized);

    connect(uploadingButton_, &QPushButton::clicked, this, [this] { showUploadingView(); });
    connect(synchronizedButton_, &QPushButton::clicked, this, [this] { showSynchronizedView(); });
    connect(failedButton_, &QPushButton::clicked, this, [this] { showFailedView(); });
    connect(failedDocButton_, &QPushButton::clicked, this, [this] { showUnsynchronizedView(); });
    connect(startAll_, &QPushButton::clicked, this, [this] { startOrSuspendAll(); });
    connect(deleteAll_, &QPushButton::clicked, this, [this] { deleteAllDVlog(); });
    connect(deleteAllFailed_, &QPushButton::clicked, this, [this] { deleteAllFailed(); });
    connect(uploadAllFailedDoc_, &QPushButton::clicked, this, [this] { uploadAllFailedDoc(); });

    if (uploadingButton_) {
        underlineView_ = new QWidget(this);
        const QRect button = uploadingButton_->geometry();
        // fromBottom(445, 3) gives 480 - 445 - 3 = 32, the distance from the top edge. This is
        // only a starting place; the first showTab moves the bar on from here.
        underlineView_->setGeometry(button.x() - 35, fromBottom(445, kBarHeight), button.width() + 50, kBarHeight);
        underlineView_->setAutoFillBackground(true);
        QPalette red = underlineView_->palette();
        red.setColor(QPalette::Window, kAccentRed);
        underlineView_->setPalette(red);
    }
    // One separator under the tab strip and one under the count line; switching tabs leaves them.
    for (const int y : {444, 408}) {
        auto* separator = new QWidget(this);
        // The two lines come out at 480 - 444 - 1 = 35 and 480 - 408 - 1 = 71 from the top.
        separator->setGeometry(0, fromBottom(y, 1), 617, 1);
        separator->setAutoFillBackground(true);
        QPalette gray = separator->palette();
        gray.setColor(QPalette::Window, y == 444 ? QColor(Qt::gray) : QColor(Qt::lightGray));
        separator->setPalette(gray);
    }
    setTabOrder(uploadingButton_, synchronizedButton_);
    setTabOrder(synchronizedButton_, failedButton_);
    setTabOrder(failedButton_, failedDocButton_);

    // Fetched here only to choose the opening tab: the uploads if there are some, otherwise the
    // finished ones. showTab fetches its own list again.
    getUploadingArray();
    if (!uploadingArr_.isEmpty())
        showUploadingView();
    else
        showSynchronizedView();
}

// Connects one table to its data. The model and the delegate hold no rows of their own; they ask
// this window through the lambdas, so a list member must be followed by a reload of its model when
// it changes. If the table is missing, the model pointer is left as it was, which is why later
// uses test it.
void DVTaskManagerWC::setUpList(QListView* table, TransferListModel*& model, Tab tab)
{
    if (!table)
        return;
    model = new TransferListModel(
        [this, table] { return numberOfRowsInTableView(table); },
        [this, tab](int row) -> QString {
            switch (tab) {
            case Tab::Uploading: {
                // The uploading list mixes two record types, so the cast decides which one this
                // row holds; what is not a DVDirectUpload was put there as a DVItem.
                const auto& object = uploadingArr_.at(row).object;
                const auto direct = std::dynamic_pointer_cast<DVDirectUpload>(object);
                return direct ? direct->backupPath() : std::static_pointer_cast<DVItem>(object)->name();
            }
            case Tab::Synchronized: return synchronizedArr_.at(row)->path();
            case Tab::Failed: return failedArr_.at(row)->fileName();
            case Tab::Unsynchronized: return failedDocArr_.at(row)->name();
            }
            return {};
        },
        this);
    auto* delegate = new DVTransferCellDelegate([this, table](int row) { return tableViewViewForRow(table, row); }, this);
    // The tab is captured by value, so the shared rowButton knows which list the row number
    // belongs to.
    connect(delegate, &DVTransferCellDelegate::buttonClicked, this, [this, tab](int row, int button) { rowButton(tab, row, button); });
    table->setModel(model);
    table->setItemDelegate(delegate);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Without tracking, the view gets mouse moves only while a button is pressed, and the delegate
    // could not follow the pointer over a row.
    table->setMouseTracking(true);
    // Routes the table's key presses to eventFilter, which turns them into row buttons.
    table->installEventFilter(this);
    if (tab == Tab::Synchronized)
        connect(table, &QListView::doubleClicked, this, [this](const QModelIndex& index) { openDoc(index.row()); });
}

// ---- lists ----

template <typename T> QList<std::shared_ptr<T>> DVTaskManagerWC::fetchAll(const DVFetchRequest& request)
{
    // A missing store and a missing context both give an empty list, so callers need no check of
    // their own.
    const auto context = store_ ? store_->submanagedObjectContext() : nullptr;
    if (!context)
        return {};
    QList<std::shared_ptr<T>> found;
    // The fetch runs inside the context's block and writes to a local by reference; this works
    // only because the call waits for the block to finish before returning.
    context->performBlockAndWait([&] { found = context->fetch<T>(request); });
    return found;
}

// The result is also kept in directUploadArr_, because uploadingCell uses its size to tell direct
// rows from the rest. Refreshing it without rebuilding uploadingArr_ could shift that boundary, so
// getUploadingArray does both together.
QList<std::shared_ptr<DVDirectUpload>> DVTaskManagerWC::getDirectArray()
{
    directUploadArr_ = fetchAll<DVDirectUpload>(
        DVFetchRequest(QStringLiteral("DVDirectUpload")).whereIn(QStringLiteral("status"), {0, 1}));
    return directUploadArr_;
}

// Builds the uploading list by joining items to their upload records in memory: a hash from item
// key to record id is filled first, then each waiting item is looked up in it. Direct uploads come
// first and need no join, as they are their own record.
void DVTaskManagerWC::getUploadingArray()
{
    // The files that wait for an upload and have its record: two fetches, not one per item.
    QSet<qint64> itemsWithRecords;
    QHash<qint64, DVObjectID> recordOfItem;
    for (const auto& record : fetchAll<DVFileUpload>(DVFetchRequest(QStringLiteral("DVFileUpload")))) {
        const qint64 item = record->valueForKey(QStringLiteral("dvItem")).toLongLong();
        // A record without a usable item reads as 0 and is skipped. If several records name the
        // same item, the first one fetched is kept.
        if (item > 0 && !recordOfItem.contains(item))
            recordOfItem.insert(item, record->objectID());
    }
    const auto items = fetchAll<DVItem>(DVFetchRequest(QStringLiteral("DVItem"))
                                            .whereIn(QStringLiteral("syncState"), {2, 4})
                                            .where(QStringLiteral("isDir"), false));
    uploadingArr_.clear();
    // The direct uploads must go in first: uploadingCell treats rows below directUploadArr_.size()
    // as direct. With 2 direct uploads and 3 files, rows 0 and 1 are direct and rows 2 to 4 are
    // files.
    for (const auto& direct : getDirectArray())
        uploadingArr_.append({direct, direct->objectID()});
    for (const auto& item : items) {
        // An item in a waiting state but without an upload record is left out, since the row would
        // have no progress or status to show.
        const auto record = recordOfItem.constFind(item->objectID().key());
        if (record != recordOfItem.constEnd())
            uploadingArr_.append({item, *record});
    }
    refreshTheCountLabel();
}

// A log entry with a path and no error counts as finished; the failed list takes those with a path
// and an error. An entry without a path appears in neither.
void DVTaskManagerWC::getSynchronizedArray()
{
    synchronizedArr_ = fetchAll<DVLog>(
        DVFetchRequest(QStringLiteral("DVLog")).whereNotNull(QStringLiteral("path")).whereNull(QStringLiteral("error")));
    // Newest first; the stable sort keeps entries with the same time in the order they were
    // fetched.
    std::stable_sort(synchronizedArr_.begin(), synchronizedArr_.end(),
                     [](const auto& a, const auto& b) { return a->timeSamp() > b->timeSamp(); });
    setEnabledAndPlaceholder(deleteAll_, placeholder2_, !synchronizedArr_.isEmpty());
}

void DVTaskManagerWC::getFailedArray()
{
    failedArr_ = fetchAll<DVLog>(
        DVFetchRequest(QStringLiteral("DVLog")).whereNotNull(QStringLiteral("path")).whereNotNull(QStringLiteral("error")));
    std::stable_sort(failedArr_.begin(), failedArr_.end(), [](const auto& a, const auto& b) { return a->timeSamp() > b->timeSamp(); });
    // Only the button and hint are refreshed here; the count line of this tab is written by
    // showTab after the fetch.
    setEnabledAndPlaceholder(deleteAllFailed_, placeholder3_, !failedArr_.isEmpty());
}

void DVTaskManagerWC::getFailedDocArray()
{
    failedDocArr_ = fetchAll<DVItem>(DVFetchRequest(QStringLiteral("DVItem")).where(QStringLiteral("syncState"), 5));
    setEnabledAndPlaceholder(uploadAllFailedDoc_, placeholder4_, !failedDocArr_.isEmpty());
}

// The models take their row count from here, and tableViewViewForRow uses it as its bounds check.
// A null or unknown table has 0 rows, so no row of it passes that check.
int DVTaskManagerWC::numberOfRowsInTableView(const QListView* table) const
{
    if (!table)
        return 0;
    if (table == uploadingTableView_)
        return int(uploadingArr_.size());
    if (table == synchronizedTableView_)
        return int(synchronizedArr_.size());
    if (table == failedTableView_)
        return int(failedArr_.size());
    if (table == failedDocTableView_)
        return int(failedDocArr_.size());
    return 0;
}

void DVTaskManagerWC::refreshTheCountLabel()
{
    if (totalNum_)
        totalNum_->setText(countText(Localization::text(LocalizationDefaultTable, QStringLiteral("共有 %ld 个任务正在上传")),
                                     uploadingArr_.size()));
    // "Pause all" is disabled while nothing is listed, and the hint takes the place of the rows.
    setEnabledAndPlaceholder(startAll_, placeholder1_, !uploadingArr_.isEmpty());
}

// ---- rows ----

DVObjectID DVTaskManagerWC::runningVolumeRecord()
{
    DVFileCacheManager& cache = DVFileCacheManager::sharedInstance();
    // Without a current uploader nothing is running, even if the array still has entries.
    // Otherwise the array's first entry is taken as the running one.
    if (!cache.currentUploader())
        return {};
    const auto running = cache.uploadArray();
    return running.isEmpty() ? DVObjectID() : running.first()->objectID();
}

DVObjectID DVTaskManagerWC::runningDirectRecord()
{
    const auto task = DVDirectUploaderManager::sharedInstance().uploadtask();
    // The null id returned when no task exists is tested in uploadingCell, so it is not mistaken
    // for a row's record.
    return task ? task->objectID() : DVObjectID();
}

// Puts together one row from three sources: the name from the listed object, parts and status from
// a fresh read of the record, and live progress and speed from the members kept for the running
// upload. Direct and ordinary uploads have separate sets of these members, as one of each can be
// shown running at the same time.
TransferCell DVTaskManagerWC::uploadingCell(int row)
{
    const UploadingRow& listed = uploadingArr_.at(row);
    const auto context = store_ ? store_->submanagedObjectContext() : nullptr;
    // Goes by position and not by type, relying on getUploadingArray listing the direct uploads
    // first; the static casts below depend on it.
    const bool direct = row < directUploadArr_.size();
    DVUploadingCellView view;
    std::shared_ptr<DVManagedObject> record;
    if (direct) {
        const auto upload = std::static_pointer_cast<DVDirectUpload>(listed.object);
        // The suggested name wins; without one, the last part of the local path is shown.
        view.fileName = upload->suggestName().isEmpty() ? QFileInfo(upload->backupPath()).fileName() : upload->suggestName();
        view.extension = lowerExtension(upload->backupPath());
    } else {
        const auto item = std::static_pointer_cast<DVItem>(listed.object);
        view.fileName = item->name();
        view.extension = lowerExtension(item->displayPath());
    }
    // The engine changes the record on its own queue: each row reads it afresh.
    record = context ? context->objectWithID(listed.record) : nullptr;
    // The record may be gone by the time the row is drawn; the view then keeps its initial values.
    if (record) {
        view.uploadPartIndex = record->valueForKey(QStringLiteral("uploadPartIndex")).toLongLong();
        view.totalPartIndex = record->valueForKey(QStringLiteral("totalPartIndex")).toLongLong();
        view.status = record->valueForKey(QStringLiteral("status")).toLongLong();
    }
    // Status 1 is paused, as ifFileIsAllPaused also reads it, so such a row is not shown as
    // running even if the uploader still holds its record.
    if (view.status != 1) {
        const DVObjectID running = direct ? runningDirectRecord() : runningVolumeRecord();
        // Three things make a row running: an upload is under way, it is this row's record, and
        // the server is reachable. When the connection drops, the row stops showing as running.
        view.running = !running.isNull() && running == listed.record && DVUploadProtocol::isReachable();
        if (view.running) {
            DVObjectID& current = direct ? currentDirectCell_ : currentCell_;
            // When another record becomes the running one, the progress and speed still belong to
            // the previous upload. They are reset to -1 and an empty text before this row reads
            // them. Because this happens while a cell is being built, drawing a row can change
            // these members.
            if (current != listed.record) {
                current = listed.record;
                (direct ? currentDirectProgress_ : currentProgress_) = -1;
                (direct ? currentDirectSpeed_ : currentSpeed_).clear();
            }
            view.liveFraction = direct ? currentDirectProgress_ : currentProgress_;
            view.speedText = direct ? currentDirectSpeed_ : currentSpeed_;
        }
    }
    return view.cell(fileTypeImage_);
}

TransferCell DVTaskManagerWC::tableViewViewForRow(const QListView* table, int row)
{
    // A view may still ask for a row after its list has shrunk; such a request gets an empty cell
    // instead of an index out of range.
    if (row < 0 || row >= numberOfRowsInTableView(table))
        return {};
    if (table == uploadingTableView_)
        return uploadingCell(row);
    if (table == synchronizedTableView_)
        return DVSynchronizedCellView::cell(synchronizedArr_.at(row), fileTypeImage_);
    if (table == failedTableView_)
        return DVFailedCellView::cell(failedArr_.at(row), fileTypeImage_);
    // Only the unsynchronized table is left here: a null or foreign table has 0 rows and was
    // already turned away by the bounds check.
    const auto& item = failedDocArr_.at(row);
    const QString backupPath = item->backupPath();
    const QFileInfo cacheFile(backupPath);
    // -1 means that no local copy exists, either because the path is empty or because nothing is
    // there. A folder counts as 0, and a file gives its size in bytes.
    const qint64 size = backupPath.isEmpty() || !cacheFile.exists() ? -1 : cacheFile.isDir() ? 0 : cacheFile.size();
    return DVUnsynchronizedCellView::cell(item->name(), lowerExtension(item->displayPath()),
                                          Paths::mountPath() + item->displayPath(), size, fileTypeImage_);
}

void DVTaskManagerWC::reloadUploadingRow(int row)
{
    // The model is null if its table was missing at set-up. Refreshing a single row spares the
    // others a redraw.
    if (uploadingModel_)
        uploadingModel_->rowChanged(row);
}

void DVTaskManagerWC::reloadUploadingTable()
{
    if (uploadingModel_)
        uploadingModel_->reload();
}

// Turns a logged path into one that can be opened on disk. Paths that start with one of the
// category folders are relative to the mount and get the mount path in front; others are returned
// unchanged, as they are already complete.
QString DVTaskManagerWC::fullPathOfLogPath(const QString& path)
{
    static const QStringList categories{DirectoryNameMyDocuments, DirectoryNameGroupDocuments, DirectoryNameLibraries,
                                        DirectoryNameSharedDocuments, DirectoryNameArchiveLibraries};
    // For a path with a leading slash, section 0 is empty and section 1 is the top folder. Without
    // that slash, section 1 would be the second folder: "x/y" gives "y". The startsWith test below
    // rules this out.
    const QString first = path.section(QLatin1Char('/'), 1, 1);
    if (path.startsWith(QLatin1Char('/')) && categories.contains(first))
        return Paths::mountPath() + path;
    return path;
}

// ---- tabs ----

void DVTaskManagerWC::hightlightTheBtn(int tab)
{
    // The order has to follow the Tab values, which start at 1: the button at index i belongs to
    // tab i + 1.
    const QList<QPushButton*> buttons{uploadingButton_, synchronizedButton_, failedButton_, failedDocButton_};
    for (int i = 0; i < buttons.size(); ++i) {
        QPushButton* button = buttons.at(i);
        if (!button)
            continue;
        QFont font = button->font();
        font.setPixelSize(kTitleFontPixels);
        button->setFont(font);
        const QColor color = i + 1 == tab ? kAccentRed : QColor(Qt::darkGray);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(color.name()));
    }
}

// Slides the red bar below the given button. The offset moves it left of the button and its width
// is the button's plus 15: with offset 17, a button at x 100 and 60 wide gives a bar at x 83, 75
// wide.
void DVTaskManagerWC::moveUnderline(QPushButton* button, int offset)
{
    if (!underlineView_ || !button)
        return;
    const QRect frame = button->geometry();
    const QRect target(frame.x() - offset, fromBottom(445, kBarHeight), frame.width() + 15, kBarHeight);
    auto* animation = new QPropertyAnimation(underlineView_, "geometry", underlineView_);
    animation->setDuration(250);
    // Starting from the bar's present geometry lets a quick second switch continue from where the
    // bar is, without a jump back to the earlier tab.
    animation->setStartValue(underlineView_->geometry());
    animation->setEndValue(target);
    // The animation deletes itself when it stops; as a child of the bar it also goes when the bar
    // does.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Switches tabs in a fixed order: hide the old view, fetch the new list, reload its model, then
// show the view and write the count. The fetch has to come before the reload, as the model reads
// the list members, and before the count text, which uses their sizes.
void DVTaskManagerWC::showTab(Tab tab)
{
    // Both arrays must stay in the order of the Tab values, since n - 1 is the index into each.
    QWidget* views[] = {uploadingView_, syncchronizedView_, failedView_, failedDocView_};
    QPushButton* buttons[] = {uploadingButton_, synchronizedButton_, failedButton_, failedDocButton_};
    const int n = int(tab);
    if (currentView_)
        currentView_->hide();
    currentView_ = views[n - 1];
    hightlightTheBtn(n);
    switch (tab) {
    case Tab::Uploading:
        getUploadingArray();
        reloadUploadingTable();
        // Run on each switch to this tab, because records may have been paused or resumed while
        // another tab was showing.
        ifFileIsAllPaused();
        refreshTheCountLabel();
        break;
    case Tab::Synchronized:
        getSynchronizedArray();
        if (synchronizedModel_)
            synchronizedModel_->reload();
        break;
    case Tab::Failed:
        getFailedArray();
        if (failedModel_)
            failedModel_->reload();
        break;
    case Tab::Unsynchronized:
        getFailedDocArray();
        if (failedDocModel_)
            failedDocModel_->reload();
        break;
    }
    moveUnderline(buttons[n - 1], tab == Tab::Unsynchronized ? 22 : 17);
    if (currentView_) {
        currentView_->show();
        currentView_->lower(); // under the separators and the bar
    }
    if (tab == Tab::Synchronized && totalTask_)
        totalTask_->setText(countText(Localization::text(LocalizationDefaultTable, QStringLiteral("共有 %ld 个任务同步完成")),
                                      synchronizedArr_.size()));
    if (tab == Tab::Failed && totalFalied_)
        totalFalied_->setText(countText(Localization::text(LocalizationDefaultTable, QStringLiteral("共有 %ld 个任务同步失败")),
                                        failedArr_.size()));
    if (tab == Tab::Unsynchronized && totalFaliedDoc_)
        totalFaliedDoc_->setText(countText(Localization::text(LocalizationDefaultTable, QStringLiteral("共有 %ld 个任务未同步")),
                                           failedDocArr_.size()));
    // Must come last: it compares currentView_ and the window's visibility, and both are settled
    // only now.
    noteOnScreen();
}

void DVTaskManagerWC::showUploadingView() { showTab(Tab::Uploading); }
void DVTaskManagerWC::showSynchronizedView() { showTab(Tab::Synchronized); }
void DVTaskManagerWC::showFailedView() { showTab(Tab::Failed); }
void DVTaskManagerWC::showUnsynchronizedView() { showTab(Tab::Unsynchronized); }

// The button offers "start all" only if no upload is waiting and at least one is paused. With 2
// paused and 1 waiting it still says "pause all"; with none of either it says the same.
void DVTaskManagerWC::ifFileIsAllPaused()
{
    const auto count = [this](const QString& entity, qint64 status) {
        // Counts the records in the store and not the rows in the list, so an upload record whose
        // item is not listed also counts.
        return fetchAll<DVManagedObject>(DVFetchRequest(entity).where(QStringLiteral("status"), status)).size();
    };
    const bool waiting = count(QStringLiteral("DVFileUpload"), 0) + count(QStringLiteral("DVDirectUpload"), 0) > 0;
    const bool paused = count(QStringLiteral("DVFileUpload"), 1) + count(QStringLiteral("DVDirectUpload"), 1) > 0;
    if (startAll_)
        startAll_->setText(!waiting && paused ? Localization::text(LocalizationDefaultTable, QStringLiteral("全部开始"))
                                              : Localization::text(LocalizationDefaultTable, QStringLiteral("全部暂停")));
}

bool DVTaskManagerWC::isUploadingViewOnScreen() const
{
    return isVisible() && currentView_ && currentView_ == uploadingView_;
}

// The flag is a copy of the widget state, so it goes stale unless it is stored again after a
// change. That is why showTab, showEvent and hideEvent each end with this call.
void DVTaskManagerWC::noteOnScreen() { uploadingOnScreen_->store(isUploadingViewOnScreen()); }

void DVTaskManagerWC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    noteOnScreen();
}

void DVTaskManagerWC::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    noteOnScreen();
}

bool DVTaskManagerWC::eventFilter(QObject* watched, QEvent* event)
{
    // The rows' buttons by keys: Return or Space acts as the row's first button (pause / resume, reveal,
    // open), Delete as its second (cancel, clear, upload again on the unsynchronized tab).
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto* table = qobject_cast<QListView*>(watched);
        // Without a current row there is nothing for the keys to act on, so the event goes on to
        // the usual handling.
        if (!table || !table->currentIndex().isValid())
            return QWidget::eventFilter(watched, event);
        const int row = table->currentIndex().row();
        // The filter is installed only on the four lists, so a table that is none of the first
        // three is the unsynchronized one.
        const Tab tab = table == uploadingTableView_ ? Tab::Uploading
                        : table == synchronizedTableView_ ? Tab::Synchronized
                        : table == failedTableView_ ? Tab::Failed : Tab::Unsynchronized;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) {
            rowButton(tab, row, 0);
            // Returning true stops the event here; otherwise the list view would handle the same
            // key as well.
            return true;
        }
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            rowButton(tab, row, 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DVTaskManagerWC::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Return acts on the focused button as Space does.
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    // Return would otherwise do nothing on a plain QPushButton outside a dialog. A disabled button
    // or another focused widget leaves the key to QWidget.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && button && button->isEnabled()) {
        button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
