// Reading server files through the real volume: what `cat`, `cp` and `dd` at offsets read is exactly
// the server's bytes, fetched block by block into the cache; a view-only file cannot be opened.
#include "tests/Diskmere/ServiceFixture.h"

#include "docserver/AccountStore.h"
#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/LibraryMembers.h"
#include "docserver/ObjectStorage.h"
#include "platform/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>


using TestSupport::sampleBytes;

namespace {

const QString kLibrary = QStringLiteral("GroupDocuments.localized/Team");

int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A read of a descriptor opened with O_DIRECT, into an aligned buffer: each one reaches the volume.
QByteArray directReadAt(int descriptor, qint64 offset, qint64 count)
{
    void* aligned = std::aligned_alloc(4096, size_t(count));
    const ssize_t done = ::pread(descriptor, aligned, size_t(count), offset);
    const QByteArray got(static_cast<const char*>(aligned), done < 0 ? 0 : qsizetype(done));
    std::free(aligned);
    return got;
}

} // namespace

TEST_F(ServiceTest, ReadsMatchTheServerBytes)
{
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    // Five blocks and a part of a sixth, so ranges cross block borders and end inside a block.
    const QByteArray content = sampleBytes(5 * 65536 + 1234, 7);
    DirectSeed::addFile(server, *team, QStringLiteral("sample.bin"), content);
    DirectSeed::addFile(server, *team, QStringLiteral("other.bin"), content.left(100000));
    DirectSeed::addFile(server, *team, QStringLiteral("small.txt"), "hello, volume\n");

    ASSERT_TRUE(startShowing(QStringLiteral("GroupDocuments.localized/Team/sample.bin")));
    const QString folder = mountPoint() + QLatin1Char('/') + kLibrary;
    TestSupport::ScratchFolder scratch;

    QByteArray small;
    EXPECT_EQ(run(QStringLiteral("cat"), {folder + QStringLiteral("/small.txt")}, &small), 0);
    EXPECT_EQ(small, QByteArray("hello, volume\n"));

    // Ranges read first, in a file never read before: the middle of a block, across a border, the tail.
    const struct {
        qint64 skip;
        qint64 count;
    } ranges[] = {{70000, 1000}, {65000, 2000}, {5 * 65536 + 1000, 5000}, {0, 10}};
    for (const auto& range : ranges) {
        SCOPED_TRACE(range.skip);
        QByteArray got;
        EXPECT_EQ(run(QStringLiteral("dd"),
                      {QStringLiteral("if=") + folder + QStringLiteral("/sample.bin"), QStringLiteral("iflag=skip_bytes,count_bytes"),
                       QStringLiteral("skip=%1").arg(range.skip), QStringLiteral("count=%1").arg(range.count),
                       QStringLiteral("bs=4096"), QStringLiteral("status=none")},
                      &got),
                  0);
        EXPECT_EQ(got, content.mid(range.skip, range.count));
    }

    // The whole file, partly cached by now, and another one cold.
    const QString expected = scratch.filePath(QStringLiteral("expected.bin"));
    TestSupport::writeFile(expected, content);
    const QString copied = scratch.filePath(QStringLiteral("copied.bin"));
    EXPECT_EQ(run(QStringLiteral("cp"), {folder + QStringLiteral("/sample.bin"), copied}), 0);
    EXPECT_EQ(run(QStringLiteral("cmp"), {copied, expected}), 0);
    EXPECT_EQ(run(QStringLiteral("cmp"), {folder + QStringLiteral("/sample.bin"), expected}), 0);
    QByteArray other;
    EXPECT_EQ(run(QStringLiteral("cat"), {folder + QStringLiteral("/other.bin")}, &other), 0);
    EXPECT_EQ(other, content.left(100000));
}

