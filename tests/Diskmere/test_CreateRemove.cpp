// Making and removing folders and files through the real volume against the local server: where a create
// is allowed and what a refusal shows and records, server folders made on the server, files and folders
// removed there, the refusals and server codes of both, and what the kernel sees right after each change.
#include "tests/Diskmere/ServiceFixture.h"
#include "tests/Diskmere/ServerFaults.h"
#include "tests/Diskmere/VolumeRecords.h"

#include "docserver/AccountStore.h"
#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/Fault.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "session/ErrorMessage.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::waitUntil;

namespace {

const QString kLibrary = QStringLiteral("GroupDocuments.localized/Team");

int mkdirErrno(const QString& path)
{
    return ::mkdir(QFile::encodeName(path).constData(), 0755) == 0 ? 0 : errno;
}

int touchErrno(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (descriptor < 0)
        return errno;
    ::close(descriptor);
    return 0;
}

bool exists(const QString& path)
{
    struct stat status = {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0;
}

int requestsOf(DocServer& server, const QString& target)
{
    return int(server.requestLog().entriesFor(target).size());
}

} // namespace

class CreateRemoveTest : public ServiceTest {
protected:
    void TearDown() override
    {
        docServer().faults().clear();
        ServiceTest::TearDown();
    }
    static Document team()
    {
        return *docServer().documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    }
    QString inVolume(const QString& relative) const { return mountPoint() + QLatin1Char('/') + relative; }
    QString inTeam(const QString& name) const { return inVolume(kLibrary + QLatin1Char('/') + name); }
};

TEST_F(CreateRemoveTest, FolderInAServerFolderIsMadeOnTheServer)
{
    ASSERT_TRUE(startShowing(kLibrary));
    ASSERT_EQ(mkdirErrno(inTeam(QStringLiteral("Plans"))), 0);
    const std::optional<Document> made = docServer().documents().childNamed(team().docid, QStringLiteral("Plans"));
    ASSERT_TRUE(made.has_value());
    // Seen at once by stat and by the listing of the parent.
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(inTeam(QStringLiteral("Plans"))).constData(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_TRUE(namesInVolume(kLibrary).contains(QStringLiteral("Plans")));
    EXPECT_EQ(VolumeRecords::query(QStringLiteral("SELECT syncState, flag FROM DVItem WHERE name = 'Plans'")),
              QStringList{QStringLiteral("3|syncDirectory")});
    EXPECT_EQ(VolumeRecords::successRowsAt(QStringLiteral("/") + kLibrary + QStringLiteral("/Plans")), QStringList{QStringLiteral("0")});
    // A file made inside it is new on the volume only until its close sends it, even empty.
    ASSERT_EQ(touchErrno(inTeam(QStringLiteral("Plans/empty.txt"))), 0);
    EXPECT_TRUE(exists(inTeam(QStringLiteral("Plans/empty.txt"))));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return docServer().documents().childNamed(made->docid, QStringLiteral("empty.txt")).has_value(); }, 30000));
    const std::optional<Document> empty = docServer().documents().childNamed(made->docid, QStringLiteral("empty.txt"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->size, 0);
    EXPECT_TRUE(TestSupport::waitUntil([] {
        return VolumeRecords::query(QStringLiteral("SELECT flag, syncState FROM DVItem WHERE name = 'empty.txt'"))
            == QStringList{QStringLiteral("syncFile|3")};
    }, 30000));
}

