// The direct-upload window on the real store, the direct queue and the local server: the placeholders as
// the list grows by drops, what a drag may bring, each row's count and size, the upload into the folder
// (server tree and MD5s) with its desktop notice, and the cases that send nothing.
#include "tests/service_windows/NotificationServiceOwner.h"
#include "tests/service_windows/TransferWindowFixture.h"

#include "docserver/DirectSeed.h"
#include "service_windows/ByteCountText.h"
#include "service_windows/DVFileListCellView.h"
#include "session/Localization.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

using namespace TestSupport;

namespace {

// Drives the window with the same Qt drag, drop and click events a desktop would send, then polls
// for the outcome, since the destination, the list and the row sizes are filled in after the call
// that asked for them. A test seeds the server first, then opens the window, drops paths and reads
// the widgets back. The Chinese fixture underneath matters: several helpers and checks compare the
// window's texts literally.
class DirectUploadWindowTest : public ChineseTransferWindowTest {
protected:

    // The user's own library, the one the window offers first.
    Document addOwnLibrary(const QString& name = QStringLiteral("我的文档"))
    {
        // Call this before openWindow(): the window looks up its default library while it opens,
        // and with none seeded it has no destination. The account gets full rights on the library.
        return DirectSeed::addLibrary(docserver.server(), QStringLiteral("userdoc"), name, {{docserver.account, fullRights}});
    }
    // Opens the window as the disk service does and waits until it has asked for its default library.
    DVDirectUploadWindowController* openWindow()
    {
        // A window from an earlier call may still be registered, so a non-null controller alone
        // would not show that a new one came.
        DVDirectUploadWindowController* before = transfer->directUploadWindowController();
        DVFileCacheManager::sharedInstance().showDirctUploadPanel();
        TestSupport::waitUntil([&] { return transfer->directUploadWindowController() && transfer->directUploadWindowController() != before; }, 20000);
        DVDirectUploadWindowController* window = transfer->directUploadWindowController();
        // The wait's result is not checked above; a timeout shows up here as the same pointer, and
        // callers must test for nullptr.
        if (window == before)
            return nullptr;
        // Reading the destination while the window is still busy would race with the library
        // lookup.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !window->isBusy(); }, 30000));
        return window;
    }
    QString local(const QString& relative) const { return localFiles.path() + QLatin1Char('/') + relative; }
    QStringList makeFiles(int count, const QString& prefix = QStringLiteral("file"))
    {
        // File i holds 100 + i bytes of the letter 'a' + i: with count 3 that is 100 times "a",
        // 101 times "b" and 102 times "c". A second call with the same prefix writes the same
        // paths again, so drops that need distinct files need distinct prefixes.
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            paths << local(QStringLiteral("%1%2.txt").arg(prefix).arg(i));
            EXPECT_TRUE(writeFile(paths.last(), QByteArray(100 + i, 'a' + i)));
        }
        return paths;
    }
    // The caller owns the returned object; the tests put it into a unique_ptr.
    static QMimeData* urlData(const QList<QUrl>& urls)
    {
        auto* data = new QMimeData;
        data->setUrls(urls);
        return data;
    }
    static QList<QUrl> fileUrls(const QStringList& paths)
    {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        return urls;
    }
    // A drag over the drop area as the window system delivers it: whether it was taken.
    static bool dragEnters(DVDirectUploadWindowController* window, const QMimeData* data)
    {
        // The drag offers copy, move and link together, so the window has to choose.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window->dvDragDropView(), &enter);
        // An accepted drag with another action than copy counts as refused, because a drop must
        // leave the user's files where they are.
        return enter.isAccepted() && enter.dropAction() == Qt::CopyAction;
    }
    // A drop of the paths; waits until the list has taken them.
    static void drop(DVDirectUploadWindowController* window, const QStringList& paths)
    {
        // The drag and drop events hold only a pointer to the data, so it has to outlive both
        // sendEvent() calls.
        std::unique_ptr<QMimeData> data(urlData(fileUrls(paths)));
        // A fatal assertion leaves only this helper, not the test that called it; the test runs on
        // with whatever the list holds.
        ASSERT_TRUE(dragEnters(window, data.get()));
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // Read before the drop is sent: taken afterwards, it might already include the new paths,
        // and the wait below would never be met.
        const qsizetype before = window->fileNames().size();
        QApplication::sendEvent(window->dvDragDropView(), &event);
        // Expects the list to grow by exactly the number of paths, which holds only when each path
        // is given as a local file URL, as fileUrls() does.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return window->fileNames().size() == before + paths.size(); }, 10000));
    }
    static DVFileListCellView* cellOf(DVDirectUploadWindowController* window, int row)
    {
        QListWidget* list = window->sourceFileNameTableView();
        // Gives nullptr for a row that is not there or has no cell widget yet, which
        // measuredText() relies on while it polls.
        return qobject_cast<DVFileListCellView*>(list->itemWidget(list->item(row)));
    }
    // The row's count and size text once measured.
    static QString measuredText(DVDirectUploadWindowController* window, int row)
    {
        // This is the Chinese text a row shows while it is being measured. Under another language
        // the comparison would differ at once and the wait would end before the size is known.
        const QString counting = QStringLiteral("正在计算大小");
        TestSupport::waitUntil([&] { return cellOf(window, row) && cellOf(window, row)->fileNum()->text() != counting; }, 20000);
        // After a timeout this returns the "still counting" text, or an empty string when the row
        // has no cell, so the caller's comparison fails and shows which it was.
        return cellOf(window, row) ? cellOf(window, row)->fileNum()->text() : QString();
    }
    static QString countText(qint64 bytes, qint64 count)
    {
        // The size takes the first place and the item count the second. The size text comes from
        // the shared formatter, so the tests check the measured number and not its notation.
        return QStringLiteral("共%1,%2项").arg(ByteCountText::decimal(bytes)).arg(count);
    }
};

