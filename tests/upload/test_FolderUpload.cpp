// Folder uploads through the direct queue against the local server: a local tree reaches the server
// folder (less what is never sent: ".DS" names, symbolic links inside it, FIFOs), one direct upload at a
// time while a volume upload interleaves; the answers to a folder name clash; the paths that are refused.
#include "tests/upload/DirectQueueTest.h"

#include "docserver/DirectSeed.h"
#include "docserver/LibraryMembers.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>

using namespace TestSupport;

namespace {

// Builds files and folders in a scratch directory, hands their paths to the direct queue with
// send() and compares the server's tree with an expected map. The map goes from relative path to
// "folder" or to the MD5 of the content, so one comparison covers names, structure and bytes.
// Since uploads run on after send() returns, the tests wait until the server tree fits and the
// queue is done before they look at records, transfer-log rows and dialogs.
class FolderUploadTest : public DirectQueueTest {
protected:
    QString local(const QString& relative) const { return localFiles.path() + QLatin1Char('/') + relative; }
    // Both helpers return void because the ASSERT macros require it. A failure ends the helper,
    // not the test that called it.
    void makeFolder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(local(relative))); }
    void makeFile(const QString& relative, const QByteArray& bytes) { ASSERT_TRUE(writeFile(local(relative), bytes)); }

    // Walks the request log: no direct upload begins while another one runs (from "osinitmultiupload" or
    // "dupload" to its "osendupload"); answers how many parts of the volume upload went between.
    int volumePartsWithinDirectUploads(const QString& volumeDocid)
    {
        bool running = false;
        QString runningDocid;
        int interleaved = 0;
        for (const LoggedRequest& r : docserver.server().requestLog().entries()) {
            // The object store's own requests are left out; the "file" calls around them mark
            // where an upload begins and ends.
            if (r.service != QLatin1String("file"))
                continue;
            // A body without a docid gives an empty string, which counts as not belonging to the
            // volume upload.
            const QString docid = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("docid")).toString();
            const bool volume = docid == volumeDocid;
            if (r.method == QLatin1String("osinitmultiupload") && !volume) {
                EXPECT_FALSE(running) << "a direct upload began while another ran";
                running = true;
                // The docid is not taken from this request but from the first part or completion
                // that follows, and later ones must match it.
                runningDocid.clear();
            } else if (r.method == QLatin1String("dupload") && !volume) {
                // A digest upload is one request with no parts and no end call, so it is checked
                // against a running upload but never sets the marker itself.
                EXPECT_FALSE(running) << "a fast direct upload ran inside another one";
            } else if ((r.method == QLatin1String("osuploadpart") || r.method == QLatin1String("oscompleteupload")) && !volume) {
                if (runningDocid.isEmpty())
                    runningDocid = docid;
                EXPECT_EQ(docid, runningDocid) << "parts of two direct uploads mixed";
            } else if (r.method == QLatin1String("osendupload") && !volume) {
                EXPECT_EQ(docid, runningDocid);
                running = false;
            } else if (r.method == QLatin1String("osuploadpart") && volume && running) {
                // Counted only between a direct upload's start and its end. For the order init A,
                // part A, part V, part A, end A, where V is the volume file, the answer is 1.
                ++interleaved;
            }
        }
        return interleaved;
    }
};

