// Editing a server file never read before, through the real volume: the partly covered blocks are the
// server's bytes around the edit, the written ones are the user's, and the file is handed to the upload
// path at close.
#include "tests/Diskmere/ServerFaults.h"
#include "tests/Diskmere/ServiceFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/ObjectStorage.h"
#include "docserver/RequestLog.h"
#include "platform/Paths.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>


using TestSupport::sampleBytes;

namespace {

const QString kLibrary = QStringLiteral("GroupDocuments.localized/Team");

bool writeAt(const QString& path, qint64 offset, const QByteArray& bytes, int flags)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags);
    if (descriptor < 0)
        return false;
    const bool ok = ::pwrite(descriptor, bytes.constData(), size_t(bytes.size()), offset) == bytes.size();
    return ::close(descriptor) == 0 && ok;
}

// The files under the folder whose content is the given bytes.
QStringList filesHolding(const QString& folder, const QByteArray& bytes)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).size() == bytes.size() && TestSupport::readFile(path) == bytes)
            found << path;
    }
    return found;
}

qint64 uploadRecords()
{
    QDirIterator it(Paths::dataHome(), {QStringLiteral("*.sqlite")}, QDir::Files, QDirIterator::Subdirectories);
    qint64 count = 0;
    while (it.hasNext()) {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {it.next(), QStringLiteral("SELECT count(*) FROM DVFileUpload")});
        if (sqlite.waitForFinished(10000) && sqlite.exitCode() == 0)
            count += sqlite.readAllStandardOutput().trimmed().toLongLong();
    }
    return count;
}

// The "Range" headers of the object requests for the document.
QStringList rangesFetched(DocServer& server, const QString& docid)
{
    QStringList ranges;
    for (const LoggedRequest& entry : server.requestLog().entriesFor(QStringLiteral("object"))) {
        if (entry.docid == docid)
            ranges << entry.range;
    }
    return ranges;
}

} // namespace

class WriteTest : public ServiceTest {
protected:
    // The Team library on the server.
    static Document team()
    {
        const std::optional<Document> library = docServer().documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
        EXPECT_TRUE(library.has_value());
        return library.value_or(Document());
    }
    // A file of the Team library on the server.
    static Document seedInTeam(const QString& name, const QByteArray& content)
    {
        return DirectSeed::addFile(docServer(), team(), name, content);
    }
    // Starts the volume, lists the folders down to the file as a file manager would, and answers its
    // path on the volume.
    QString showInTeam(const QString& name)
    {
        EXPECT_TRUE(startShowing(kLibrary + QLatin1Char('/') + name));
        return mountPoint() + QLatin1Char('/') + kLibrary + QLatin1Char('/') + name;
    }
};

TEST_F(WriteTest, PartialOverwriteAndAppendKeepTheServerBytesAround)
{
    const QByteArray content = sampleBytes(3 * 65536 + 5000, 11);
    seedInTeam(QStringLiteral("edit.bin"), content);
    const QString file = showInTeam(QStringLiteral("edit.bin"));
    const qint64 recordsBefore = uploadRecords();

    // Inside block 1 only, then across the border of blocks 2 and 3, then past the end.
    QByteArray expected = content;
    const QByteArray inside("the user's bytes");
    ASSERT_TRUE(writeAt(file, 70000, inside, O_WRONLY));
    expected.replace(70000, inside.size(), inside);
    const QByteArray across(3000, 'x');
    ASSERT_TRUE(writeAt(file, 3 * 65536 - 1000, across, O_RDWR));
    expected.replace(3 * 65536 - 1000, across.size(), across);
    const QByteArray tail("appended at the end\n");
    ASSERT_TRUE(writeAt(file, content.size(), tail, O_WRONLY | O_APPEND));
    expected.append(tail);

    // Reading it back through the volume fetches the blocks the writes did not need, never over the
    // edits; the cache file then holds the server's bytes plus the edits.
    EXPECT_EQ(TestSupport::readFile(file), expected);
    EXPECT_FALSE(filesHolding(Paths::dataHome(), expected).isEmpty() && filesHolding(Paths::cacheHome(), expected).isEmpty());
    EXPECT_GT(uploadRecords(), recordsBefore);
}