TEST_F(DirectUploadWindowTest, ThePlaceholdersFollowTheLengthOfTheList)
{
    addOwnLibrary();
    struct Case {
        QList<int> drops;
        bool hintShown;
    };
    // The hint stays up to six paths and goes at seven. The total decides, not the last drop: {3,
    // 4} hides it just as {7} does, while {1, 1} keeps it.
    const QList<Case> cases{{{3}, true}, {{7}, false}, {{6}, true}, {{3, 4}, false}, {{1, 1}, true}};
    for (const Case& c : cases) {
        DVDirectUploadWindowController* window = openWindow();
        ASSERT_TRUE(window);
        // A child of a hidden window reports isVisible() as false, so without show() the checks on
        // the placeholders would say nothing.
        window->show();
        EXPECT_TRUE(window->placeholderText()->isVisible());
        EXPECT_FALSE(window->placeholderText1()->isVisible());
        EXPECT_FALSE(window->uploadButton()->isEnabled()) << "nothing to send yet";
        int sent = 0;
        for (int count : c.drops) {
            // The running number keeps the drops of one case apart: {3, 4} brings drop0_0 to
            // drop0_2 and then drop1_0 to drop1_3.
            drop(window, makeFiles(count, QStringLiteral("drop%1_").arg(sent++)));
        }
        EXPECT_FALSE(window->placeholderText()->isVisible());
        EXPECT_FALSE(window->placeholderImage()->isVisible());
        // The first placeholder and its image go with the first path; this second text is the one
        // that depends on the length.
        EXPECT_EQ(window->placeholderText1()->isVisible(), c.hintShown) << c.drops.size() << " drops";
        EXPECT_EQ(window->sourceFileNameTableView()->count(), window->fileNames().size());
        EXPECT_TRUE(window->uploadButton()->isEnabled());
    }
}