TEST_F(FolderUploadTest, ALocalTreeReachesTheServerLessWhatIsNeverSent)
{
    // 9000000 bytes make two parts of 4194304 and a rest of 611392. Several parts are needed so
    // that the volume upload has gaps to fall into.
    const QByteArray big = content(9000000, 61); // three parts
    // What must arrive. Names with a leading dot are included on purpose: being hidden is no
    // reason to be left out.
    const QMap<QString, QByteArray> files{
        {QStringLiteral("tree/readme.txt"), "read me"},
        {QStringLiteral("tree/.hidden"), "hidden file"},
        {QStringLiteral("tree/big.bin"), big},
        {QStringLiteral("tree/docs/nested/deep.txt"), "deep down"},
        {QStringLiteral("tree/docs/.config/settings.ini"), "[a]\nb=1\n"},
    };
    for (auto it = files.begin(); it != files.end(); ++it) {
        // Writing a file does not create its parents, so they are made first.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(local(it.key())).path()));
        makeFile(it.key(), it.value());
    }
    // No file path leads to this folder, so it reaches the server only if folders are sent for
    // their own sake.
    makeFolder(QStringLiteral("tree/empty"));
    makeFile(QStringLiteral("tree/.DS_Store"), "finder");
    // ".DS" inside the name is enough to be skipped; it need not stand at the start.
    makeFile(QStringLiteral("tree/a.DSx"), "not either");
    ScratchFolder outside;
    ASSERT_TRUE(writeFile(outside.filePath(QStringLiteral("id_rsa")), "private key"));
    // Seen from tree/docs, "../.." is the directory that holds "tree". Following the link would
    // lead back into the tree again and again.
    ASSERT_EQ(::symlink("../..", QFile::encodeName(local(QStringLiteral("tree/docs/up"))).constData()), 0);
    // This one points at a file outside the chosen folder, whose content would be sent if links
    // were followed.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath(QStringLiteral("id_rsa"))).constData(),
                        QFile::encodeName(local(QStringLiteral("tree/secret"))).constData()), 0);
    // Opening a FIFO for reading blocks until someone writes to it, so it has to be recognised
    // before it is opened.
    ASSERT_EQ(::mkfifo(QFile::encodeName(local(QStringLiteral("tree/pipe"))).constData(), 0600), 0);

    // A volume upload runs beside the folder's.
    const QByteArray volumeBytes = content(10485760, 62);
    // 10485760 bytes make three parts. The upload is started before the folder is sent, so that
    // both are under way together.
    const auto volume = savedFile(QStringLiteral("volume.bin"), 2000, volumeBytes);
    DVFileCacheManager::sharedInstance().resfreshUploadFile();
    // The trailing slash is deliberate: the server folder must still be called "tree" and not get
    // an empty name.
    send({local(QStringLiteral("tree/"))}, docserver.library.docid);

    QMap<QString, QByteArray> expected{{QStringLiteral("tree"), "folder"},
                                       {QStringLiteral("tree/docs"), "folder"},
                                       {QStringLiteral("tree/docs/nested"), "folder"},
                                       {QStringLiteral("tree/docs/.config"), "folder"},
                                       {QStringLiteral("tree/empty"), "folder"}};
    for (auto it = files.begin(); it != files.end(); ++it)
        expected.insert(it.key(), md5Of(it.value()));
    // Read once, so the top folder must exist on the server when send() returns. With an empty
    // docid the wait below could not succeed.
    const QString tree = serverChild(docserver.library.docid, QStringLiteral("tree")).value_or(Document()).docid;
    // serverTree lists what lies below the folder but not the folder itself, hence the + 1: five
    // folders and five files are expected, nine of them below "tree". Waiting for the count and
    // comparing afterwards lets a wrong entry show up in the failure message.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !tree.isEmpty() && serverTree(tree, QStringLiteral("tree")).size() + 1 == expected.size() && directQueueDone(); }, 60000));
    QMap<QString, QByteArray> arrived = serverTree(tree, QStringLiteral("tree"));
    arrived.insert(QStringLiteral("tree"), "folder");
    EXPECT_EQ(arrived, expected);
    ASSERT_EQ(waitForStatus(volume, 2, 60000), 2);
    EXPECT_EQ(serverMd5(volume), md5Of(volumeBytes));
    // Direct uploads run one at a time among themselves, but they must not hold up the volume
    // upload.
    EXPECT_GT(volumePartsWithinDirectUploads(volume->identifier()), 0);

    // A folder record and a success row per folder, the empty one too; a record per file sent, each done.
    QStringList folderRecords;
    QStringList fileRecords;
    for (const auto& record : directRecords()) {
        // Cuts off the scratch directory and its slash, leaving paths such as "tree/docs".
        const QString relative = record->backupPath().mid(localFiles.path().size() + 1);
        // 4 marks a folder's record; files have to end at 2, which is why their status is part of
        // the compared text.
        if (record->status() == 4)
            folderRecords << relative;
        else
            fileRecords << QStringLiteral("%1 %2").arg(relative).arg(record->status());
    }
    // Sorted because the fetch promises no order.
    folderRecords.sort();
    fileRecords.sort();
    EXPECT_EQ(folderRecords, (QStringList{"tree", "tree/docs", "tree/docs/.config", "tree/docs/nested", "tree/empty"}));
    QStringList filesDone;
    for (const QString& file : files.keys())
        filesDone << file + QStringLiteral(" 2");
    filesDone.sort();
    EXPECT_EQ(fileRecords, filesDone);
    QStringList folderRows;
    for (const auto& row : rows()) {
        // A size of -1 marks a folder's row and an empty error a success, so the rows of files,
        // the volume upload's too, drop out here.
        if (row->size() == -1 && row->error().isEmpty())
            folderRows << row->path();
    }
    folderRows.sort();
    EXPECT_EQ(folderRows, (QStringList{pathOf("tree"), pathOf("tree/docs"), pathOf("tree/docs/.config"),
                                       pathOf("tree/docs/nested"), pathOf("tree/empty")}));
    // The log is the one place that tells of skipped entries; the checks after it require that no
    // dialog or alert appears for them.
    EXPECT_TRUE(logContains(QStringLiteral("is not followed: ") + local(QStringLiteral("tree/docs/up"))));
    EXPECT_TRUE(logContains(QStringLiteral("is not followed: ") + local(QStringLiteral("tree/secret"))));
    EXPECT_TRUE(logContains(QStringLiteral("skipped: ") + local(QStringLiteral("tree/pipe"))));
    EXPECT_TRUE(presenter.take().isEmpty());
    EXPECT_TRUE(uploadAlerts->take().isEmpty());
}