// A truncation is a write: what stays is the server's bytes, the size shows at once, and a file emptied
// through the shell still goes back to the server.
TEST_F(WriteTest, TruncationKeepsServerBytesAndIsHandedOver)
{
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    const QByteArray content = sampleBytes(3 * 65536 + 700, 13);
    DirectSeed::addFile(server, *team, QStringLiteral("cut.bin"), content);
    DirectSeed::addFile(server, *team, QStringLiteral("empty.bin"), content);
    DirectSeed::addFile(server, *team, QStringLiteral("short.bin"), content);

    ASSERT_TRUE(startShowing(QStringLiteral("GroupDocuments.localized/Team/cut.bin")));
    const QString folder = mountPoint() + QLatin1Char('/') + kLibrary;

    // Cut inside a block of a file never read.
    const QString cut = folder + QStringLiteral("/cut.bin");
    const int descriptor = ::open(QFile::encodeName(cut).constData(), O_RDWR);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(::ftruncate(descriptor, 100000), 0);
    ::close(descriptor);
    EXPECT_EQ(QFileInfo(cut).size(), 100000);
    EXPECT_EQ(TestSupport::readFile(cut), content.left(100000));

    // Emptied by the shell (an open with O_TRUNC): size 0 at once, and handed over at close.
    const qint64 recordsBefore = uploadRecords();
    QProcess shell;
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral(": > \"$1\""), QStringLiteral("sh"), folder + QStringLiteral("/empty.bin")});
    ASSERT_TRUE(shell.waitForFinished(20000));
    EXPECT_EQ(shell.exitCode(), 0);
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/empty.bin")).constData(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_TRUE(TestSupport::readFile(folder + QStringLiteral("/empty.bin")).isEmpty());
    EXPECT_GT(uploadRecords(), recordsBefore);

    // Cut by path while no program has it open (truncate(1)): no close follows, so it goes back at once.
    const qint64 recordsBeforeCut = uploadRecords();
    const QString shortened = folder + QStringLiteral("/short.bin");
    ASSERT_EQ(::truncate(QFile::encodeName(shortened).constData(), 65536 + 10), 0);
    EXPECT_EQ(QFileInfo(shortened).size(), 65536 + 10);
    EXPECT_EQ(uploadRecords(), recordsBeforeCut + 1);
    EXPECT_EQ(TestSupport::readFile(shortened), content.left(65536 + 10));
}

// An editor's "truncate, then rewrite": the cut part of the file never comes back from the server.
TEST_F(WriteTest, TruncateThenWriteKeepsTheCut)
{
    const QByteArray content = sampleBytes(197308, 17);
    seedInTeam(QStringLiteral("rewrite.bin"), content);
    const QString file = showInTeam(QStringLiteral("rewrite.bin"));
    const int descriptor = ::open(QFile::encodeName(file).constData(), O_RDWR);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::ftruncate(descriptor, 100000), 0);
    ASSERT_EQ(::pwrite(descriptor, "sixby\n", 6, 100000), 6);
    ASSERT_EQ(::close(descriptor), 0);

    EXPECT_EQ(QFileInfo(file).size(), 100006);
    EXPECT_EQ(TestSupport::readFile(file), content.left(100000) + QByteArray("sixby\n"));
}

