// What programs see of the volume's files through the kernel: the server's size and time of a file never
// read, the rights as modes, modes set on the cache file, the space of the disk that holds the cache, and
// the refusal of a name swap.
#include "tests/Diskmere/ServiceFixture.h"

#include "docserver/AccountStore.h"
#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/LibraryMembers.h"
#include "platform/Paths.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr qint64 kSeededClientTime = 1'600'000'000; // the client time DirectSeed gives its files

bool statOf(const QString& path, struct stat* st)
{
    return ::stat(QFile::encodeName(path).constData(), st) == 0;
}

} // namespace

TEST_F(ServiceTest, FilesShowServerSizeTimeAndRights)
{
    DocServer& server = docServer();
    const std::optional<Account> alice = server.accounts().byAccountName(QStringLiteral("alice"));
    ASSERT_TRUE(alice.has_value());
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    const Document reading = server.documents().createLibrary(QStringLiteral("groupdoc"), QStringLiteral("Reading"), alice->userid);
    server.members().setMember(reading.docid, alice->userid, 0x541); // bit 0x1: no changes here
    const Document archive = server.documents().createLibrary(QStringLiteral("archivedoc"), QStringLiteral("Old"), alice->userid);
    server.members().setMember(archive.docid, alice->userid, 0x540);
    DirectSeed::addFile(server, *team, QStringLiteral("big.bin"), QByteArray(200000, 'b'));
    DirectSeed::addFile(server, reading, QStringLiteral("read.txt"), "read only");
    DirectSeed::addFile(server, archive, QStringLiteral("kept.txt"), "archived");

    ASSERT_TRUE(startShowing(QStringLiteral("GroupDocuments.localized/Team/big.bin")));
    ASSERT_TRUE(namesInVolume(QStringLiteral("GroupDocuments.localized")).contains(QStringLiteral("Reading")));
    ASSERT_TRUE(namesInVolume(QStringLiteral("GroupDocuments.localized/Reading")).contains(QStringLiteral("read.txt")));
    ASSERT_TRUE(namesInVolume().contains(QStringLiteral("ArchiveLibraries.localized")));
    ASSERT_TRUE(namesInVolume(QStringLiteral("ArchiveLibraries.localized")).contains(QStringLiteral("Old")));
    ASSERT_TRUE(namesInVolume(QStringLiteral("ArchiveLibraries.localized/Old")).contains(QStringLiteral("kept.txt")));
    const QString big = mountPoint() + QStringLiteral("/GroupDocuments.localized/Team/big.bin");
    const QString readOnly = mountPoint() + QStringLiteral("/GroupDocuments.localized/Reading/read.txt");
    const QString archived = mountPoint() + QStringLiteral("/ArchiveLibraries.localized/Old/kept.txt");

    // Never read: the server's size and the client time, writable by its owner (cache files are 0600).
    struct stat st = {};
    ASSERT_TRUE(statOf(big, &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 200000);
    EXPECT_EQ(st.st_mtime, kSeededClientTime);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
    EXPECT_EQ(st.st_uid, ::getuid());

    // Read-only by the server's rights, and everything in an archive library: the kernel refuses writes.
    for (const QString& file : {readOnly, archived}) {
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(statOf(file, &st));
        EXPECT_EQ(st.st_mode & 07777, mode_t(0400));
        if (::getuid() != 0) { // the superuser passes every mode check
            errno = 0;
            EXPECT_EQ(::open(QFile::encodeName(file).constData(), O_WRONLY), -1);
            EXPECT_EQ(errno, EACCES);
        }
    }

    // A mode set on a writable file goes to its cache file and shows.
    ASSERT_EQ(::chmod(QFile::encodeName(big).constData(), 0640), 0);
    ASSERT_TRUE(statOf(big, &st));
    EXPECT_EQ(st.st_mode & 07777, mode_t(0640));

    // The volume's space is that of the disk that holds the cache.
    struct statvfs volume = {};
    struct statvfs disk = {};
    ASSERT_EQ(::statvfs(QFile::encodeName(mountPoint()).constData(), &volume), 0);
    ASSERT_EQ(::statvfs(QFile::encodeName(Paths::dataHome()).constData(), &disk), 0);
    const double volumeBytes = double(volume.f_blocks) * double(volume.f_frsize);
    const double diskBytes = double(disk.f_blocks) * double(disk.f_frsize);
    EXPECT_NEAR(volumeBytes / diskBytes, 1.0, 0.01);

    // Two names cannot swap their files: the volume has no such operation.
    EXPECT_EQ(::renameat2(AT_FDCWD, QFile::encodeName(big).constData(), AT_FDCWD,
                          QFile::encodeName(readOnly).constData(), RENAME_EXCHANGE), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(TestSupport::readFile(readOnly), QByteArray("read only"));
}
