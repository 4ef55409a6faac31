// The transfer window's four lists on a fixture store, under the offscreen platform: what each tab lists
// and in which order, the tab it opens on, placeholders, disabled buttons and counts, the rows' texts and
// sizes, and the pause-all title over a table of record statuses.
#include "tests/service_windows/TransferWindowFixture.h"

#include "service_windows/TransferPictures.h"
#include "session/Localization.h"

#include <QImage>
#include <QRegularExpression>
#include <QLabel>
#include <QPushButton>

using namespace TestSupport;

namespace {

// Fills a store with upload records, synced files and log rows, opens the transfer window on it
// and compares what the window shows with tables of expected values. Tests that need a mixed store
// call the fixture's fullStore() first, and its rows are picked so that each filter has something
// to keep and something to drop. The store lives for a whole test, so cases inside one test build
// on what earlier cases left. Each case opens its own window, and data is written before that
// opening. Two further tests check the picture drawing and the document type table that the rows
// take their pictures from.
class TransferListsTest : public ChineseTransferWindowTest {
protected:
    // Two direct uploads listed (waiting, paused) and three not (done, failed, a folder's record); three
    // files listed (states 2 and 4) and three not (a folder, a file without record, a failed one);
    // successful, failed and path-less log rows.
    void fullStore()
    {
        // Creation order matters: the expected uploading list is d1, d2, f1, f2, f3, with the
        // direct uploads ahead of the volume files. d1 keeps the status it was created with and
        // counts as waiting.
        const auto d1 = directRecord(QStringLiteral("d1.txt"), "one");
        const auto d2 = directRecord(QStringLiteral("d2.pdf"), "two");
        setStatus(d2, 1);
        // These statuses must keep a record out of the uploading list, so none of the three "gone"
        // names may turn up in it.
        for (const qint64 status : {2, 3, 4})
            setStatus(directRecord(QStringLiteral("gone%1.txt").arg(status), "x"), status);
        waitingFile(QStringLiteral("f1.doc"), "f1");
        // The last argument is the file's sync state, while setStatus changes the upload record.
        // This file is in state 4 with a paused record and must still be listed.
        setStatus(waitingFile(QStringLiteral("f2.xls"), "f2", 4), 1);
        waitingFile(QStringLiteral("f3"), "f3");
        waitingFile(QStringLiteral("unsent.txt"), "u", 5); // failed: the unsynchronized tab's
        serverFile(QStringLiteral("plain.txt"), 10);
        // The state alone would qualify this file for the uploading list. It stays out because no
        // upload record belongs to it, so a filter that looked only at the state would fail the
        // test.
        setSyncState(QStringLiteral("plain.txt"), 2); // no upload record
        // Logged first although it is the oldest, and in the year before the others. The expected
        // order new.txt, Folder, old.txt therefore comes from the dates and not from the order of
        // insertion.
        logRow(QStringLiteral("/GroupDocuments.localized/Team/old.txt"), QStringLiteral("2026/12/30 10:00:00"));
        logRow(QStringLiteral("/GroupDocuments.localized/Team/new.txt"), QStringLiteral("2027/01/02 09:00:00"));
        // The empty failure text puts the row in the synchronized list, and the size of -1 is what
        // later shows as "--".
        logRow(QStringLiteral("/GroupDocuments.localized/Team/Folder"), QStringLiteral("2027/01/01 09:00:00"), {}, -1);
        // A row with a failure text belongs to the failed tab and must not appear among the
        // synchronized ones.
        logRow(QStringLiteral("/home/u/bad.txt"), QStringLiteral("2027/01/01 08:00:00"), QStringLiteral("没有权限"));
        // This row has the newest date, so if rows without a path were not dropped it would come
        // first in the synchronized list.
        logRow(QString(), QStringLiteral("2027/01/03 08:00:00"));
    }
};

// One store and what each of the four tabs must show for it. The placeholders, the enabled buttons
// and three of the four count texts are derived from the lists, so only the uploading count and
// title are spelled out.
struct ListCase {
    const char* name;
    bool full;
    QStringList uploading, synchronized, failed, unsynchronized;
    bool opensOnUploading;
    QString uploadingCount;
    QString startAllTitle;
};

// Each tab is checked for the same four things: its rows, its count, a placeholder shown only when
// the list is empty, and a button enabled only when it is not.
TEST_F(TransferListsTest, TheFourListsTheirOrderTheFirstTabPlaceholdersButtonsAndCounts)
{
    // The empty store has to come first, because fullStore() only adds and nothing removes its
    // rows between the cases.
    const QList<ListCase> cases{
        {"empty store", false, {}, {}, {}, {}, false, QStringLiteral("共有 0 个任务正在上传"), QStringLiteral("全部暂停")},
        {"full store", true,
         {QStringLiteral("d1.txt"), QStringLiteral("d2.pdf"), QStringLiteral("f1.doc"), QStringLiteral("f2.xls"), QStringLiteral("f3")},
         {QStringLiteral("new.txt"), QStringLiteral("Folder"), QStringLiteral("old.txt")},
         {QStringLiteral("bad.txt")},
         {QStringLiteral("unsent.txt")},
         true, QStringLiteral("共有 5 个任务正在上传"), QStringLiteral("全部暂停")},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.full)
            fullStore();
        DVTaskManagerWC* wc = openWindow();
        ASSERT_TRUE(wc);
        EXPECT_TRUE(wc->isVisible());
        EXPECT_EQ(wc->windowTitle(), QStringLiteral("传输列表"));
        EXPECT_EQ(wc->width(), 617);
        // Checked before any show call below, since those change the current view. With uploads
        // listed the window opens on them, otherwise on the synchronized tab.
        EXPECT_EQ(wc->currentView(), c.opensOnUploading ? wc->uploadingView() : wc->syncchronizedView());
        EXPECT_EQ(namesOf(wc, wc->uploadingTableView()), c.uploading);
        // Only the direct uploads are held here: 2 of the 5 rows in the full store.
        EXPECT_EQ(wc->directUploadArr().size(), c.full ? 2 : 0);
        EXPECT_EQ(wc->totalNum()->text(), c.uploadingCount);
        // isHidden() reads the widget's own flag, so the result holds even while another tab is on
        // screen, as in the empty case here. isVisible() would also depend on the parents.
        EXPECT_EQ(wc->placeholder1()->isHidden(), !c.uploading.isEmpty());
        EXPECT_EQ(wc->startAll()->isEnabled(), !c.uploading.isEmpty());
        wc->showUploadingView();
        // In the full store d2 and f2 are paused but d1, f1 and f3 wait, so the title still offers
        // to pause.
        EXPECT_EQ(wc->startAll()->text(), c.startAllTitle);

        wc->showSynchronizedView();
        EXPECT_EQ(namesOf(wc, wc->synchronizedTableView()), c.synchronized);
        EXPECT_EQ(wc->totalTask()->text(), QStringLiteral("共有 %1 个任务同步完成").arg(c.synchronized.size()));
        EXPECT_EQ(wc->placeholder2()->isHidden(), !c.synchronized.isEmpty());
        EXPECT_EQ(wc->deleteAll()->isEnabled(), !c.synchronized.isEmpty());
        wc->showFailedView();
        EXPECT_EQ(namesOf(wc, wc->failedTableView()), c.failed);
        EXPECT_EQ(wc->totalFalied()->text(), QStringLiteral("共有 %1 个任务同步失败").arg(c.failed.size()));
        EXPECT_EQ(wc->placeholder3()->isHidden(), !c.failed.isEmpty());
        EXPECT_EQ(wc->deleteAllFailedButton()->isEnabled(), !c.failed.isEmpty());
        wc->showUnsynchronizedView();
        EXPECT_EQ(namesOf(wc, wc->failedDocTableView()), c.unsynchronized);
        EXPECT_EQ(wc->totalFaliedDoc()->text(), QStringLiteral("共有 %1 个任务未同步").arg(c.unsynchronized.size()));
        EXPECT_EQ(wc->placeholder4()->text(), QStringLiteral("当前没有未同步文档~"));
        EXPECT_EQ(wc->placeholder4()->isHidden(), !c.unsynchronized.isEmpty());
        EXPECT_EQ(wc->uploadAllFailedDocButton()->isEnabled(), !c.unsynchronized.isEmpty());
        wc->close();
    }
}

