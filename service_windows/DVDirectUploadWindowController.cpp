/*
 * Collects local paths into a list, measures them in the background and queues them for upload
 * into one server folder. Dropped paths and replaced lists both go through appendRow, which starts
 * a measurement only for a path that measures_ does not know yet. The destination comes from
 * askDefaultLibrary or from the folder chooser through setDestination, and a chosen folder wins
 * over a late default. Background work returns to the main thread and checks alive_ before it
 * touches the window. The upload button follows fileNames_ and busy_, so code that changes either
 * must call updateUploadButton afterwards.
 */
#include "service_windows/DVDirectUploadWindowController.h"
#include "ui_DVDirectUploadWindowController.h"

#include "cache/DVFileCacheManager.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "service_windows/DVDragDropView.h"
#include "service_windows/DVFileListCellView.h"
#include "service_windows/DesktopNotice.h"
#include "service_windows/DirectUploadMeasure.h"
#include "service_windows/TransferPictures.h"
#include "session/DVAlert.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "session/Localization.h"
#include "session/ui/ClientPictures.h"
#include "upload/DVDirectUploaderManager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

namespace {
constexpr int kRowHeight = 52;
constexpr int kPlaceholderSide = 64;
// Up to this many rows the small hint stays below the list.
constexpr int kRowsWithHint = 6;
} // namespace

DVDirectUploadWindowController::DVDirectUploadWindowController(const QVariantMap& fileTypeImage, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::DVDirectUploadWindowController>()), fileTypeImage_(fileTypeImage)
{
    // The outlets exist only once setupUi has built the widgets, and windowDidLoad uses them
    // without null checks, so this order has to stay.
    ui_->setupUi(this);
    sourceFileNameTableView_ = ui_->sourceFileNameTableView;
    destinationPathText_ = ui_->destinationPathText;
    dvDragDropView_ = ui_->dvDragDropView;
    placeholderImage_ = ui_->placeholderImage;
    placeholderText_ = ui_->placeholderText;
    placeholderText1_ = ui_->placeholderText1;
    uploadButton_ = ui_->uploadButton;
    browseButton_ = ui_->browseButton;
    sendLabel_ = ui_->sendLabel;
    windowTitle_ = ui_->windowTitle;
    windowDidLoad();
}

DVDirectUploadWindowController::~DVDirectUploadWindowController()
{
    *alive_ = false;
    // The chooser is created without a parent, so Qt does not close it along with this window.
    if (docSelectorController_)
        docSelectorController_->close();
}