TEST_F(ServiceTest, ViewOnlyFileIsRefused)
{
    DocServer& server = docServer();
    const std::optional<Account> alice = server.accounts().byAccountName(QStringLiteral("alice"));
    ASSERT_TRUE(alice.has_value());
    const Document viewing = server.documents().createLibrary(QStringLiteral("groupdoc"), QStringLiteral("Viewing"), alice->userid);
    server.members().setMember(viewing.docid, alice->userid, 0x15);
    DirectSeed::addFile(server, viewing, QStringLiteral("look.txt"), "look only");

    ASSERT_TRUE(startShowing(QStringLiteral("GroupDocuments.localized/Viewing/look.txt")));
    const QByteArray file = QFile::encodeName(mountPoint() + QStringLiteral("/GroupDocuments.localized/Viewing/look.txt"));
    // The service's descriptors on its cache files and bitmaps (new volume threads open store connections
    // and wake-up descriptors of their own meanwhile; those do not count).
    const auto openDescriptors = [this] {
        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(diskmere->processId()));
        qsizetype onCache = 0;
        for (const QString& name : descriptors.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (QFile::symLinkTarget(descriptors.filePath(name)).contains(QStringLiteral("/BACKUP/")))
                ++onCache;
        }
        return onCache;
    };
    const qsizetype descriptorsBefore = openDescriptors();
    for (const int flags : {O_RDONLY, O_RDWR, O_WRONLY, O_RDONLY, O_RDONLY, O_RDONLY, O_RDONLY, O_RDONLY}) {
        SCOPED_TRACE(flags);
        errno = 0;
        const int descriptor = ::open(file.constData(), flags);
        EXPECT_EQ(descriptor, -1);
        EXPECT_EQ(errno, EACCES);
        if (descriptor >= 0)
            ::close(descriptor);
    }
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("file view only auth")));
    // The refused opens left no descriptor open in the service.
    EXPECT_LE(openDescriptors(), descriptorsBefore);
}

// A downloaded file whose cache file went away is fetched again, never shown as an empty file.
TEST_F(ServiceTest, VanishedCacheFileIsFetchedAgain)
{
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    const QByteArray content = sampleBytes(2 * 65536 + 99, 23);
    DirectSeed::addFile(server, *team, QStringLiteral("again.bin"), content);

    ASSERT_TRUE(startShowing(QStringLiteral("GroupDocuments.localized/Team/again.bin")));
    const QString file = mountPoint() + QLatin1Char('/') + kLibrary + QStringLiteral("/again.bin");
    ASSERT_EQ(TestSupport::readFile(file), content);

    int removed = 0;
    QDirIterator it(Paths::dataHome(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).size() == content.size() && TestSupport::readFile(path) == content && QFile::remove(path))
            ++removed;
    }
    ASSERT_EQ(removed, 1);
    EXPECT_EQ(TestSupport::readFile(file), content);
}

// A read through an open file finds the file's item by the handle, not by walking its name: the bytes
// are still the file's own after the file is renamed, and after another file takes its old name.
TEST_F(ServiceTest, AnOpenFileReadsItsOwnBytesAfterItsNameChanges)
{
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    const QByteArray content = sampleBytes(4 * 65536 + 321, 41);
    const QByteArray other = sampleBytes(4 * 65536 + 321, 42);
    DirectSeed::addFile(server, *team, QStringLiteral("open.bin"), content);
    DirectSeed::addFile(server, *team, QStringLiteral("other.bin"), other);

    ASSERT_TRUE(startShowing(QStringLiteral("GroupDocuments.localized/Team/open.bin")));
    const QString folder = mountPoint() + QLatin1Char('/') + kLibrary;
    const QByteArray opened = QFile::encodeName(folder + QStringLiteral("/open.bin"));
    // Direct reads: each one reaches the volume, none is answered from the kernel's page cache.
    const int descriptor = ::open(opened.constData(), O_RDONLY | O_DIRECT);
    ASSERT_GE(descriptor, 0) << strerror(errno);
    auto readAt = [&](qint64 offset, qint64 count) { return directReadAt(descriptor, offset, count); };
    EXPECT_EQ(readAt(0, 4096), content.left(4096));

    const QByteArray renamed = QFile::encodeName(folder + QStringLiteral("/renamed.bin"));
    ASSERT_EQ(::rename(opened.constData(), renamed.constData()), 0) << strerror(errno);
    EXPECT_EQ(readAt(65536 + 8192, 8192), content.mid(65536 + 8192, 8192));

    const QByteArray otherPath = QFile::encodeName(folder + QStringLiteral("/other.bin"));
    ASSERT_EQ(::rename(otherPath.constData(), opened.constData()), 0) << strerror(errno);
    EXPECT_EQ(readAt(3 * 65536, 17 * 4096), content.mid(3 * 65536));
    ::close(descriptor);
    EXPECT_EQ(TestSupport::readFile(folder + QStringLiteral("/open.bin")), other);
    EXPECT_EQ(TestSupport::readFile(folder + QStringLiteral("/renamed.bin")), content);
}