// The server's library already holds a folder "clash" (with "same.txt" and "kept.txt"); the local folder
// of that name holds "same.txt" and "new.txt".
TEST_F(FolderUploadTest, TheAnswerToAFolderNameClash)
{
    const Document existing = DirectSeed::addFolder(docserver.server(), docserver.library, QStringLiteral("clash"));
    DirectSeed::addFile(docserver.server(), existing, QStringLiteral("same.txt"), "on the server");
    DirectSeed::addFile(docserver.server(), existing, QStringLiteral("kept.txt"), "kept");
    makeFolder(QStringLiteral("clash"));
    makeFile(QStringLiteral("clash/same.txt"), "local same");
    makeFile(QStringLiteral("clash/new.txt"), "local new");
    // The presenter's record of a dialog: title, message and buttons joined by " | ". The
    // suggested folder name varies, as it depends on what the server already holds.
    const auto folderDialog = [](const QString& suggested) {
        return QStringLiteral("目标位置已存在同名文档 | 选择重命名，当前文件夹自动重命名为%1 | 重命名,合并上传,取消上传").arg(suggested);
    };
    // The file dialog offers overwriting where the folder dialog offers merging.
    const QString fileDialog = QStringLiteral("目标位置已存在同名文档 | 选择重命名，当前文件夹将重命名为same(1).txt | 重命名,覆盖,取消上传");
    // The two versions of "same.txt" have different digests, so the tree shows whether the local
    // or the server's content won.
    const QByteArray same = md5Of("local same");
    const QByteArray created = md5Of("local new");
    const QByteArray server = md5Of("on the server");
    const QByteArray kept = md5Of("kept");
    // The cases build on each other and cannot be reordered. Renaming leaves "clash(1)" on the
    // server, so the merge case is offered "clash(2)" and still finds the renamed folder in its
    // tree.
    struct Case {
        const char* name;
        // Button titles to choose, not positions. Merging needs two, because the clash of
        // "same.txt" opens a second dialog; renaming needs one, since nothing in the new folder
        // can clash.
        QStringList preferred;
        QStringList dialogs;
        QMap<QString, QByteArray> library; // the library's tree afterwards
        // 3 stands for the folder, "same.txt" and "new.txt"; a cancelled folder leaves no record
        // at all.
        int newRecords;                    // the folder record and one per file
        bool onMainThread = false;         // the dialog then runs directly
    } cases[] = {
        {"cancel", {"取消上传"}, {folderDialog("clash(1)")},
         {{"clash", "folder"}, {"clash/same.txt", server}, {"clash/kept.txt", kept}}, 0},
        {"cancel on the main thread", {"取消上传"}, {folderDialog("clash(1)")},
         {{"clash", "folder"}, {"clash/same.txt", server}, {"clash/kept.txt", kept}}, 0, true},
        {"rename", {"重命名"}, {folderDialog("clash(1)")},
         {{"clash", "folder"}, {"clash/same.txt", server}, {"clash/kept.txt", kept},
          {"clash(1)", "folder"}, {"clash(1)/same.txt", same}, {"clash(1)/new.txt", created}}, 3},
        // Merged: the same-named file meets the file's own name-clash dialog, answered by overwriting.
        {"merge", {"合并上传", "覆盖"}, {folderDialog("clash(2)"), fileDialog},
         {{"clash", "folder"}, {"clash/same.txt", same}, {"clash/kept.txt", kept}, {"clash/new.txt", created},
          {"clash(1)", "folder"}, {"clash(1)/same.txt", same}, {"clash(1)/new.txt", created}}, 3},
    };
    for (const Case& c : cases) {
        presenter.preferred = c.preferred;
        const qsizetype recordsBefore = directRecords().size();
        const qsizetype rowsBefore = rows().size();
        // Here the upload is asked for on the test's own thread, so the dialog must be answered
        // without waiting for that same thread.
        if (c.onMainThread)
            DVDirectUploaderManager::sharedInstance().processDircetUploadWithPath(local(QStringLiteral("clash")), docserver.library.docid);
        else
            send({local(QStringLiteral("clash"))}, docserver.library.docid);
        // A cancelled case expects the tree it started with, so this wait may pass at once. That
        // the question was really asked is shown by the dialog list checked below.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return serverTree(docserver.library.docid) == c.library && directQueueDone(); }, 30000))
            << c.name;
        EXPECT_EQ(directRecords().size() - recordsBefore, c.newRecords) << c.name;
        EXPECT_EQ(presenter.take(), c.dialogs) << c.name;
        EXPECT_TRUE(uploadAlerts->take().isEmpty()) << c.name;
        // A success row per file and one for the folder; none when cancelled.
        EXPECT_EQ(rows().size() - rowsBefore, c.newRecords) << c.name;
    }
}