TEST_F(DirectUploadWindowTest, ADragBringsLocalFilesOnly)
{
    DVDirectUploadWindowController* window = openWindow();
    ASSERT_TRUE(window);
    auto text = std::make_unique<QMimeData>();
    // The text looks like a path but the drag carries no URL, and only URLs are taken as files.
    text->setText(QStringLiteral("/etc/passwd"));
    EXPECT_FALSE(dragEnters(window, text.get())) << "plain text is no file";
    std::unique_ptr<QMimeData> remote(urlData({QUrl(QStringLiteral("https://example.org/a.txt"))}));
    EXPECT_FALSE(dragEnters(window, remote.get()));

    // A mixed drag keeps its local files, in order, a file dropped twice twice.
    const QStringList files = makeFiles(2);
    std::unique_ptr<QMimeData> mixed(urlData({QUrl::fromLocalFile(files[0]), QUrl(QStringLiteral("https://example.org/b")),
                                              QUrl::fromLocalFile(files[1]), QUrl::fromLocalFile(files[0])}));
    EXPECT_TRUE(dragEnters(window, mixed.get()));
    // Sent by hand and not through drop(), which would wait for four new rows: of these four URLs
    // one is remote, so the list grows by three.
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, mixed.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window->dvDragDropView(), &event);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window->fileNames().size() == 3; }, 10000));
    EXPECT_EQ(window->fileNames(), (QStringList{files[0], files[1], files[0]}));
}

TEST_F(DirectUploadWindowTest, EachRowCountsAndSizesWithoutFollowingLinks)
{
    // A folder of three files and ".DS_Store": four items, the size counts ".DS_Store" too.
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("pictures/.DS_inner"))));
    ASSERT_TRUE(writeFile(local(QStringLiteral("pictures/a.jpg")), QByteArray(1000, 'a')));
    ASSERT_TRUE(writeFile(local(QStringLiteral("pictures/b.jpg")), QByteArray(2000, 'b')));
    ASSERT_TRUE(writeFile(local(QStringLiteral("pictures/c.jpg")), QByteArray(3000, 'c')));
    ASSERT_TRUE(writeFile(local(QStringLiteral("pictures/.DS_Store")), QByteArray(500, 'd')));
    ASSERT_TRUE(writeFile(local(QStringLiteral("pictures/.DS_inner/skipped.txt")), QByteArray(7, 'e')));
    // A big file reached by links: the links count as themselves.
    ASSERT_TRUE(writeFile(local(QStringLiteral("big.bin")), QByteArray(50000, 'f')));
    ASSERT_TRUE(QFile::link(local(QStringLiteral("big.bin")), local(QStringLiteral("pictures/link.bin"))));
    ASSERT_TRUE(QFile::link(local(QStringLiteral("pictures")), local(QStringLiteral("folderLink"))));
    // A symbolic link's own size is the byte length of the path it stores. encodeName() gives that
    // path in the file system's encoding, where a non-ASCII character can take several bytes.
    const qint64 linkSize = QFile::encodeName(local(QStringLiteral("big.bin"))).size();
    const qint64 folderLinkSize = QFile::encodeName(local(QStringLiteral("pictures"))).size();

    DVDirectUploadWindowController* window = openWindow();
    ASSERT_TRUE(window);
    // Rows 0 and 4 are the same folder, row 2 is a link to it, and "gone.txt" was never created.
    drop(window, {local(QStringLiteral("pictures")), local(QStringLiteral("big.bin")), local(QStringLiteral("folderLink")),
                  local(QStringLiteral("gone.txt")), local(QStringLiteral("pictures"))});
    // The five items are a.jpg, b.jpg, c.jpg, link.bin and .DS_inner. Neither .DS_Store nor
    // skipped.txt is counted, yet their 500 and 7 bytes are in the size, which comes to 6507 plus
    // the link's own length. Following the link would have added 50000 instead.
    EXPECT_EQ(measuredText(window, 0), countText(1000 + 2000 + 3000 + 500 + 7 + linkSize, 5)) << "three files, the link, the folder";
    EXPECT_EQ(measuredText(window, 1), countText(50000, 1));
    EXPECT_EQ(measuredText(window, 2), countText(folderLinkSize, 1));
    EXPECT_EQ(measuredText(window, 3), countText(0, 1)) << "a path gone is one item of nothing";
    EXPECT_EQ(measuredText(window, 4), measuredText(window, 0)) << "the second row of a path gets its result too";
    EXPECT_EQ(cellOf(window, 0)->fileName()->text(), QStringLiteral("pictures"));
    EXPECT_EQ(cellOf(window, 0)->filePath()->text(), local(QStringLiteral("pictures")));
    EXPECT_EQ(cellOf(window, 0)->imageWithDocType(local(QStringLiteral("pictures"))), QStringLiteral("folder_normal"));
    // The icon does not follow the link either: a link to a folder is not drawn as a folder.
    EXPECT_NE(cellOf(window, 2)->imageWithDocType(local(QStringLiteral("folderLink"))), QStringLiteral("folder_normal"));
}