// A file read before is served again from memory only while it is unchanged: once a listing brings a
// new revision from the server, the next open reads the new content, even of the same size and time.
TEST_F(ServiceTest, NewRevisionIsReadAfterTheListingBringsIt)
{
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    const QByteArray first = sampleBytes(3 * 65536 + 10, 31);
    const QByteArray second = sampleBytes(first.size(), 32);
    const Document document = DirectSeed::addFile(server, *team, QStringLiteral("revised.bin"), first);

    ASSERT_TRUE(startShowing(QStringLiteral("GroupDocuments.localized/Team/revised.bin")));
    const QString file = mountPoint() + QLatin1Char('/') + kLibrary + QStringLiteral("/revised.bin");
    ASSERT_EQ(TestSupport::readFile(file), first);
    ASSERT_EQ(TestSupport::readFile(file), first);

    server.documents().replaceContent(document.docid, server.objects().putData(second), second.size(), document.clientMtime);
    ASSERT_TRUE(namesInVolume(kLibrary).contains(QStringLiteral("revised.bin")));
    EXPECT_EQ(TestSupport::readFile(file), second);
}

// A file kept open reads every block from the cache once it has read it, yet another open that starts
// the cache anew (a new revision from the server) counts for it too: its next reads bring the new bytes,
// never the old ones the cache file still holds where the new ones have not come yet.
TEST_F(ServiceTest, AnOpenFileReadsTheNewRevisionOnceAnotherOpenStartsTheCacheAnew)
{
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    const QByteArray first = sampleBytes(4 * 65536, 51);
    const QByteArray second = sampleBytes(first.size(), 52);
    const Document document = DirectSeed::addFile(server, *team, QStringLiteral("kept.bin"), first);

    ASSERT_TRUE(startShowing(QStringLiteral("GroupDocuments.localized/Team/kept.bin")));
    const QString file = mountPoint() + QLatin1Char('/') + kLibrary + QStringLiteral("/kept.bin");
    const int descriptor = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_DIRECT);
    ASSERT_GE(descriptor, 0) << strerror(errno);
    auto readAt = [&](qint64 offset, qint64 count) { return directReadAt(descriptor, offset, count); };
    // Twice: the second time every block is known present.
    for (int round = 0; round < 2; ++round) {
        for (qint64 offset = 0; offset < first.size(); offset += 65536)
            ASSERT_EQ(readAt(offset, 65536), first.mid(offset, 65536));
    }

    server.documents().replaceContent(document.docid, server.objects().putData(second), second.size(), document.clientMtime);
    ASSERT_TRUE(namesInVolume(kLibrary).contains(QStringLiteral("kept.bin")));
    // The other open reads one block of the new revision; the first one then reads around it.
    const int other = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_DIRECT);
    ASSERT_GE(other, 0) << strerror(errno);
    EXPECT_EQ(directReadAt(other, 2 * 65536, 65536), second.mid(2 * 65536, 65536));
    ::close(other);
    for (const qint64 offset : {qint64(0), qint64(2 * 65536), qint64(3 * 65536), qint64(65536)}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(readAt(offset + 4096, 8192), second.mid(offset + 4096, 8192));
    }
    ::close(descriptor);
}