// What the rows show: paused and waiting states, the percentage from the stored parts, the document
// pictures, the folder's and a missing cache file's "--", the failure text.
TEST_F(TransferListsTest, TheRowsShowStatesPartsPicturesAndSizes)
{
    fullStore();
    // Added after the full store's five uploads, so it becomes row 5 below.
    const auto parts = waitingFile(QStringLiteral("parts.bin"), "p");
    const auto context = manager->submanagedObjectContext();
    // The record is looked up by its ID in the manager's own context, so that the save below
    // writes the two part numbers.
    const auto record = context->objectWithIDAs<DVFileUpload>(parts->objectID());
    record->setTotalPartIndex(9);
    // 7 of 9 parts is 77.78 percent. The row's text cuts this to "77%" while the progress value
    // keeps the fraction, so rounding the text to 78 would fail.
    record->setUploadPartIndex(7);
    ASSERT_TRUE(context->save());
    // Without its cache file the unsent file has no size to read, which gives the "--" checked at
    // the end.
    QFile::remove(item(pathOf(QStringLiteral("unsent.txt")))->backupPath());

    DVTaskManagerWC* wc = openWindow();
    ASSERT_TRUE(wc);
    QListView* uploading = wc->uploadingTableView();
    EXPECT_EQ(stateOf(wc, 0), QStringLiteral("等待上传")); // nothing runs
    // The first button names the action it offers and not the state: a waiting row offers pause, a
    // paused one offers start.
    EXPECT_EQ(cellOf(wc, uploading, 0).buttons.at(0).toolTip, QStringLiteral("暂停"));
    EXPECT_EQ(stateOf(wc, 1), QStringLiteral("已暂停"));
    EXPECT_EQ(cellOf(wc, uploading, 1).buttons.at(0).toolTip, QStringLiteral("开始"));
    EXPECT_EQ(cellOf(wc, uploading, 1).docImage, QStringLiteral("file_pdf"));
    EXPECT_EQ(cellOf(wc, uploading, 2).docImage, QStringLiteral("file_doc"));
    EXPECT_EQ(cellOf(wc, uploading, 4).docImage, QStringLiteral("file_other")); // no extension
    EXPECT_EQ(cellOf(wc, uploading, 2).progressText, QStringLiteral("0%"));
    EXPECT_EQ(cellOf(wc, uploading, 5).progressText, QStringLiteral("77%"));
    EXPECT_NEAR(cellOf(wc, uploading, 5).progressValue, 77.78, 0.01);

    wc->showSynchronizedView();
    // Row 1 is the folder, as the rows run from newest to oldest: new.txt, Folder, old.txt.
    const TransferCell folder = cellOf(wc, wc->synchronizedTableView(), 1);
    EXPECT_EQ(folder.sizeText, QStringLiteral("--"));
    EXPECT_EQ(folder.docImage, QStringLiteral("folder_normal"));
    EXPECT_EQ(cellOf(wc, wc->synchronizedTableView(), 0).sizeText, QStringLiteral("10 bytes"));
    EXPECT_EQ(cellOf(wc, wc->synchronizedTableView(), 0).opImage, QStringLiteral("icon_upload"));
    wc->showFailedView();
    EXPECT_TRUE(cellOf(wc, wc->failedTableView(), 0).detail.contains(QStringLiteral("没有权限")));
    wc->showUnsynchronizedView();
    const TransferCell unsent = cellOf(wc, wc->failedDocTableView(), 0);
    EXPECT_EQ(unsent.sizeText, QStringLiteral("--"));
    EXPECT_TRUE(unsent.detail.endsWith(QStringLiteral("/GroupDocuments.localized/Team/unsent.txt")));
}