TEST_F(DirectUploadWindowTest, UploadQueuesEveryPathIntoTheFolderAndTheNoticeOpensTheTransferWindow)
{
    // Has to own the name before the upload starts, or the notice would have nowhere to go.
    NotificationServiceOwner notifications;
    ASSERT_TRUE(notifications.start());
    const Document own = addOwnLibrary(QStringLiteral("我的文档"));
    const Document target = DirectSeed::addFolder(docserver.server(), docserver.library, QStringLiteral("Inbox"));
    ASSERT_TRUE(QDir().mkpath(local(QStringLiteral("album"))));
    const QByteArray big = content(6000000, 7); // several parts
    ASSERT_TRUE(writeFile(local(QStringLiteral("album/one.jpg")), QByteArray(1200, 'x')));
    ASSERT_TRUE(writeFile(local(QStringLiteral("album/two.jpg")), big));
    ASSERT_TRUE(writeFile(local(QStringLiteral("notes.txt")), "notes"));

    DVDirectUploadWindowController* window = openWindow();
    ASSERT_TRUE(window);
    // With no choice made, the user's own library is the destination, shown with a leading slash.
    EXPECT_EQ(window->destinationPathText()->text(), QStringLiteral("/我的文档"));
    EXPECT_EQ(window->destinationInfo()->value(QStringLiteral("docid")).toString(), own.docid);
    EXPECT_EQ(transfer->destinationPathText(), QStringLiteral("/我的文档")) << "the copy the engine reads";
    // As the file manager's "Upload" request hands its paths over.
    DVServiceWindows::current()->setDirectUploadFileNames({local(QStringLiteral("album")), local(QStringLiteral("notes.txt"))});
    // Checked without a wait: unlike a drop, this hand-over fills the list before it returns.
    EXPECT_EQ(window->sourceFileNameTableView()->count(), 2);
    // The chooser's answer replaces the default library.
    window->setDestination({{QStringLiteral("docid"), target.docid}}, QStringLiteral("/Team/Inbox"));
    EXPECT_EQ(transfer->destinationPathText(), QStringLiteral("/Team/Inbox"));

    window->uploadButton()->click();
    EXPECT_FALSE(window->isVisible()) << "the window closes at once";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return notifications.notices.size() == 1; }, 20000));
    EXPECT_EQ(notifications.notices[0].summary, QStringLiteral("已添加至上传任务"));
    EXPECT_EQ(notifications.notices[0].body, QStringLiteral("点击查看同步详情"));
    // The later click reports the action "default", so the notice has to have offered it.
    EXPECT_TRUE(notifications.notices[0].actions.contains(QStringLiteral("default")));

    // The expected tree by relative path: a folder stands as the word "folder", a file as the MD5
    // of its bytes.
    const QMap<QString, QByteArray> wanted{{QStringLiteral("album"), "folder"},
                                           {QStringLiteral("album/one.jpg"), md5Of(QByteArray(1200, 'x'))},
                                           {QStringLiteral("album/two.jpg"), md5Of(big)},
                                           {QStringLiteral("notes.txt"), md5Of("notes")}};
    // A lambda cannot name itself, so it is passed in as its own first argument, and the recursion
    // needs the return type written out. For the child "album" it adds "album", then calls itself
    // with that prefix and gets "album/one.jpg" and "album/two.jpg".
    auto treeOf = [&](auto&& self, const QString& folderID, const QString& prefix) -> QMap<QString, QByteArray> {
        QMap<QString, QByteArray> tree;
        for (const Document& child : docserver.server().documents().children(folderID)) {
            const QString path = prefix.isEmpty() ? child.name : prefix + QLatin1Char('/') + child.name;
            if (child.isFolder()) {
                tree.insert(path, "folder");
                tree.insert(self(self, child.docid, path));
            } else {
                // Hashes the stored object itself, so a big file whose parts were joined wrongly
                // or left out does not match.
                tree.insert(path, md5Of(readFile(docserver.server().objects().pathOf(child.object))));
            }
        }
        return tree;
    };
    EXPECT_TRUE(TestSupport::waitUntil([&] { return treeOf(treeOf, target.docid, {}) == wanted; }, 120000));
    // Compared once more so that a timeout prints both trees and not just "false".
    EXPECT_EQ(treeOf(treeOf, target.docid, {}), wanted);
    EXPECT_TRUE(docserver.server().documents().children(own.docid).isEmpty()) << "nothing went to the default library";

    // Clicking the notice after the window has closed opens the transfer window.
    ASSERT_FALSE(transfer->dvTaskManagerWc());
    // The click comes back over the session bus as ActionInvoked with the id that Notify()
    // returned.
    notifications.click(notifications.notices[0].id);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return transfer->dvTaskManagerWc() != nullptr; }, 20000));
}

