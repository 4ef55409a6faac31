// The attributes a listing hands the kernel with its names (ls -l, find and file managers read them from
// there) are those a lookup of each name answers, for every kind of item of the volume; and the next
// listing after a change on the server shows the change in its names and attributes alike.
#include "tests/Diskmere/ServerFaults.h"
#include "tests/Diskmere/VolumeUploadFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/LockStore.h"
#include "docserver/ObjectStorage.h"
#include "docserver/ServerContext.h"

#include <QFile>
#include <QMap>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::waitUntil;

namespace {

// Past the second for which the kernel keeps a listing's names and attributes.
constexpr int kPastKernelCacheMs = 1300;
constexpr int kHeldMs = 120000; // let go by the test (releasePauses) once it has looked

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// The attributes of every entry of the folder as one listing gives them: each name is stated at once
// after the listing, while the kernel still holds what the listing brought.
QMap<QString, struct stat> listedAttributes(const QString& folder)
{
    QMap<QString, struct stat> attributes;
    DIR* directory = ::opendir(encoded(folder).constData());
    if (!directory)
        return attributes;
    QStringList names;
    while (const dirent* entry = ::readdir(directory)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
    }
    for (const QString& name : std::as_const(names)) {
        struct stat st = {};
        if (::fstatat(::dirfd(directory), encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            attributes.insert(name, st);
    }
    ::closedir(directory);
    return attributes;
}

// The same names stated each by its own lookup, once the kernel has let the listing's answers go.
QMap<QString, struct stat> lookedUpAttributes(const QString& folder, const QStringList& names)
{
    QThread::msleep(kPastKernelCacheMs);
    QMap<QString, struct stat> attributes;
    for (const QString& name : names) {
        struct stat st = {};
        if (::lstat(encoded(folder + QLatin1Char('/') + name).constData(), &st) == 0)
            attributes.insert(name, st);
    }
    return attributes;
}

qint64 nanoseconds(const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

::testing::AssertionResult sameAttributes(const struct stat& listed, const struct stat& lookedUp)
{
    const struct {
        const char* field;
        qint64 listed;
        qint64 lookedUp;
    } fields[] = {
        {"st_ino", qint64(listed.st_ino), qint64(lookedUp.st_ino)},
        {"st_mode", qint64(listed.st_mode), qint64(lookedUp.st_mode)},
        {"st_nlink", qint64(listed.st_nlink), qint64(lookedUp.st_nlink)},
        {"st_uid", qint64(listed.st_uid), qint64(lookedUp.st_uid)},
        {"st_gid", qint64(listed.st_gid), qint64(lookedUp.st_gid)},
        {"st_size", qint64(listed.st_size), qint64(lookedUp.st_size)},
        {"st_blocks", qint64(listed.st_blocks), qint64(lookedUp.st_blocks)},
        {"st_blksize", qint64(listed.st_blksize), qint64(lookedUp.st_blksize)},
        {"st_atim", nanoseconds(listed.st_atim), nanoseconds(lookedUp.st_atim)},
        {"st_mtim", nanoseconds(listed.st_mtim), nanoseconds(lookedUp.st_mtim)},
        {"st_ctim", nanoseconds(listed.st_ctim), nanoseconds(lookedUp.st_ctim)},
    };
    for (const auto& f : fields) {
        if (f.listed != f.lookedUp)
            return ::testing::AssertionFailure() << f.field << ": listed " << f.listed << ", looked up " << f.lookedUp;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

class ListedAttributesTest : public VolumeUploadTest {
protected:
    static void SetUpTestSuite()
    {
        VolumeUploadTest::SetUpTestSuite();
        DocServer& server = docServer();
        const Account alice = *server.accounts().byAccountName(QStringLiteral("alice"));
        bob = DirectSeed::addAccount(server, QStringLiteral("bob"), QStringLiteral("bob-password"), QStringLiteral("Bob"));
        // A library alice may only read: its files show read-only.
        const Document reading = DirectSeed::addLibrary(server, QStringLiteral("groupdoc"), QStringLiteral("Reading"), {{alice, 0x541}});
        DirectSeed::addFile(server, reading, QStringLiteral("rules.txt"), "read only");
    }

    static inline Account bob;
};

// A table of the items a folder of the volume holds, each stated from the listing and then by a lookup
// of its name: the answers are the same, field by field.
TEST_F(ListedAttributesTest, EachKindOfItemShowsTheSameAttributesListedAsLookedUp)
{
    DocServer& server = docServer();
    DirectSeed::addFile(server, team(), QStringLiteral("never-read.txt"), "the server's bytes, never fetched");
    DirectSeed::addFile(server, team(), QStringLiteral("read.txt"), "the server's bytes, read once");
    const Document locked = DirectSeed::addFile(server, team(), QStringLiteral("locked.txt"), "locked by Bob");
    server.locks().take(locked.docid, bob.userid, QStringLiteral("bob-session"));
    const Document folder = DirectSeed::addFolder(server, team(), QStringLiteral("Folder"));
    DirectSeed::addFolder(server, folder, QStringLiteral("Inner"));
    DirectSeed::addFile(server, folder, QStringLiteral("inside.txt"), "inside");
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/Folder")));
    ASSERT_TRUE(startShowing(QStringLiteral("GroupDocuments.localized/Reading")));

    ASSERT_EQ(TestSupport::readFile(inTeam(QStringLiteral("read.txt"))), QByteArray("the server's bytes, read once"));
    // Made here: a file uploaded, one kept on this computer (a name the guard keeps local), a local folder.
    ASSERT_TRUE(uploadedWithAFreshLog(QStringLiteral("uploaded.txt"), "written here and uploaded"));
    ASSERT_TRUE(TestSupport::writeFile(inTeam(QStringLiteral("draft.tmp")), "kept on this computer"));
    ASSERT_EQ(::mkdir(encoded(inTeam(QStringLiteral("scratch.tmp"))).constData(), 0755), 0);
    // A new file whose upload is held in its first call: in transfer while the test looks.
    const qsizetype before = requests(QStringLiteral("file.predupload")).size();
    server.faults().add(delayFault(QStringLiteral("file.predupload"), kHeldMs));
    ASSERT_TRUE(writeThroughVolume(QStringLiteral("in-upload.bin"), QByteArray(5000, 'u')));
    ASSERT_TRUE(waitUntil([&] { return requests(QStringLiteral("file.predupload")).size() > before; }, 30000));

    const struct {
        QString folder;
        QStringList names;
    } folders[] = {
        {library(), {QStringLiteral("never-read.txt"), QStringLiteral("read.txt"), QStringLiteral("locked.txt"),
                     QStringLiteral("Folder"), QStringLiteral("uploaded.txt"), QStringLiteral("draft.tmp"),
                     QStringLiteral("scratch.tmp"), QStringLiteral("in-upload.bin")}},
        {library() + QStringLiteral("/Folder"), {QStringLiteral("Inner"), QStringLiteral("inside.txt")}},
        {QStringLiteral("GroupDocuments.localized"), {QStringLiteral("Team"), QStringLiteral("Reading")}},
        {QStringLiteral("GroupDocuments.localized/Reading"), {QStringLiteral("rules.txt")}},
        {QString(), {QStringLiteral("GroupDocuments.localized")}},
    };
    for (const auto& f : folders) {
        SCOPED_TRACE(f.folder.toStdString());
        const QString path = f.folder.isEmpty() ? mountPoint() : mountPoint() + QLatin1Char('/') + f.folder;
        // A first round settles what the first answers may still change on the cache files.
        lookedUpAttributes(path, listedAttributes(path).keys());
        const QMap<QString, struct stat> listed = listedAttributes(path);
        const QMap<QString, struct stat> lookedUp = lookedUpAttributes(path, listed.keys());
        for (const QString& name : f.names) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(listed.contains(name));
            ASSERT_TRUE(lookedUp.contains(name));
            EXPECT_TRUE(sameAttributes(listed.value(name), lookedUp.value(name)));
        }
    }
    // What the table shows, beyond being the same both ways.
    const QMap<QString, struct stat> team = listedAttributes(inTeam(QString()));
    EXPECT_EQ(team.value(QStringLiteral("never-read.txt")).st_size, qint64(sizeof "the server's bytes, never fetched" - 1));
    EXPECT_EQ(team.value(QStringLiteral("in-upload.bin")).st_size, 5000);
    EXPECT_TRUE(S_ISDIR(team.value(QStringLiteral("scratch.tmp")).st_mode));
    EXPECT_EQ(team.value(QStringLiteral("Folder")).st_nlink, 3u) << "itself, its entry and the one subfolder's \"..\"";
    const QMap<QString, struct stat> reading = listedAttributes(mountPoint() + QStringLiteral("/GroupDocuments.localized/Reading"));
    EXPECT_EQ(reading.value(QStringLiteral("rules.txt")).st_mode & 0777, 0400u);
    server.context().releasePauses();
}

// The next listing after the server renamed, removed, added and changed files shows each change, in the
// names and in the attributes that come with them.
TEST_F(ListedAttributesTest, TheNextListingShowsWhatTheServerChanged)
{
    DocServer& server = docServer();
    const Document renamed = DirectSeed::addFile(server, team(), QStringLiteral("before.txt"), "renamed on the server");
    const Document removed = DirectSeed::addFile(server, team(), QStringLiteral("removed.txt"), "removed on the server");
    const Document changed = DirectSeed::addFile(server, team(), QStringLiteral("changed.txt"), "short");
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/changed.txt")));
    const QMap<QString, struct stat> first = listedAttributes(inTeam(QString()));
    ASSERT_TRUE(first.contains(QStringLiteral("before.txt")));
    ASSERT_TRUE(first.contains(QStringLiteral("removed.txt")));
    ASSERT_EQ(first.value(QStringLiteral("changed.txt")).st_size, 5);

    server.documents().rename(renamed.docid, QStringLiteral("after.txt"));
    server.documents().removeTree(removed.docid);
    DirectSeed::addFile(server, team(), QStringLiteral("added.txt"), "added on the server");
    const QByteArray longer("a longer content, from another client");
    server.documents().replaceContent(changed.docid, server.objects().putData(longer), longer.size(), changed.clientMtime + 1000000);

    // At once, within the kernel's second of the first listing: the listing itself tells the kernel.
    const QMap<QString, struct stat> next = listedAttributes(inTeam(QString()));
    EXPECT_FALSE(next.contains(QStringLiteral("before.txt")));
    EXPECT_FALSE(next.contains(QStringLiteral("removed.txt")));
    EXPECT_EQ(next.value(QStringLiteral("after.txt")).st_size, qint64(sizeof "renamed on the server" - 1));
    EXPECT_EQ(next.value(QStringLiteral("added.txt")).st_size, qint64(sizeof "added on the server" - 1));
    EXPECT_EQ(next.value(QStringLiteral("changed.txt")).st_size, longer.size());
    EXPECT_EQ(TestSupport::readFile(inTeam(QStringLiteral("changed.txt"))), longer);
}