// Preallocation reserves space only; modes that would change content are refused and change nothing.
TEST_F(WriteTest, PreallocationReservesSpaceOnly)
{
    const QByteArray content = sampleBytes(3 * 65536 + 100, 19);
    seedInTeam(QStringLiteral("reserve.bin"), content);
    const QString file = showInTeam(QStringLiteral("reserve.bin"));
    ASSERT_EQ(TestSupport::readFile(file), content);

    const struct {
        const char* name;
        int mode;
        off_t offset;
        off_t length;
        int expectedErrno; // 0: succeeds
        qint64 sizeAfter;
    } cases[] = {
        {"punch hole", FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 65536, EOPNOTSUPP, content.size()},
        {"zero range", FALLOC_FL_ZERO_RANGE, 0, 65536, EOPNOTSUPP, content.size()},
        {"collapse range", FALLOC_FL_COLLAPSE_RANGE, 0, 65536, EOPNOTSUPP, content.size()},
        {"insert range", FALLOC_FL_INSERT_RANGE, 0, 65536, EOPNOTSUPP, content.size()},
        {"reserve inside", 0, 0, 65536, 0, content.size()},
        {"reserve, keep the size", FALLOC_FL_KEEP_SIZE, 0, 1 << 20, 0, content.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int descriptor = ::open(QFile::encodeName(file).constData(), O_RDWR);
        ASSERT_GE(descriptor, 0);
        const int answer = ::fallocate(descriptor, c.mode, c.offset, c.length);
        const int failure = answer == 0 ? 0 : errno;
        ::close(descriptor);
        EXPECT_EQ(failure, c.expectedErrno);
        EXPECT_EQ(QFileInfo(file).size(), c.sizeAfter);
        EXPECT_EQ(TestSupport::readFile(file), content);
    }

    // Mode 0 past the end lengthens the file with zeros, as a write would, and goes back to the server.
    const qint64 recordsBefore = uploadRecords();
    const int descriptor = ::open(QFile::encodeName(file).constData(), O_RDWR);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(::fallocate(descriptor, 0, content.size() - 10, 5000), 0);
    ::close(descriptor);
    EXPECT_EQ(QFileInfo(file).size(), content.size() - 10 + 5000);
    EXPECT_EQ(TestSupport::readFile(file), content + QByteArray(5000 - 10, '\0'));
    EXPECT_GT(uploadRecords(), recordsBefore);
}

// The first write into a large file never read fetches only the block it covers in part.
TEST_F(WriteTest, AFirstSmallWriteFetchesOnlyItsBlock)
{
    const qint64 size = 64LL << 20;
    const Document large = DirectSeed::addGeneratedFile(docServer(), team(), QStringLiteral("large.bin"), size, 23);
    const QString file = showInTeam(QStringLiteral("large.bin"));
    const qint64 offset = 40LL * 65536 + 1234;
    ASSERT_TRUE(writeAt(file, offset, "!", O_WRONLY));

    // The write fetched its block alone; the upload that follows the close may already be fetching the
    // rest of the file around it, but never that block again.
    const QStringList ranges = rangesFetched(docServer(), large.docid);
    ASSERT_FALSE(ranges.isEmpty());
    EXPECT_EQ(ranges.first(), QStringLiteral("bytes=2621440-2686975"));
    EXPECT_EQ(ranges.count(QStringLiteral("bytes=2621440-2686975")), 1) << ranges.join(u' ').toStdString();
    QFile readBack(file);
    ASSERT_TRUE(readBack.open(QIODevice::ReadOnly));
    ASSERT_TRUE(readBack.seek(offset - 1));
    const QByteArray around = readBack.read(3);
    EXPECT_EQ(around.at(1), '!');
    EXPECT_EQ(QFileInfo(file).size(), size);
}

// A new revision on the server while an edit waits for its upload: the edit stays in the cache, and no
// byte of the new revision is joined to it (a block never fetched cannot be read). The upload waits since
// the server's blocks it needs first cannot be fetched until the new revision is there.
TEST_F(WriteTest, AWaitingEditOutlivesANewServerRevision)
{
    const QByteArray content = sampleBytes(3 * 65536 + 100, 29);
    const Document document = seedInTeam(QStringLiteral("waiting.bin"), content);
    const QString file = showInTeam(QStringLiteral("waiting.bin"));
    const QByteArray edit("the user's edit");
    const int written = ::open(QFile::encodeName(file).constData(), O_RDWR);
    ASSERT_GE(written, 0);
    ASSERT_EQ(::pwrite(written, edit.constData(), size_t(edit.size()), 70000), edit.size());
    docServer().faults().add(downloadsFailFault(document.docid));
    const qsizetype held = uploadsHeldBack();
    ASSERT_EQ(::close(written), 0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return uploadsHeldBack() > held; }, 10000));

    DocServer& server = docServer();
    const QByteArray next(content.size() + 5000, 'n');
    server.documents().replaceContent(document.docid, server.objects().putData(next), next.size(), 2);
    ASSERT_TRUE(namesInVolume(kLibrary).contains(QStringLiteral("waiting.bin"))); // the listing brings the new revision
    server.faults().clear();

    const int descriptor = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    QByteArray back(edit.size(), '\0');
    EXPECT_EQ(::pread(descriptor, back.data(), size_t(back.size()), 70000), back.size());
    EXPECT_EQ(back, edit);
    char first[16];
    EXPECT_EQ(::pread(descriptor, first, sizeof first, 0), -1);
    EXPECT_EQ(errno, EIO);
    ::close(descriptor);
}