// The pause-all title: "全部开始" only when nothing waits and something is paused, over every record.
TEST_F(TransferListsTest, ThePauseAllTitleFollowsTheStoredStatuses)
{
    // The statuses given to new volume records and new direct records, and the title they must
    // lead to together.
    struct TitleCase {
        QList<qint64> volume;
        QList<qint64> direct;
        const char* title;
    };
    // In {{1}, {0}} a single waiting direct upload outweighs the paused volume file, so both kinds
    // count. In {{2, 3}, {}} nothing waits, but nothing is paused either, so the title stays at
    // pause. In the last case the finished and failed records are ignored and the paused ones
    // decide.
    const QList<TitleCase> cases{
        {{}, {}, "全部暂停"},   {{1}, {}, "全部开始"},    {{}, {1}, "全部开始"}, {{1}, {0}, "全部暂停"},
        {{0, 1}, {}, "全部暂停"}, {{2, 3}, {}, "全部暂停"}, {{1, 2}, {1, 3}, "全部开始"},
    };
    // Goes into the file names, so a case never reuses a name whose record is still in the store
    // from an earlier one.
    int n = 0;
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(n);
        // Every record of the case before is done, so only this case's count.
        for (const auto& record : manager->submanagedObjectContext()->fetch<DVManagedObject>(DVFetchRequest(QStringLiteral("DVFileUpload"))))
            setStatus(record, 2);
        for (const auto& record : manager->submanagedObjectContext()->fetch<DVManagedObject>(DVFetchRequest(QStringLiteral("DVDirectUpload"))))
            setStatus(record, 2);
        for (const qint64 status : c.volume)
            setStatus(waitingFile(QStringLiteral("v%1_%2").arg(n).arg(status), "v"), status);
        for (const qint64 status : c.direct)
            setStatus(directRecord(QStringLiteral("d%1_%2").arg(n).arg(status), "d"), status);
        ++n;
        DVTaskManagerWC* wc = openWindow();
        ASSERT_TRUE(wc);
        // Works the title out on request, so the check does not depend on which tab the window
        // opened on.
        wc->ifFileIsAllPaused();
        EXPECT_EQ(wc->startAll()->text(), QString::fromUtf8(c.title));
        wc->close();
    }
}