void DVDirectUploadWindowController::windowDidLoad()
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setWindowTitle(QStringLiteral("Dorvane"));
    setWindowIcon(ClientPictures::applicationIcon());
    windowTitle_->setText(QStringLiteral("Dorvane"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    sendLabel_->setText(Localization::text(LocalizationDefaultTable, QStringLiteral("发送至:")));
    browseButton_->setText(Localization::text(LocalizationDefaultTable, QStringLiteral("浏览")));
    uploadButton_->setText(Localization::text(LocalizationDefaultTable, QStringLiteral("上传")));
    placeholderText_->setText(Localization::text(LocalizationDefaultTable, QStringLiteral("将文档拖拽到此处进行上传")));
    placeholderText1_->setText(Localization::text(LocalizationDefaultTable, QStringLiteral("拖拽文档到此处可以继续添加上传")));
    placeholderImage_->setPixmap(TransferPictures::draw(QStringLiteral("icon_upload"), QSize(kPlaceholderSide, kPlaceholderSide),
                                                        devicePixelRatioF()));
    // Plain text keeps a folder name that contains markup characters from being rendered as rich
    // text.
    destinationPathText_->setTextFormat(Qt::PlainText);

    connect(dvDragDropView_, &DVDragDropView::dragDropFilePathList, this,
            [this](const QStringList& paths) { dragDropFilePathList(paths); });
    connect(browseButton_, &QPushButton::clicked, this, [this] { destinationFileSelector(); });
    connect(uploadButton_, &QPushButton::clicked, this, [this] { launchDirectUpload(); });
    setTabOrder(browseButton_, uploadButton_);
    updateUploadButton();
    askDefaultLibrary();
}

void DVDirectUploadWindowController::askDefaultLibrary()
{
    // busy_ is set before the request starts and cleared in the main-thread block, whatever the
    // reply was, so a failed request does not leave the upload button disabled.
    busy_ = true;
    updateUploadButton();
    // The lambda holds its own reference to the alive flag, so the flag can still be read after
    // the window is destroyed. The worker part does not touch any member; only the main-thread
    // part does, after the check.
    Dispatch::globalAsync([this, alive = alive_] {
        const std::optional<QVariantMap> reply = DVNetworking::sharedNetworking().getInfoByDocType(1);
        Dispatch::mainAsync([this, alive, reply] {
            if (!*alive)
                return;
            busy_ = false;
            // No reply and a reply without "docinfos" both end as an empty list, which leaves the
            // destination unset.
            const QVariantList libraries = reply ? reply->value(QStringLiteral("docinfos")).toList() : QVariantList{};
            // The user can pick a folder while the request is running; chosen_ is then already
            // true and this answer is dropped.
            if (!chosen_ && !libraries.isEmpty()) {
                const QVariantMap first = libraries.first().toMap();
                const QString name = first.value(QStringLiteral("docname")).toString();
                // An entry is taken only with both an id and a name: the id is what
                // launchDirectUpload sends, the name is what the user sees.
                if (!first.value(QStringLiteral("docid")).toString().isEmpty() && !name.isEmpty()) {
                    destinationInfo_ = first;
                    destinationPathText_->setText(QLatin1Char('/') + name);
                    if (destinationTextChanged_)
                        destinationTextChanged_(destinationPathText_->text());
                }
            }
            updateUploadButton();
        });
    });
}

void DVDirectUploadWindowController::setDestination(const QVariantMap& destinationInfo, const QString& pathText)
{
    chosen_ = true;
    destinationInfo_ = destinationInfo;
    destinationPathText_->setText(pathText);
    if (destinationTextChanged_)
        destinationTextChanged_(pathText);
    updateUploadButton();
}

void DVDirectUploadWindowController::updateUploadButton()
{
    // Nothing to send, or the default library still being asked: the button waits.
    uploadButton_->setEnabled(!fileNames_.isEmpty() && !busy_);
}

// Besides returning the count, this updates the placeholders, so it is called after fileNames_
// changes even where the result is ignored.
int DVDirectUploadWindowController::numberOfRowsInTableView()
{
    setPlaceholderViewHidden(int(fileNames_.size()));
    return int(fileNames_.size());
}

void DVDirectUploadWindowController::setPlaceholderViewHidden(int count)
{
    if (count <= 0)
        return; // the window keeps its first look until the first entry
    placeholderText_->hide();
    placeholderImage_->hide();
    // Hiding the picture and text is not enough: the two spacers would still take their room, so
    // they are shrunk to nothing. A changed spacer takes effect only when its layout is
    // invalidated, which is done below.
    ui_->topSpace->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    ui_->bottomSpace->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    sourceFileNameTableView_->show();
    // With 6 rows the hint is still shown, with 7 it is hidden.
    placeholderText1_->setVisible(count <= kRowsWithHint);
    ui_->dropLayout->invalidate();
}

void DVDirectUploadWindowController::appendRow(const QString& path)
{
    // Constructing the item with the list as its parent already appends it, so no addItem call
    // follows.
    auto* row = new QListWidgetItem(sourceFileNameTableView_);
    row->setSizeHint(QSize(0, kRowHeight));
    // The path is stored on the item because measure finds its rows by this value, not by row
    // number, which may have changed by then.
    row->setData(Qt::UserRole, path);
    auto* cell = new DVFileListCellView(fileTypeImage_, sourceFileNameTableView_);
    cell->fillCellWithModel(path, measures_.value(path));
    sourceFileNameTableView_->setItemWidget(row, cell);
    // The test is contains, not an empty value: an empty text is the mark of a measurement still
    // under way, and testing for it would start a second one.
    if (!measures_.contains(path))
        measure(path);
}

void DVDirectUploadWindowController::measure(const QString& path)
{
    measures_.insert(path, QString()); // being measured: a second row of the path waits for the same result
    Dispatch::globalAsync([this, alive = alive_, path] {
        const QString text = DirectUploadMeasure::of(path).text();
        Dispatch::mainAsync([this, alive, path, text] {
            if (!*alive)
                return;
            measures_.insert(path, text);
            // The list is searched afresh when the result arrives, since rows may have been added
            // or replaced meanwhile. If the path has no row any more, the text just stays in
            // measures_.
            for (int i = 0; i < sourceFileNameTableView_->count(); ++i) {
                QListWidgetItem* row = sourceFileNameTableView_->item(i);
                if (row->data(Qt::UserRole).toString() != path)
                    continue;
                if (auto* cell = qobject_cast<DVFileListCellView*>(sourceFileNameTableView_->itemWidget(row)))
                    cell->setMeasureText(text);
            }
        });
    });
}

// measures_ is kept across the replacement, so a path that was measured before shows its earlier
// text at once and is not measured again.
void DVDirectUploadWindowController::setFileNames(const QStringList& paths)
{
    fileNames_ = paths;
    sourceFileNameTableView_->clear();
    for (const QString& path : fileNames_)
        appendRow(path);
    numberOfRowsInTableView();
    updateUploadButton();
}

void DVDirectUploadWindowController::dragDropFilePathList(const QStringList& paths)
{
    // As a block of its own, after the drag has finished.
    Dispatch::mainAsync([this, alive = alive_, paths] {
        if (!*alive)
            return;
        for (const QString& path : paths) {
            // There is no check for duplicates: a path dropped twice gets two entries and two
            // rows, which share one measurement.
            fileNames_ << path;
            appendRow(path);
            sourceFileNameTableView_->scrollToBottom();
        }
        numberOfRowsInTableView();
        updateUploadButton();
        raise();
        activateWindow();
    });
}

void DVDirectUploadWindowController::destinationFileSelector()
{
    if (docSelectorController_) {
        docSelectorController_->close();
        docSelectorController_->deleteLater();
    }
    docSelectorController_ = new FSWindowController;
    docSelectorController_->setAttribute(Qt::WA_DeleteOnClose);
    // The callback holds a QPointer, which turns null when this window is destroyed, so a late
    // choice is ignored.
    docSelectorController_->setFolderChosen([window = QPointer(this)](const QVariantMap& destination, const QString& pathText) {
        if (window)
            window->setDestination(destination, pathText);
    });
    docSelectorController_->showWebViewWindow(QStringLiteral("docSelector"), QString(), QString());
}

void DVDirectUploadWindowController::launchDirectUpload()
{
    // The method is public, so it repeats the button's condition instead of relying on the button
    // being disabled.
    if (fileNames_.isEmpty() || busy_)
        return;
    const QString parentID = destinationInfo_ ? destinationInfo_->value(QStringLiteral("docid")).toString() : QString();
    if (parentID.isEmpty()) {
        // The window stays with its list; the alert says the folder is not known.
        DVAlert::defaultDVAlertWithShowsSuppressionButton(false, ErrorMessage::errorForInvalidPath()).beginModal();
        return;
    }
    // The worker gets copies of the list and the id and does not capture the window, so closing
    // the window below does not disturb it.
    const QStringList paths = fileNames_;
    Dispatch::globalAsync([paths, parentID] {
        for (const QString& path : paths)
            DVDirectUploaderManager::sharedInstance().processDircetUploadWithPath(path, parentID);
        // Queued only after the loop, so the check of the direct queue starts once each path has
        // been handed over.
        DVFileCacheManager::sharedInstance().uploadQueue().async(
            [] { DVDirectUploaderManager::sharedInstance().checkDirectUploadTask(); });
    });
    close();
    DesktopNotice::shared().show(Localization::text(LocalizationDefaultTable, QStringLiteral("已添加至上传任务")), Localization::text(LocalizationDefaultTable, QStringLiteral("点击查看同步详情")),
                                 [] { DVFileCacheManager::sharedInstance().showFileTransferWindow(); });
}

void DVDirectUploadWindowController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Return sends from anywhere in the window, as the default button of a dialog would.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && uploadButton_->isEnabled()) {
        // click() takes the same route as the mouse, through the clicked signal to
        // launchDirectUpload.
        uploadButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