TEST_F(CreateRemoveTest, RefusedPlacesShowTheirReasonAndRecordAFailedRow)
{
    ASSERT_TRUE(startShowing(kLibrary));
    const DVError virtualPath = ErrorMessage::errorForVirtualPath();
    const struct {
        QString relative;
        bool folder;
        int expected;
        QString alert; // empty: refused without a word
    } cases[] = {
        {QStringLiteral("TopFolder"), true, EPERM, virtualPath.description()},
        {QStringLiteral("GroupDocuments.localized/CatFolder"), true, EPERM, virtualPath.description()},
        {QStringLiteral("GroupDocuments.localized/catfile.txt"), false, EPERM, virtualPath.description()},
        {QStringLiteral(".TemporaryItems"), true, EPERM, {}},
        {QStringLiteral(".DS_Store"), false, EACCES, {}},
        {QStringLiteral(".Trash-0"), true, EPERM, {}},
        {QStringLiteral(".Trash"), true, EPERM, {}},
        {QStringLiteral(".hidden"), false, EACCES, {}},
        {QStringLiteral("GroupDocuments.localized/.directory"), false, EACCES, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative.toStdString());
        const qsizetype alertsBefore = VolumeRecords::alertTexts().size();
        const QString path = inVolume(c.relative);
        EXPECT_EQ(c.folder ? mkdirErrno(path) : touchErrno(path), c.expected);
        EXPECT_FALSE(exists(path));
        const QString name = c.relative.section(QLatin1Char('/'), -1);
        if (c.alert.isEmpty()) {
            // An alert would show before the next one; the next case's alert (or none) tells.
            EXPECT_EQ(VolumeRecords::alertTexts().size(), alertsBefore);
            EXPECT_TRUE(VolumeRecords::logRowsNamed(name).isEmpty());
        } else {
            EXPECT_TRUE(VolumeRecords::waitForAlert(c.alert));
            EXPECT_TRUE(waitUntil([&] { return VolumeRecords::logRowsNamed(name).size() == 1; }));
            EXPECT_TRUE(VolumeRecords::logRowsNamed(name).value(0).startsWith(name + QStringLiteral("|0|")));
        }
    }
    // The file manager's trash cannot be made at the top: moving a file there fails without an alert.
    ASSERT_EQ(touchErrno(inTeam(QStringLiteral("keep.txt"))), 0);
    const qsizetype alertsBefore = VolumeRecords::alertTexts().size();
    QProcess gio;
    gio.start(QStringLiteral("gio"), {QStringLiteral("trash"), inTeam(QStringLiteral("keep.txt"))});
    ASSERT_TRUE(gio.waitForFinished(30000));
    EXPECT_NE(gio.exitCode(), 0);
    EXPECT_TRUE(exists(inTeam(QStringLiteral("keep.txt"))));
    EXPECT_EQ(VolumeRecords::alertTexts().size(), alertsBefore);
}

TEST_F(CreateRemoveTest, NamesAndRightsDecideInsideALibrary)
{
    const Account alice = *docServer().accounts().byAccountName(QStringLiteral("alice"));
    DirectSeed::addLibrary(docServer(), QStringLiteral("groupdoc"), QStringLiteral("Looks"), {{alice, 0x4}});
    // A library named with levels shows its first level as a virtual entry, which takes no server item.
    DirectSeed::addLibrary(docServer(), QStringLiteral("groupdoc"), QStringLiteral("Area\\Sales"), {{alice, 0x540}});
    ASSERT_TRUE(startShowing(QStringLiteral("GroupDocuments.localized/Area/Sales")));
    ASSERT_TRUE(startShowing(QStringLiteral("GroupDocuments.localized/Looks")));
    const int deletesBefore = requestsOf(docServer(), QStringLiteral("file.delete"));
    const int createsBefore = requestsOf(docServer(), QStringLiteral("dir.create"));
    // No create right: refused with the folder's name in the text, nothing asked of the server.
    EXPECT_EQ(mkdirErrno(inVolume(QStringLiteral("GroupDocuments.localized/Looks/New"))), EPERM);
    EXPECT_TRUE(VolumeRecords::waitForAlert(ErrorMessage::errorForBadPermissionsName(QStringLiteral("Looks")).description()));
    EXPECT_EQ(touchErrno(inVolume(QStringLiteral("GroupDocuments.localized/Area/note.txt"))), EPERM);
    EXPECT_TRUE(VolumeRecords::waitForAlert(ErrorMessage::errorForBadPermissionsName(QStringLiteral("Area")).description()));
    EXPECT_TRUE(waitUntil([] { return VolumeRecords::logRowsNamed(QStringLiteral("note.txt")).size() == 1; }));
    EXPECT_EQ(requestsOf(docServer(), QStringLiteral("dir.create")), createsBefore);
    // A name that stays on this computer becomes a local item there all the same, and never reaches the server.
    const QString local = inVolume(QStringLiteral("GroupDocuments.localized/Looks/.goutputstream-ABC123"));
    ASSERT_EQ(touchErrno(local), 0);
    EXPECT_TRUE(exists(local));
    EXPECT_EQ(VolumeRecords::query(QStringLiteral("SELECT flag FROM DVItem WHERE name = '.goutputstream-ABC123'")),
              QStringList{QStringLiteral("File")});
    EXPECT_EQ(::unlink(QFile::encodeName(local).constData()), 0);
    EXPECT_FALSE(exists(local));
    EXPECT_EQ(requestsOf(docServer(), QStringLiteral("file.delete")), deletesBefore);
    EXPECT_EQ(requestsOf(docServer(), QStringLiteral("dir.create")), createsBefore);
}