TEST_F(DirectUploadWindowTest, WithoutAFolderOrAnythingToSendNothingIsQueued)
{
    // No library of the user's own: no destination, the alert, the window stays with its list.
    DVDirectUploadWindowController* window = openWindow();
    ASSERT_TRUE(window);
    window->show();
    EXPECT_TRUE(window->destinationPathText()->text().isEmpty());
    EXPECT_FALSE(window->destinationInfo());
    drop(window, makeFiles(2));
    window->uploadButton()->click();
    // The fixture's automatic mode answers the alert and leaves this line in the log, which is how
    // the test sees it.
    EXPECT_TRUE(TestSupport::waitUntil([] { return logContains(QStringLiteral("NOTE: alert (automatic): 文档创建失败。 目标文件夹不存在，可能其所在路径发生变更 -> 确定")); }, 10000));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->fileNames().size(), 2);

    // An empty list cannot be sent: the button is off and the action does nothing.
    addOwnLibrary();
    // Opened after the library was added, so this window has a destination and the empty list is
    // the one thing missing.
    DVDirectUploadWindowController* empty = openWindow();
    ASSERT_TRUE(empty);
    empty->show();
    EXPECT_FALSE(window->isVisible()) << "a new window closes the one before";
    EXPECT_FALSE(empty->uploadButton()->isEnabled());
    // Called directly because click() on a disabled button does nothing and would not reach the
    // action.
    empty->launchDirectUpload();
    EXPECT_TRUE(empty->isVisible());
    // Gives anything wrongly queued the time to show before the store is read.
    drainUploadQueue();
    // Covers both windows: neither the one without a destination nor the one without files left a
    // record.
    EXPECT_TRUE(manager->submanagedObjectContext()->fetch<DVDirectUpload>(DVFetchRequest(QStringLiteral("DVDirectUpload"))).isEmpty());
}

TEST_F(DirectUploadWindowTest, TheTextsFitInEveryLanguage)
{
    addOwnLibrary(QStringLiteral("My documents with a rather long library name"));
    for (const auto language : {Localization::Language::SimplifiedChinese, Localization::Language::TraditionalChinese,
                                Localization::Language::English}) {
        // Set before the window opens, so that its texts are built in this language.
        Localization::setLanguage(language);
        DVDirectUploadWindowController* window = openWindow();
        ASSERT_TRUE(window);
        window->show();
        // Lets the layout settle; the widths read below would otherwise be those from before it
        // ran.
        QApplication::processEvents();
        // The element type is spelled out because the pointers are of different widget classes and
        // no common type could be deduced.
        for (QWidget* widget : std::initializer_list<QWidget*>{window->sendLabel(), window->browseButton(), window->uploadButton(),
                                                               window->placeholderText()}) {
            EXPECT_GE(widget->width(), widget->minimumSizeHint().width()) << widget->objectName().toStdString();
            EXPECT_TRUE(window->rect().contains(QRect(widget->mapTo(window, QPoint()), widget->size())))
                << widget->objectName().toStdString();
        }
        // The second hint shows only once the list has a path, so its width is checked after a
        // drop.
        drop(window, makeFiles(1, QStringLiteral("fit%1_").arg(int(language))));
        EXPECT_GE(window->placeholderText1()->width(), window->placeholderText1()->minimumSizeHint().width());
    }
}

} // namespace