// Paths that become no record: each is told with the standard alert, and nothing reaches the server.
TEST_F(FolderUploadTest, RefusedPathsAreToldAndQueueNothing)
{
    makeFolder(QStringLiteral("folder"));
    makeFile(QStringLiteral("folder/inside.txt"), "inside");
    makeFile(QStringLiteral("file.txt"), "file");
    // Never created, so the path leads nowhere.
    const QString gone = local(QStringLiteral("gone.txt"));
    const QString noDestination = QStringLiteral("文档创建失败。 | 目标文件夹不存在，可能其所在路径发生变更 | 确定");
    struct Case {
        const char* name;
        QString path;
        QString parentID;
        // Parts of the text suffice, because some messages also carry a path or further wording.
        QStringList alertTexts; // texts the one alert holds
    } cases[] = {
        {"missing path", gone, docserver.library.docid, {"无法执行上传操作", gone}},
        {"file without a destination", local(QStringLiteral("file.txt")), QString(), {noDestination}},
        {"folder without a destination", local(QStringLiteral("folder")), QString(), {noDestination}},
        {"folder not made", local(QStringLiteral("folder")), QStringLiteral("gns://no-such-folder"), {"文档不存在或已被删除。 | "}},
    };
    for (const Case& c : cases) {
        send({c.path}, c.parentID);
        // Waits for the first alert; the size check after it makes sure that there was just one.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return presenter.shownCount() > 0; })) << c.name;
        const QStringList shown = presenter.take();
        ASSERT_EQ(shown.size(), 1) << c.name;
        for (const QString& text : c.alertTexts)
            EXPECT_TRUE(shown.first().contains(text)) << c.name << ": " << shown.first().toStdString();
        // Compared with empty and not with an earlier count, as no case may add anything. In the
        // last case the server knows no such parent, and the file inside the folder must not be
        // queued either.
        EXPECT_TRUE(directRecords().isEmpty()) << c.name;
        EXPECT_TRUE(rows().isEmpty()) << c.name;
    }
    EXPECT_TRUE(docserver.server().documents().children(docserver.library.docid).isEmpty());
    // Looks back over all the cases: not even the first request of a file upload was sent.
    EXPECT_TRUE(requests(QStringLiteral("file.predupload")).isEmpty());

    // With the user's own documents on the server, a path without a destination goes there.
    const Document own = docserver.server().documents().createLibrary(QStringLiteral("userdoc"), QStringLiteral("reader"),
                                                                      docserver.account.userid);
    // The rights must be in place before the folder is sent, or the server could refuse it.
    docserver.server().members().setMember(own.docid, docserver.account.userid, fullRights);
    send({local(QStringLiteral("folder"))}, QString());
    // Two entries are the folder and its file. The empty destination that was refused above is now
    // accepted.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return serverTree(own.docid).size() == 2 && directQueueDone(); }, 30000));
    EXPECT_EQ(serverTree(own.docid), (QMap<QString, QByteArray>{{"folder", "folder"}, {"folder/inside.txt", md5Of("inside")}}));
    EXPECT_TRUE(presenter.take().isEmpty());
}

} // namespace