TEST_F(CreateRemoveTest, UnreachableServerLeavesTheStoreAsItWas)
{
    ASSERT_TRUE(startShowing(kLibrary));
    Fault down;
    down.target = QStringLiteral("ping");
    down.kind = Fault::Kind::Drop;
    down.times = 0;
    docServer().faults().add(down);
    EXPECT_EQ(mkdirErrno(inTeam(QStringLiteral("Offline"))), EPERM);
    EXPECT_TRUE(VolumeRecords::waitForAlert(ErrorMessage::errorForNetDown().description()));
    EXPECT_TRUE(waitUntil([] { return VolumeRecords::logRowsNamed(QStringLiteral("Offline")).size() == 1; }));
    EXPECT_TRUE(VolumeRecords::query(QStringLiteral("SELECT name FROM DVItem WHERE name = 'Offline'")).isEmpty());
    EXPECT_FALSE(docServer().documents().childNamed(team().docid, QStringLiteral("Offline")).has_value());
}

TEST_F(CreateRemoveTest, ServerRefusalsOfAFolderCreate)
{
    ASSERT_TRUE(startShowing(kLibrary));
    const struct {
        qint64 code;
        DVError shown;
    } cases[] = {
        {403002, ErrorMessage::errorForBadPermissionsName(QStringLiteral("Team"))},
        {403171, ErrorMessage::errorForCreateUserFrozen()},
        {403172, ErrorMessage::errorForCreateDocFrozen()},
        {403179, ErrorMessage::errorForUserNotAuthenticateCreate()},
        {403180, ErrorMessage::errorForCreateDocNotAuthenticateCreate()},
        {500000, ErrorMessage::errorForErrorList(DVError(QStringLiteral("com.valcrest"), 500000, QStringLiteral("injected 500000")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const QString name = QStringLiteral("Refused%1").arg(c.code);
        docServer().faults().add(errorFault(QStringLiteral("dir.create"), c.code));
        EXPECT_EQ(mkdirErrno(inTeam(name)), EPERM);
        EXPECT_TRUE(VolumeRecords::waitForAlert(c.shown.description()));
        EXPECT_EQ(VolumeRecords::logRowsNamed(name).size(), 1);
        EXPECT_FALSE(exists(inTeam(name)));
    }
    EXPECT_EQ(diskmere->state(), QProcess::Running);
}

TEST_F(CreateRemoveTest, SessionEndingCodeOfACreateUnmountsCleanly)
{
    ASSERT_TRUE(startShowing(kLibrary));
    docServer().faults().add(errorFault(QStringLiteral("dir.create"), 401033));
    EXPECT_EQ(mkdirErrno(inTeam(QStringLiteral("Ends"))), EPERM);
    EXPECT_EQ(waitForExit(20000), 0);
    EXPECT_FALSE(somethingMounted());
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("WillUnmount")));
}

TEST_F(CreateRemoveTest, RemovingAServerFileDeletesItThereAndHere)
{
    const Document file = DirectSeed::addFile(docServer(), team(), QStringLiteral("gone.txt"), QByteArray(100000, 'g'));
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/gone.txt")));
    ASSERT_EQ(TestSupport::readFile(inTeam(QStringLiteral("gone.txt"))).size(), 100000); // cache file and bitmap
    const QStringList cached = VolumeRecords::query(
        QStringLiteral("SELECT i.backupPath, c.bitmap FROM DVItem i JOIN DVFileCache c ON c.dvItem = i.id WHERE i.name = 'gone.txt'"));
    ASSERT_EQ(cached.size(), 1);
    const QString cacheFile = cached.value(0).section(QLatin1Char('|'), 0, 0);
    const QString bitmap = cached.value(0).section(QLatin1Char('|'), 1, 1);
    ASSERT_TRUE(QFile::exists(cacheFile));
    ASSERT_TRUE(QFile::exists(bitmap));

    ASSERT_EQ(::unlink(QFile::encodeName(inTeam(QStringLiteral("gone.txt"))).constData()), 0);
    EXPECT_FALSE(docServer().documents().find(file.docid).has_value());
    EXPECT_FALSE(exists(inTeam(QStringLiteral("gone.txt"))));
    EXPECT_FALSE(namesInVolume(kLibrary).contains(QStringLiteral("gone.txt")));
    EXPECT_FALSE(QFile::exists(cacheFile));
    EXPECT_FALSE(QFile::exists(bitmap));
    EXPECT_EQ(VolumeRecords::successRowsAt(QStringLiteral("/") + kLibrary + QStringLiteral("/gone.txt")), QStringList{QStringLiteral("1")});
}

TEST_F(CreateRemoveTest, RmdirRemovesOnlyEmptyFolders)
{
    const Document tree = DirectSeed::addFolder(docServer(), team(), QStringLiteral("Tree"));
    const Document inner = DirectSeed::addFolder(docServer(), tree, QStringLiteral("Inner"));
    DirectSeed::addFile(docServer(), inner, QStringLiteral("leaf.txt"), QByteArrayLiteral("leaf"));
    ASSERT_TRUE(startShowing(kLibrary));
    const int deletesBefore = requestsOf(docServer(), QStringLiteral("dir.delete"));
    // Never listed: the folder is listed first and found not empty.
    EXPECT_NE(::rmdir(QFile::encodeName(inTeam(QStringLiteral("Tree"))).constData()), 0);
    EXPECT_EQ(errno, ENOTEMPTY);
    EXPECT_TRUE(docServer().documents().find(tree.docid).has_value());
    EXPECT_TRUE(docServer().documents().find(inner.docid).has_value());
    EXPECT_EQ(requestsOf(docServer(), QStringLiteral("dir.delete")), deletesBefore);

    QProcess rm;
    rm.start(QStringLiteral("rm"), {QStringLiteral("-r"), inTeam(QStringLiteral("Tree"))});
    ASSERT_TRUE(rm.waitForFinished(30000));
    EXPECT_EQ(rm.exitCode(), 0) << rm.readAllStandardError().toStdString();
    EXPECT_FALSE(docServer().documents().find(tree.docid).has_value());
    EXPECT_FALSE(exists(inTeam(QStringLiteral("Tree"))));
}

TEST_F(CreateRemoveTest, ServerRefusalsOfARemove)
{
    const struct {
        qint64 code;
        QString causemsg;
        DVError shown;
    } cases[] = {
        {403002, {}, ErrorMessage::errorForDeleteBadPermissionsName(QStringLiteral("kept403002.txt"))},
        {403155, {}, ErrorMessage::errorForDeleteFileOutbox()},
        {403031, QStringLiteral("locked by Bob\uFF08bob\uFF09"), ErrorMessage::errorForLockRemoveFile(QStringLiteral("kept403031.txt"), QStringLiteral("Bob"))},
        {500001, {}, ErrorMessage::errorForErrorList(DVError(QStringLiteral("com.valcrest"), 500001, QStringLiteral("injected 500001")))},
    };
    for (const auto& c : cases)
        DirectSeed::addFile(docServer(), team(), QStringLiteral("kept%1.txt").arg(c.code), QByteArrayLiteral("kept"));
    ASSERT_TRUE(startShowing(kLibrary));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const QString name = QStringLiteral("kept%1.txt").arg(c.code);
        docServer().faults().add(errorFault(QStringLiteral("file.delete"), c.code, c.causemsg));
        EXPECT_NE(::unlink(QFile::encodeName(inTeam(name)).constData()), 0);
        EXPECT_EQ(errno, EPERM);
        EXPECT_TRUE(VolumeRecords::waitForAlert(c.shown.description()));
        EXPECT_TRUE(exists(inTeam(name)));
        EXPECT_TRUE(VolumeRecords::logRowsNamed(name).value(0).startsWith(name + QStringLiteral("|1|")));
    }
}