// Every fixed text of the window fits its control in each language, counts of four digits too.
TEST_F(TransferListsTest, TheTextsFitInEveryLanguage)
{
    // Gives the synchronized tab rows and a count above zero, while the other lists stay empty.
    for (int i = 0; i < 3; ++i)
        logRow(QStringLiteral("/GroupDocuments.localized/Team/f%1.txt").arg(i), QStringLiteral("2027/01/01 10:00:0%1").arg(i));
    for (const auto language : {Localization::Language::SimplifiedChinese, Localization::Language::TraditionalChinese,
                                Localization::Language::English}) {
        // Set before the window is opened, so each language is measured on a window built with its
        // texts.
        Localization::setLanguage(language);
        DVTaskManagerWC* wc = openWindow();
        ASSERT_TRUE(wc);
        const auto fits = [](QWidget* widget, const QString& text) {
            // Buttons must leave 12 pixels of their width free, labels may use all of it. A button
            // 80 wide thus takes a text of at most 68.
            const int room = widget->width() - (qobject_cast<QPushButton*>(widget) ? 12 : 0);
            return widget->fontMetrics().horizontalAdvance(text) <= room;
        };
        for (QPushButton* button : {wc->uploadingButton(), wc->synchronizedButton(), wc->failedButton(), wc->failedDocButton(),
                                    wc->startAll(), wc->deleteAll(), wc->deleteAllFailedButton(), wc->uploadAllFailedDocButton()})
            EXPECT_TRUE(fits(button, button->text())) << button->text().toStdString() << " " << button->fontMetrics().horizontalAdvance(button->text()) << " in " << button->width();
        for (QLabel* label : {wc->placeholder1(), wc->placeholder2(), wc->placeholder3(), wc->placeholder4()})
            EXPECT_TRUE(fits(label, label->text())) << label->text().toStdString();
        wc->showUnsynchronizedView();
        for (QLabel* label : {wc->totalNum(), wc->totalTask(), wc->totalFalied(), wc->totalFaliedDoc()}) {
            QString text = label->text();
            // Widens each number to four digits before measuring, so "3" is measured as "9999" and
            // a long list cannot outgrow the label.
            text.replace(QRegularExpression(QStringLiteral("\\d+")), QStringLiteral("9999"));
            EXPECT_TRUE(fits(label, text)) << text.toStdString();
        }
        // The Chinese title serves as the lookup key in each language. With no uploads the button
        // must show the pause title's translation.
        EXPECT_TRUE(wc->startAll()->text() == Localization::text(LocalizationDefaultTable, QStringLiteral("全部暂停")));
        wc->close();
    }
}

