// Renaming and moving through the real volume against the local server: case-only renames, moves
// between server folders under the old or a new name, the refusals mv must hear of, folders holding
// files that another user locked, local items that reach the server, items not yet uploaded, and what
// each server code of a rename or a move shows and records.
#include "tests/Diskmere/ServerDocuments.h"
#include "tests/Diskmere/ServerFaults.h"
#include "tests/Diskmere/TeamLibraryFixture.h"
#include "tests/Diskmere/VolumeRecords.h"

#include "docserver/AccountStore.h"
#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/Fault.h"
#include "docserver/FaultInjector.h"
#include "docserver/LockStore.h"
#include "docserver/RequestLog.h"
#include "platform/RunningApplication.h"
#include "session/ErrorMessage.h"
#include "session/Localization.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <future>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::waitUntil;

namespace {

// Relative to the mount point and without a leading slash, the form startShowing and namesInVolume
// get here; a log path needs the slash put in front, as in "/" + kLibrary + "/A.txt".
const QString kLibrary = QStringLiteral("GroupDocuments.localized/Team");

// The bytes come back as a temporary, so callers use constData() inside the same expression as the
// system call; a pointer kept past that expression would dangle.
QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// 0 when the rename went through, else its errno.
int renameErrno(const QString& from, const QString& to)
{
    // errno is read in the same expression as the call, before the two temporary byte arrays are
    // freed, so their cleanup cannot overwrite it.
    return ::rename(encoded(from).constData(), encoded(to).constData()) == 0 ? 0 : errno;
}

// A failed stat of whatever kind counts as absent, not ENOENT alone.
bool exists(const QString& path)
{
    struct stat status = {};
    return ::stat(encoded(path).constData(), &status) == 0;
}

// O_EXCL makes the call fail when the name is already taken, so true means that this call created
// the file. True also means that the whole content was accepted and that the close succeeded.
bool writeNew(const QString& path, const QByteArray& content)
{
    const int descriptor = ::open(encoded(path).constData(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (descriptor < 0)
        return false;
    // A short write counts as a failure; it is not continued.
    const bool written = ::write(descriptor, content.constData(), size_t(content.size())) == content.size();
    // close() stands first in the condition so that the descriptor is released even when the write
    // fell short.
    return ::close(descriptor) == 0 && written;
}

} // namespace

// The helpers read the server's own stores and request log instead of going through the mounted
// volume. A test can therefore compare what the volume shows with what the server holds.
class RenameMoveTest : public TeamLibraryTest {
protected:
    // Counts from the whole request log, which start-up may already have filled. Tests that expect
    // an exact number take a count first and compare the difference.
    static int requestsOf(const QString& target) { return int(docServer().requestLog().entriesFor(target).size()); }
    static std::optional<Document> serverChild(const Document& folder, const QString& name)
    {
        return docServer().documents().childNamed(folder.docid, name);
    }
    static std::optional<QByteArray> serverContent(const Document& document)
    {
        return ServerDocuments::contentOf(docServer(), document.docid);
    }
};

// Both renames have to keep the docid, so the checks look documents up by docid and then read the
// name. A delete followed by a new upload would also show the right name, but under another
// document.
TEST_F(RenameMoveTest, CaseOnlyRenameRenamesTheItemInPlace)
{
    const Document file = DirectSeed::addFile(docServer(), team(), QStringLiteral("a.txt"), QByteArrayLiteral("a"));
    const Document folder = DirectSeed::addFolder(docServer(), team(), QStringLiteral("Docs"));
    const Document inside = DirectSeed::addFile(docServer(), folder, QStringLiteral("in.txt"), QByteArrayLiteral("in"));
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/Docs/in.txt")));
    const int renamesBefore = requestsOf(QStringLiteral("file.rename")) + requestsOf(QStringLiteral("dir.rename"));

    ASSERT_EQ(renameErrno(inTeam(QStringLiteral("a.txt")), inTeam(QStringLiteral("A.txt"))), 0);
    ASSERT_EQ(renameErrno(inTeam(QStringLiteral("Docs")), inTeam(QStringLiteral("docs"))), 0);
    // The sum rises by two, one request for the file and one for the folder. A retry or a second
    // request for the same rename would fail here.
    EXPECT_EQ(requestsOf(QStringLiteral("file.rename")) + requestsOf(QStringLiteral("dir.rename")), renamesBefore + 2);
    EXPECT_EQ(docServer().documents().find(file.docid)->name, QStringLiteral("A.txt"));
    EXPECT_EQ(docServer().documents().find(folder.docid)->name, QStringLiteral("docs"));
    // The child is still found by its own docid, so the folder was renamed as a whole and not
    // rebuilt.
    EXPECT_TRUE(docServer().documents().find(inside.docid).has_value());
    EXPECT_EQ(VolumeRecords::query(QStringLiteral("SELECT name FROM DVItem WHERE identifier = '%1'").arg(file.docid)),
              QStringList{QStringLiteral("A.txt")});
    // An upload row would mean that the new spelling was taken for a new local file.
    EXPECT_TRUE(VolumeRecords::query(QStringLiteral("SELECT id FROM DVFileUpload")).isEmpty());
    EXPECT_EQ(VolumeRecords::successRowsAt(QStringLiteral("/") + kLibrary + QStringLiteral("/A.txt")), QStringList{QStringLiteral("2")});
    // The listing is compared by exact spelling. A stat of A.txt could also succeed on a volume
    // that ignores case, and would then prove nothing.
    EXPECT_TRUE(namesInVolume(kLibrary).contains(QStringLiteral("A.txt")));
    EXPECT_EQ(TestSupport::readFile(inTeam(QStringLiteral("docs/in.txt"))), QByteArrayLiteral("in"));
}

// Covers a file and a folder moved by one mv command under their old names, then a single file
// that changes folder and name in one rename.
TEST_F(RenameMoveTest, MovesBetweenServerFoldersKeepTheDocument)
{
    const Document one = DirectSeed::addFolder(docServer(), team(), QStringLiteral("dir1"));
    const Document two = DirectSeed::addFolder(docServer(), team(), QStringLiteral("dir2"));
    const Document file = DirectSeed::addFile(docServer(), one, QStringLiteral("a.txt"), QByteArrayLiteral("a"));
    const Document renamed = DirectSeed::addFile(docServer(), one, QStringLiteral("b.txt"), QByteArrayLiteral("b"));
    const Document folder = DirectSeed::addFolder(docServer(), one, QStringLiteral("Sub"));
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/dir1/Sub")));
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/dir2")));

    // The real mv is used because it copies and deletes when rename answers EXDEV. It would still
    // exit with 0 in that case, so the docid checks below are what tell a true move from a copy.
    QProcess mv;
    mv.start(QStringLiteral("mv"), {inTeam(QStringLiteral("dir1/a.txt")), inTeam(QStringLiteral("dir1/Sub")), inTeam(QStringLiteral("dir2"))});
    ASSERT_TRUE(mv.waitForFinished(30000));
    ASSERT_EQ(mv.exitCode(), 0) << mv.readAllStandardError().toStdString();
    EXPECT_EQ(docServer().documents().find(file.docid)->parent, two.docid);
    EXPECT_EQ(docServer().documents().find(folder.docid)->parent, two.docid);
    // Moved under a new last name: moved, then renamed.
    ASSERT_EQ(renameErrno(inTeam(QStringLiteral("dir1/b.txt")), inTeam(QStringLiteral("dir2/c.txt"))), 0);
    // Looked up by the docid from before the move; a search for c.txt by name would also accept a
    // fresh document.
    const std::optional<Document> c = docServer().documents().find(renamed.docid);
    EXPECT_EQ(c->parent, two.docid);
    EXPECT_EQ(c->name, QStringLiteral("c.txt"));
    // The lists are compared in order as well as in content, with "Sub" ahead of the lower-case
    // names.
    EXPECT_EQ(namesInVolume(kLibrary + QStringLiteral("/dir2")),
              (QStringList{QStringLiteral("Sub"), QStringLiteral("a.txt"), QStringLiteral("c.txt")}));
    // All three seeded items have left dir1, so a stale entry in its listing would show here.
    EXPECT_TRUE(namesInVolume(kLibrary + QStringLiteral("/dir1")).isEmpty());
    EXPECT_EQ(TestSupport::readFile(inTeam(QStringLiteral("dir2/c.txt"))), QByteArrayLiteral("b"));
}

// Four refusals with different errno values, in one running volume. After each, the test also
// checks that the items involved are still there, because a refusal that came after a delete would
// have lost data.
TEST_F(RenameMoveTest, RefusalsReachMv)
{
    const Document folder = DirectSeed::addFolder(docServer(), team(), QStringLiteral("Full"));
    DirectSeed::addFile(docServer(), folder, QStringLiteral("child.txt"), QByteArrayLiteral("child"));
    const Document empty = DirectSeed::addFolder(docServer(), team(), QStringLiteral("Other"));
    const Document kept = DirectSeed::addFile(docServer(), team(), QStringLiteral("kept.txt"), QByteArrayLiteral("k"));
    const Account alice = *docServer().accounts().byAccountName(QStringLiteral("alice"));
    // The last block depends on this mask: with it alice can list and read view.txt and create a
    // file beside it, yet the rename over view.txt has to end in EACCES.
    DirectSeed::addLibrary(docServer(), QStringLiteral("groupdoc"), QStringLiteral("Looks"), {{alice, 0x140}});
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/Full")));
    ASSERT_TRUE(startShowing(QStringLiteral("GroupDocuments.localized/Looks")));

    // A category folder keeps its name.
    EXPECT_EQ(renameErrno(mountPoint() + QStringLiteral("/GroupDocuments.localized"), mountPoint() + QStringLiteral("/Groups")), EACCES);
    EXPECT_TRUE(VolumeRecords::waitForAlert(ErrorMessage::errorForRenameDocForbidden().description()));
    EXPECT_TRUE(exists(mountPoint() + QStringLiteral("/GroupDocuments.localized")));
    // A folder is put over another only when that one is empty; its contents are never deleted.
    const int deletesBefore = requestsOf(QStringLiteral("dir.delete"));
    // Full holds child.txt, so the answer is ENOTEMPTY. The unchanged dir.delete count then shows
    // that no attempt was made to clear the folder first.
    EXPECT_EQ(renameErrno(inTeam(QStringLiteral("Other")), inTeam(QStringLiteral("Full"))), ENOTEMPTY);
    EXPECT_EQ(requestsOf(QStringLiteral("dir.delete")), deletesBefore);
    EXPECT_TRUE(serverChild(folder, QStringLiteral("child.txt")).has_value());
    EXPECT_TRUE(docServer().documents().find(empty.docid).has_value());
    // A local folder whose name merely holds "Trashes" is no trash: the server file stays.
    ASSERT_EQ(::mkdir(encoded(inTeam(QStringLiteral(".#Trashes"))).constData(), 0755), 0);
    // The refusal has to leave the file in both places, so the server document and the name in the
    // volume are checked separately.
    EXPECT_EQ(renameErrno(inTeam(QStringLiteral("kept.txt")), inTeam(QStringLiteral(".#Trashes/kept.txt"))), ENOENT);
    EXPECT_TRUE(docServer().documents().find(kept.docid).has_value());
    EXPECT_TRUE(exists(inTeam(QStringLiteral("kept.txt"))));
    // Content is put over a server file only with its replace right.
    const QString looks = mountPoint() + QStringLiteral("/GroupDocuments.localized/Looks/");
    const Document looksLibrary = *docServer().documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Looks"));
    // This file is added while the volume is already running, so the listing below must show it
    // before the rename can count on it as an existing destination.
    const Document viewOnly = DirectSeed::addFile(docServer(), looksLibrary, QStringLiteral("view.txt"), QByteArrayLiteral("view"));
    ASSERT_TRUE(namesInVolume(QStringLiteral("GroupDocuments.localized/Looks")).contains(QStringLiteral("view.txt")));
    // Follows the way editors save through GLib: write a temporary file, then rename it over the
    // original. Creating the temporary succeeds; the refusal comes at the rename.
    ASSERT_TRUE(writeNew(looks + QStringLiteral(".goutputstream-QWERTY"), QByteArrayLiteral("new")));
    EXPECT_EQ(renameErrno(looks + QStringLiteral(".goutputstream-QWERTY"), looks + QStringLiteral("view.txt")), EACCES);
    // The old bytes must still be readable, since the new content was already complete in the
    // temporary file when the rename was refused.
    EXPECT_EQ(TestSupport::readFile(looks + QStringLiteral("view.txt")), QByteArrayLiteral("view"));
    EXPECT_TRUE(docServer().documents().find(viewOnly.docid).has_value());
}

// The move is made while the upload's first request is held at the server. An upload that
// remembered its old folder would bring the file back in dir1 or lose the edit.
TEST_F(RenameMoveTest, AFileInUploadMovesAndItsUploadFollows)
{
    const Document one = DirectSeed::addFolder(docServer(), team(), QStringLiteral("dir1"));
    const Document two = DirectSeed::addFolder(docServer(), team(), QStringLiteral("dir2"));
    const Document file = DirectSeed::addFile(docServer(), one, QStringLiteral("busy.txt"), QByteArrayLiteral("busy"));
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/dir2")));
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/dir1/busy.txt")));
    // The close (which the kernel sends after close() returned) starts the upload, held at its first step.
    docServer().faults().add(delayFault(QStringLiteral("file.predupload"), 3000));
    ASSERT_TRUE(TestSupport::writeFile(inTeam(QStringLiteral("dir1/busy.txt")), QByteArrayLiteral("edited")));
    ASSERT_TRUE(waitUntil([&] { return requestsOf(QStringLiteral("file.predupload")) > 0; }, 10000));
    // Confirms that the item is marked as in upload at this moment; without that the rename below
    // would test an ordinary move.
    ASSERT_EQ(VolumeRecords::query(QStringLiteral("SELECT syncState FROM DVItem WHERE identifier = '%1'").arg(file.docid)),
              QStringList{QStringLiteral("2")});
    EXPECT_EQ(renameErrno(inTeam(QStringLiteral("dir1/busy.txt")), inTeam(QStringLiteral("dir2/busy.txt"))), 0);
    EXPECT_EQ(docServer().documents().find(file.docid)->parent, two.docid);
    // filter() keeps the rows that contain the refusal's text, so an empty result means that the
    // move was not logged as forbidden during an upload.
    EXPECT_TRUE(VolumeRecords::logRowsNamed(QStringLiteral("busy.txt")).filter(
        ErrorMessage::errorForOperateUploadfileForbiden().description()).isEmpty());
    // The upload goes on where the file went, into the same document.
    EXPECT_TRUE(waitUntil([&] { return serverContent(file) == QByteArrayLiteral("edited"); }, 15000));
    // The finished upload must not have created a second busy.txt in the old folder.
    EXPECT_FALSE(serverChild(one, QStringLiteral("busy.txt")));
}

// Once confirmed, the folder itself moves with its docid, and the file bob locked is left behind.
// The rename still reports success to the caller.
TEST_F(RenameMoveTest, AFolderWithLockedFilesMovesOnceConfirmed)
{
    const Account bob = DirectSeed::addAccount(docServer(), QStringLiteral("bob"), QStringLiteral("bob-password"), QStringLiteral("Bob"));
    const Document folder = DirectSeed::addFolder(docServer(), team(), QStringLiteral("Shared"));
    const Document locked = DirectSeed::addFile(docServer(), folder, QStringLiteral("held.docx"), QByteArrayLiteral("held"));
    const Document free = DirectSeed::addFile(docServer(), folder, QStringLiteral("free.txt"), QByteArrayLiteral("free"));
    const Document target = DirectSeed::addFolder(docServer(), team(), QStringLiteral("Target"));
    // The lock belongs to another account and another session, so it counts as foreign to the
    // signed-in user. It is taken before the program starts.
    docServer().locks().take(locked.docid, bob.userid, QStringLiteral("bob-session"));
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/Target")));
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/Shared")));
    // The automatic answer is the first button, "确定".
    EXPECT_EQ(renameErrno(inTeam(QStringLiteral("Shared")), inTeam(QStringLiteral("Target/Shared"))), 0);
    // The expected alert is the title, one space and the message with the folder's name filled in,
    // compared in the language the test runs under.
    EXPECT_TRUE(VolumeRecords::waitForAlert(Localization::text(LocalizationDefaultTable, QStringLiteral("提示")) + QLatin1Char(' ')
                                            + Localization::text(LocalizationDefaultTable,
                                                                 QStringLiteral("您确定要移动文件夹 “<%@>” 吗？该文件夹下的某些子文件已被锁定，这些文件无法被移动，所在路径将保留。"),
                                                                 {QStringLiteral("Shared")})));
    EXPECT_EQ(docServer().documents().find(folder.docid)->parent, target.docid);
    // The free file keeps its parent docid and travels along, because its parent is the folder
    // that moved.
    EXPECT_EQ(docServer().documents().find(free.docid)->parent, folder.docid);
    // Staying at the old path means having a different parent now, since the docid of the old
    // Shared folder went to Target.
    EXPECT_NE(docServer().documents().find(locked.docid)->parent, folder.docid); // it stayed where it was
}

// The rename blocks while the confirmation is open. The quit has to release it with an error and
// without sending the move, or the calling process would hang on a volume that is going away.
TEST_F(RenameMoveTest, AQuitDuringTheConfirmationCancelsTheMove)
{
    const Account bob = DirectSeed::addAccount(docServer(), QStringLiteral("bob2"), QStringLiteral("bob-password"), QStringLiteral("Bob"));
    const Document folder = DirectSeed::addFolder(docServer(), team(), QStringLiteral("Waiting"));
    const Document locked = DirectSeed::addFile(docServer(), folder, QStringLiteral("held.pptx"), QByteArrayLiteral("held"));
    DirectSeed::addFolder(docServer(), team(), QStringLiteral("Elsewhere"));
    docServer().locks().take(locked.docid, bob.userid, QStringLiteral("bob2-session"));
    // Nobody answers the alert: it stays up until the quit.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DORVANE_ALERTS_AUTOMATIC"), QStringLiteral("0"));
    // Started by hand because the environment differs from the usual one. The waits and listings
    // below make sure the folder, its locked file and the destination are known before the move.
    startDiskmere(environment);
    ASSERT_TRUE(waitUntil([] { return volumeAnswers(); }, TestSupport::kHangLimitMs));
    ASSERT_TRUE(namesInVolume(kLibrary).contains(QStringLiteral("Waiting")));
    ASSERT_TRUE(namesInVolume(kLibrary + QStringLiteral("/Waiting")).contains(QStringLiteral("held.pptx")));
    ASSERT_TRUE(namesInVolume(kLibrary).contains(QStringLiteral("Elsewhere")));
    const int movesBefore = requestsOf(QStringLiteral("dir.move"));
    // Runs on a second thread because the call does not return until the alert is settled. The
    // future's destructor waits for that thread, so a test that ends early still waits for the
    // rename to return.
    std::future<int> moved = std::async(std::launch::async, [&] {
        return renameErrno(inTeam(QStringLiteral("Waiting")), inTeam(QStringLiteral("Elsewhere/Waiting")));
    });
    // The move asked for the folder's locks: the confirmation is up.
    ASSERT_TRUE(waitUntil([&] {
        for (const LoggedRequest& request : docServer().requestLog().entriesFor(QStringLiteral("autolock.getdirlockinfo"))) {
            // The docid is looked for in the body, so a lock query about some other folder does
            // not count as the sign that the move has begun.
            if (request.body.contains(folder.docid.toUtf8()))
                return true;
        }
        return false;
    }, 20000));
    ASSERT_TRUE(RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere")));
    ASSERT_EQ(moved.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The caller hears ECANCELED, and the unchanged dir.move count below shows that the server was
    // never asked.
    EXPECT_EQ(moved.get(), ECANCELED);
    // The volume ends (the quit's later alerts wait for an answer nobody gives here).
    EXPECT_TRUE(waitUntil([] { return !somethingMounted(); }, TestSupport::kHangLimitMs));
    EXPECT_EQ(requestsOf(QStringLiteral("dir.move")), movesBefore);
    EXPECT_EQ(docServer().documents().find(folder.docid)->parent, team().docid);
    // The process may still be waiting at an alert after the volume is gone, so it is killed and
    // not waited for.
    diskmere->kill();
}

// A name such as ".#work" keeps a folder local. Taking a normal name makes it a server folder, and
// the file inside, local until then, has to be uploaded after it.
TEST_F(RenameMoveTest, LocalFolderGivenANormalNameBecomesAServerFolder)
{
    ASSERT_TRUE(startShowing(kLibrary));
    ASSERT_EQ(::mkdir(encoded(inTeam(QStringLiteral(".#work"))).constData(), 0755), 0);
    ASSERT_TRUE(writeNew(inTeam(QStringLiteral(".#work/notes.txt")), QByteArrayLiteral("notes")));
    EXPECT_EQ(VolumeRecords::query(QStringLiteral("SELECT flag FROM DVItem WHERE name = 'notes.txt'")), QStringList{QStringLiteral("File")});
    ASSERT_EQ(renameErrno(inTeam(QStringLiteral(".#work")), inTeam(QStringLiteral("Work"))), 0);
    // Read right after the rename without a wait, so the folder must already exist on the server
    // when rename returns. The upload needs its docid as parent.
    const std::optional<Document> work = serverChild(team(), QStringLiteral("Work"));
    ASSERT_TRUE(work.has_value());
    EXPECT_TRUE(work->isFolder());
    // Its file goes up into the new server folder.
    EXPECT_TRUE(waitUntil([&] {
        // Columns are joined with "|", so the row reads notes.txt, then the docid of Work, then
        // status 2. That status is recorded after the server has the content, which is why the
        // document is read below without another wait.
        return VolumeRecords::query(QStringLiteral("SELECT docName, parentDocID, status FROM DVFileUpload WHERE docName = 'notes.txt'"))
                   == QStringList{QStringLiteral("notes.txt|%1|2").arg(work->docid)};
    }, 15000));
    const std::optional<Document> notes = serverChild(*work, QStringLiteral("notes.txt"));
    ASSERT_TRUE(notes.has_value());
    EXPECT_EQ(serverContent(*notes), QByteArrayLiteral("notes"));
    EXPECT_EQ(namesInVolume(kLibrary + QStringLiteral("/Work")), QStringList{QStringLiteral("notes.txt")});
    EXPECT_EQ(TestSupport::readFile(inTeam(QStringLiteral("Work/notes.txt"))), QByteArrayLiteral("notes"));
    EXPECT_FALSE(exists(inTeam(QStringLiteral(".#work"))));
}

// A file the server does not know yet is renamed within dir1, then moved to dir2 under a third
// name. Both steps may change local records alone, and the waiting upload must pick up the last
// state.
TEST_F(RenameMoveTest, ANeverUploadedFileTakesItsRecordAlong)
{
    const Document one = DirectSeed::addFolder(docServer(), team(), QStringLiteral("dir1"));
    const Document two = DirectSeed::addFolder(docServer(), team(), QStringLiteral("dir2"));
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/dir1")));
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/dir2")));
    // Another file's upload, held at its first step, keeps the queue busy: the new file's upload waits.
    docServer().faults().add(delayFault(QStringLiteral("file.predupload"), 3000));
    ASSERT_TRUE(writeNew(inTeam(QStringLiteral("first.txt")), QByteArrayLiteral("first")));
    // Wait until the first upload has reached the server. Writing the draft earlier could let it
    // go first, and then it would no longer be waiting.
    ASSERT_TRUE(waitUntil([&] { return requestsOf(QStringLiteral("file.predupload")) > 0; }, 10000));
    ASSERT_TRUE(writeNew(inTeam(QStringLiteral("dir1/draft.txt")), QByteArrayLiteral("draft")));
    const int calls = requestsOf(QStringLiteral("file.rename")) + requestsOf(QStringLiteral("file.move"));
    ASSERT_EQ(renameErrno(inTeam(QStringLiteral("dir1/draft.txt")), inTeam(QStringLiteral("dir1/plan.txt"))), 0);
    ASSERT_EQ(renameErrno(inTeam(QStringLiteral("dir1/plan.txt")), inTeam(QStringLiteral("dir2/final.txt"))), 0);
    // No rename or move request may go out, because there is no document on the server to apply it
    // to.
    EXPECT_EQ(requestsOf(QStringLiteral("file.rename")) + requestsOf(QStringLiteral("file.move")), calls);
    // The upload row is found through its item, which proves that the two are still linked after
    // both changes. It holds the new name, the docid of dir2 and status 0, where a finished upload
    // has 2.
    EXPECT_EQ(VolumeRecords::query(QStringLiteral("SELECT u.docName, u.parentDocID, u.status FROM DVFileUpload u "
                                                  "JOIN DVItem i ON u.dvItem = i.id WHERE i.name = 'final.txt'")),
              QStringList{QStringLiteral("final.txt|%1|0").arg(two.docid)});
    EXPECT_EQ(VolumeRecords::query(QStringLiteral("SELECT path, syncState FROM DVItem WHERE name = 'final.txt'")),
              QStringList{QStringLiteral("local|4")});
    EXPECT_EQ(TestSupport::readFile(inTeam(QStringLiteral("dir2/final.txt"))), QByteArrayLiteral("draft"));
    // Its upload, when its turn comes, makes the document under the last name and folder only.
    std::optional<Document> uploaded;
    // The lambda stores what it finds, so the document that ended the wait is the one whose
    // content is checked next.
    ASSERT_TRUE(waitUntil([&] { return (uploaded = serverChild(two, QStringLiteral("final.txt"))).has_value(); }, 15000));
    EXPECT_EQ(serverContent(*uploaded), QByteArrayLiteral("draft"));
    // Nothing may appear in dir1 under draft.txt or plan.txt, not even for a short-lived first
    // upload that was moved later.
    EXPECT_TRUE(docServer().documents().children(one.docid).isEmpty());
}

// One running volume goes through the whole table. Every failed call must leave f.txt in place,
// because the next case starts from it.
TEST_F(RenameMoveTest, ServerCodesOfARenameAndAMove)
{
    const DVError authentication = ErrorMessage::errorForUserNotAuthenticateRename();
    const struct {
        const char* target;
        qint64 code;
        // Where a lock is reported, the name shown is taken out of this text: from "locked by
        // Bob（bob）" the alert must name "Bob", without the leading words or the account in
        // full-width brackets.
        QString causemsg;
        // Some codes mean different alerts for a rename and a move, such as 403155, so the
        // expected error is listed by target and code together.
        DVError shown;
    } cases[] = {
        {"file.rename", 403155, {}, ErrorMessage::errorForRanameFileOutbox()},
        {"file.rename", 403171, {}, ErrorMessage::errorForRenameUserFrozen()},
        {"file.rename", 403172, {}, ErrorMessage::errorForRenameDocFrozen()},
        {"file.rename", 403031, QStringLiteral("locked by Bob\uFF08bob\uFF09"), ErrorMessage::errorForLockRenameFile(QStringLiteral("f.txt"), QStringLiteral("Bob"))},
        {"file.rename", 403182, {}, ErrorMessage::errForRenameFileTypeForbidden(QStringLiteral("f.txt"))},
        {"file.rename", 403179, {}, authentication},
        {"file.rename", 403180, {}, ErrorMessage::errorForCreateDocNotAuthenticateRename()},
        {"file.rename", 500003, {}, ErrorMessage::errorForErrorList(DVError(QStringLiteral("com.valcrest"), 500003, QStringLiteral("injected 500003")))},
        {"file.move", 403155, {}, ErrorMessage::errorForMoveFileOutbox()},
        {"file.move", 403171, {}, ErrorMessage::errorForMoveUserFrozen()},
        {"file.move", 403172, {}, ErrorMessage::errorForMoveDocFrozen()},
        {"file.move", 403176, QStringLiteral("locked by Bob\uFF08bob\uFF09"), ErrorMessage::errorForLockMoveFile(QStringLiteral("f.txt"), QStringLiteral("Bob"))},
        {"file.move", 403179, {}, ErrorMessage::errForUserNotAuthenticateMove()},
        {"file.move", 403180, {}, ErrorMessage::errorForCreateDocNotAuthenticateMove()},
        {"file.move", 500004, {}, ErrorMessage::errorForErrorList(DVError(QStringLiteral("com.valcrest"), 500004, QStringLiteral("injected 500004")))},
    };
    const Document file = DirectSeed::addFile(docServer(), team(), QStringLiteral("f.txt"), QByteArrayLiteral("f"));
    DirectSeed::addFolder(docServer(), team(), QStringLiteral("Away"));
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/Away")));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.code));
        const bool move = QLatin1String(c.target) == QLatin1String("file.move");
        const QString to = move ? inTeam(QStringLiteral("Away/f.txt")) : inTeam(QStringLiteral("g.txt"));
        // Rows from earlier cases remain in the table, so the count is taken anew in each pass and
        // must grow by exactly one.
        const qsizetype rowsBefore = VolumeRecords::query(QStringLiteral("SELECT id FROM DVLog WHERE error IS NOT NULL")).size();
        docServer().faults().add(errorFault(QString::fromLatin1(c.target), c.code, c.causemsg));
        // The caller gets EPERM for every code in the table; the difference between them is
        // visible in the alert alone.
        EXPECT_EQ(renameErrno(inTeam(QStringLiteral("f.txt")), to), EPERM);
        EXPECT_TRUE(VolumeRecords::waitForAlert(c.shown.description()));
        EXPECT_TRUE(waitUntil([&] {
            return VolumeRecords::query(QStringLiteral("SELECT id FROM DVLog WHERE error IS NOT NULL")).size() == rowsBefore + 1;
        }));
        EXPECT_TRUE(exists(inTeam(QStringLiteral("f.txt"))));
        // The new name must not be left behind locally after the server refused it.
        EXPECT_FALSE(exists(to));
        const std::optional<Document> unchanged = docServer().documents().find(file.docid);
        EXPECT_EQ(unchanged->name, QStringLiteral("f.txt"));
        EXPECT_EQ(unchanged->parent, team().docid);
    }
    // None of these codes may end the session or bring the program down.
    EXPECT_EQ(diskmere->state(), QProcess::Running);
}

// The caller sees the same EPERM as for an ordinary refusal, but this code also makes the program
// unmount and exit by itself.
TEST_F(RenameMoveTest, SessionEndingCodeOfARenameUnmountsCleanly)
{
    DirectSeed::addFile(docServer(), team(), QStringLiteral("ending.txt"), QByteArrayLiteral("e"));
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/ending.txt")));
    docServer().faults().add(errorFault(QStringLiteral("file.rename"), 401033));
    EXPECT_EQ(renameErrno(inTeam(QStringLiteral("ending.txt")), inTeam(QStringLiteral("ended.txt"))), EPERM);
    // The exit is awaited before the mount is checked, since unmounting goes on after the rename
    // has returned. Exit code 0 tells a regular end from a crash.
    EXPECT_EQ(waitForExit(20000), 0);
    EXPECT_FALSE(somethingMounted());
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("WillUnmount")));
}

// The same kind of rename has two outcomes, depending on the document: a text file's is answered
// with 0 and ignored, an Office file's is carried out on the server.
TEST_F(RenameMoveTest, LocalOnlyNamesChangeOnlyOfficeDocumentsOnTheServer)
{
    const Document text = DirectSeed::addFile(docServer(), team(), QStringLiteral("notes.txt"), QByteArrayLiteral("n"));
    const Document office = DirectSeed::addFile(docServer(), team(), QStringLiteral("plan.docx"), QByteArrayLiteral("p"));
    ASSERT_TRUE(startShowing(kLibrary));
    const int renamesBefore = requestsOf(QStringLiteral("file.rename"));
    // An editor's backup name: answered as done, and the document stays as it is, here and there.
    ASSERT_EQ(renameErrno(inTeam(QStringLiteral("notes.txt")), inTeam(QStringLiteral("notes.txt~"))), 0);
    // rename returned 0, so the request count is what shows that nothing was sent.
    EXPECT_EQ(requestsOf(QStringLiteral("file.rename")), renamesBefore);
    EXPECT_TRUE(exists(inTeam(QStringLiteral("notes.txt"))));
    EXPECT_FALSE(exists(inTeam(QStringLiteral("notes.txt~"))));
    EXPECT_EQ(docServer().documents().find(text.docid)->name, QStringLiteral("notes.txt"));
    // An Office document takes such a name on the server too.
    ASSERT_EQ(renameErrno(inTeam(QStringLiteral("plan.docx")), inTeam(QStringLiteral("~$plan.docx"))), 0);
    EXPECT_EQ(requestsOf(QStringLiteral("file.rename")), renamesBefore + 1);
    EXPECT_EQ(docServer().documents().find(office.docid)->name, QStringLiteral("~$plan.docx"));
    // The server rename leaves no success row for such a name, unlike the case-only rename above,
    // which records one for A.txt.
    EXPECT_TRUE(VolumeRecords::successRowsAt(QStringLiteral("/") + kLibrary + QStringLiteral("/~$plan.docx")).isEmpty());
}

// The source has not been read here and the destination holds old content in its cache. Each is a
// way to end up with missing or stale bytes, so the result is checked in the cache file, through
// the volume and on the server.
TEST_F(RenameMoveTest, AServerFileRenamedOverAnotherHandsOverAllItsContent)
{
    QByteArray content(300000, 's');
    // Puts a letter at every thousandth byte: "a" at 0, "b" at 1000, "z" at 25000 and "a" again at
    // 26000. A missing or misplaced block would then usually differ from the plain filler.
    for (qsizetype i = 0; i < content.size(); i += 1000)
        content[i] = char('a' + (i / 1000) % 26);
    const Document source = DirectSeed::addFile(docServer(), team(), QStringLiteral("source.bin"), content);
    const Document destination = DirectSeed::addFile(docServer(), team(), QStringLiteral("target.bin"), QByteArrayLiteral("old"));
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/target.bin")));
    // Reading the old content first brings it into play locally, so leftovers of it would be
    // noticed after the rename.
    ASSERT_EQ(TestSupport::readFile(inTeam(QStringLiteral("target.bin"))), QByteArrayLiteral("old"));
    // The source was never read: its blocks come from the server before the destination takes its cache file.
    ASSERT_EQ(renameErrno(inTeam(QStringLiteral("source.bin")), inTeam(QStringLiteral("target.bin"))), 0);
    // As rename(2) leaves it: the source's name is gone, on the server too.
    EXPECT_FALSE(docServer().documents().find(source.docid).has_value());
    EXPECT_TRUE(VolumeRecords::query(QStringLiteral("SELECT id FROM DVItem WHERE identifier = '%1'").arg(source.docid)).isEmpty());
    // Asked by the destination's docid, because that document survives and takes the content while
    // the source's record is removed.
    const QStringList cache = VolumeRecords::query(QStringLiteral("SELECT backupPath FROM DVItem WHERE identifier = '%1'").arg(destination.docid));
    ASSERT_EQ(cache.size(), 1);
    // Compared with == inside EXPECT_TRUE so that a failure does not print 300000 bytes.
    EXPECT_TRUE(TestSupport::readFile(cache.value(0)) == content);
    EXPECT_TRUE(TestSupport::readFile(inTeam(QStringLiteral("target.bin"))) == content);
    EXPECT_FALSE(exists(inTeam(QStringLiteral("source.bin"))));
    // The destination's upload gives the server all of it.
    EXPECT_TRUE(waitUntil([&] { return serverContent(destination) == content; }, 15000));
    // The server holds the content once the completion is answered; the end is recorded just after.
    const auto status = [&] {
        return VolumeRecords::query(QStringLiteral("SELECT u.status FROM DVFileUpload u JOIN DVItem i ON u.dvItem = i.id "
                                                   "WHERE i.identifier = '%1'").arg(destination.docid));
    };
    EXPECT_TRUE(waitUntil([&] { return status() == QStringList{QStringLiteral("2")}; }, 15000)) << status().join(u',').toStdString();
}