TEST_F(CreateRemoveTest, NeverUploadedFileGoesWithoutAServerCall)
{
    ASSERT_TRUE(startShowing(kLibrary));
    const int deletesBefore = requestsOf(docServer(), QStringLiteral("file.delete"));
    const QString path = inTeam(QStringLiteral("draft.txt"));
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, "draft", 5), 5); // an edit on record, not yet handed over
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    ::close(descriptor);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(requestsOf(docServer(), QStringLiteral("file.delete")), deletesBefore);
    EXPECT_TRUE(VolumeRecords::query(QStringLiteral("SELECT id FROM DVFileUpload")).isEmpty());
    EXPECT_TRUE(VolumeRecords::query(QStringLiteral("SELECT id FROM DVItem WHERE name = 'draft.txt'")).isEmpty());
}

TEST_F(CreateRemoveTest, SessionEndingCodeOfARemoveUnmountsCleanly)
{
    DirectSeed::addFile(docServer(), team(), QStringLiteral("ending.txt"), QByteArrayLiteral("kept"));
    ASSERT_TRUE(startShowing(kLibrary + QStringLiteral("/ending.txt")));
    docServer().faults().add(errorFault(QStringLiteral("file.delete"), 404027));
    EXPECT_NE(::unlink(QFile::encodeName(inTeam(QStringLiteral("ending.txt"))).constData()), 0);
    EXPECT_EQ(waitForExit(20000), 0);
    EXPECT_FALSE(somethingMounted());
    EXPECT_EQ(VolumeRecords::logRowsNamed(QStringLiteral("ending.txt")).size(), 1);
}