// The pictures are drawn for the screen's pixel ratio: sharp at scale 2, never an empty picture.
TEST(TransferPictures, EveryPictureIsDrawnAtThePixelRatio)
{
    const QStringList names{QStringLiteral("folder_normal"), QStringLiteral("file_doc"), QStringLiteral("file_xls"),
                            QStringLiteral("file_ppt"), QStringLiteral("file_pdf"), QStringLiteral("file_txt"),
                            QStringLiteral("file_img"), QStringLiteral("file_media"), QStringLiteral("file_zip"),
                            QStringLiteral("file_other"), QStringLiteral("icon_upload"), QStringLiteral("icon_delete"),
                            QStringLiteral("icon_rename"), QStringLiteral("icon_dupload"), QStringLiteral("icon_start"),
                            QStringLiteral("icom_pause"), QStringLiteral("btn_cancel"), QStringLiteral("btn_reveal"),
                            QStringLiteral("btn_open"), QStringLiteral("btn_clear"), QStringLiteral("btn_reupload")};
    for (const QString& name : names) {
        // The size asked for is in logical pixels: at ratio 2 a 22 by 22 picture must hold 44 by
        // 44 real ones and carry the ratio, or it would be shown at double size.
        for (const qreal ratio : {1.0, 2.0}) {
            const QPixmap picture = TransferPictures::draw(name, QSize(22, 22), ratio);
            EXPECT_EQ(picture.size(), QSize(22, 22) * ratio) << name.toStdString();
            EXPECT_EQ(picture.devicePixelRatio(), ratio);
            const QImage image = picture.toImage();
            // One pixel that is not fully transparent is enough. Both loops test the flag and stop
            // at the first one found.
            bool painted = false;
            for (int y = 0; y < image.height() && !painted; ++y)
                for (int x = 0; x < image.width() && !painted; ++x)
                    painted = qAlpha(image.pixel(x, y)) > 0;
            EXPECT_TRUE(painted) << name.toStdString();
        }
    }
    // An unknown name gives a null pixmap and no substitute, so the names above cannot pass by way
    // of a default picture.
    EXPECT_TRUE(TransferPictures::draw(QStringLiteral("no_such_picture"), QSize(22, 22), 1).isNull());
}

// Every document type the bundle's table names has its picture, and the table has its fallback.
TEST_F(TransferListsTest, TheDocumentTypeTableNamesDrawnPictures)
{
    const QVariantMap table = manager->fileTypeImage();
    // Besides requiring the fallback entry, this stops the loop below from passing on an empty
    // table.
    ASSERT_TRUE(table.contains(QStringLiteral("other")));
    // The keys are document types and the values picture names, so a new type in the table needs a
    // name that TransferPictures knows.
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        EXPECT_TRUE(TransferPictures::has(it.value().toString())) << it.key().toStdString();
}

} // namespace
