// Attribute dictionaries to and from struct stat, and the file manager's calls on local files that the
// code behind the volume uses on its cache files.
#include "platform/FileAttributes.h"

#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Checks the conversions against fixed dictionaries first, then against a real scratch file, then
// against file system totals. In the scratch file test, the dictionary read at the start is
// compared with the kernel's own stat and then becomes the base of the change request, so the
// steps depend on their order. ASSERT checks stop a test when a step that later lines build on has
// failed, while EXPECT checks let the remaining comparisons run.
TEST(FileAttributes, ToStatShowsFoldersAndFilesOnly)
{
    // The odd 789 ms shows whether the fraction survives: it must come out as 1700000000 seconds
    // plus 789 * 1000000 nanoseconds.
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1700000000789, Qt::UTC);
    const QDateTime accessed = QDateTime::fromMSecsSinceEpoch(1700000100000, Qt::UTC);
    struct Case {
        const char* label;
        QVariantMap attributes;
        // When this is false the dictionary has no stat form, and the mode, size and links of the
        // case are placeholders that are not compared.
        bool shown;
        mode_t mode;
        off_t size;
        nlink_t links;
    };
    // Absent keys fall back to mode 0644 for a file or 0755 for a folder, size 0 and one link. The
    // file type comes from NSFileType alone: permissions of S_IFDIR | 04755 on a regular file give
    // S_IFREG | 04755, so the set-user-ID bit stays while the folder bit goes. A size of -4 is
    // shown as 0.
    const Case cases[] = {
        {"file", {{NSFileType, NSFileTypeRegular}, {NSFileSize, qint64(5000)}, {NSFilePosixPermissions, qint64(0400)}}, true,
         S_IFREG | 0400, 5000, 1},
        {"folder with links", {{NSFileType, NSFileTypeDirectory}, {NSFilePosixPermissions, qint64(0700)}, {NSFileReferenceCount, qint64(4)}},
         true, S_IFDIR | 0700, 0, 4},
        {"file, default mode", {{NSFileType, NSFileTypeRegular}}, true, S_IFREG | 0644, 0, 1},
        {"folder, default mode", {{NSFileType, NSFileTypeDirectory}}, true, S_IFDIR | 0755, 0, 1},
        {"type bits in the permissions are dropped", {{NSFileType, NSFileTypeRegular}, {NSFilePosixPermissions, qint64(S_IFDIR | 04755)}},
         true, S_IFREG | 04755, 0, 1},
        {"negative size", {{NSFileType, NSFileTypeRegular}, {NSFileSize, qint64(-4)}}, true, S_IFREG | 0644, 0, 1},
        {"no type (unreadable cache path)", {{NSFileSize, qint64(1)}, {NSFileGroupOwnerAccountName, QStringLiteral("wheel")}}, false, 0, 0, 0},
        {"symbolic link", {{NSFileType, NSFileTypeSymbolicLink}}, false, 0, 0, 0},
        {"socket", {{NSFileType, NSFileTypeSocket}}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A zeroed struct for each case keeps values of the previous case from satisfying the
        // checks.
        struct stat st {};
        EXPECT_EQ(FileAttributes::toStat(c.attributes, &st), c.shown) << c.label;
        if (!c.shown)
            continue;
        EXPECT_EQ(st.st_mode, c.mode) << c.label;
        EXPECT_EQ(st.st_size, c.size) << c.label;
        EXPECT_EQ(st.st_nlink, c.links) << c.label;
        // Blocks are 512-byte units rounded up: 5000 bytes give (5000 + 511) / 512 = 10, and an
        // empty file gives 0.
        EXPECT_EQ(st.st_blocks, (c.size + 511) / 512) << c.label;
    }

    // Dates to the millisecond; access and change follow the modification date unless given.
    struct stat st {};
    ASSERT_TRUE(FileAttributes::toStat({{NSFileType, NSFileTypeRegular}, {NSFileModificationDate, modified}}, &st));
    EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 789000000);
    EXPECT_EQ(st.st_atim.tv_sec, 1700000000);
    EXPECT_EQ(st.st_ctim.tv_nsec, 789000000);
    // An explicit access date moves only st_atim, here 100 seconds later, and leaves the
    // modification time where it was.
    ASSERT_TRUE(FileAttributes::toStat(
        {{NSFileType, NSFileTypeRegular}, {NSFileModificationDate, modified}, {kGMUserFileSystemFileAccessDateKey, accessed}}, &st));
    EXPECT_EQ(st.st_atim.tv_sec, 1700000100);
    EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
}

TEST(FileAttributes, LocalFilesRoundTripThroughTheFileManagerCalls)
{
    TestSupport::ScratchFolder scratch;
    const QString file = scratch.filePath(QStringLiteral("cache.bin"));
    ASSERT_TRUE(TestSupport::writeFile(file, QByteArray(1234, 'x')));

    FileSystemError error;
    std::optional<QVariantMap> attributes = FileAttributes::attributesOfItemAtPath(file, &error);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->value(NSFileType).toString(), NSFileTypeRegular);
    EXPECT_EQ(attributes->value(NSFileSize).toLongLong(), 1234);
    EXPECT_EQ(attributes->value(NSFileOwnerAccountID).toLongLong(), qint64(getuid()));
    EXPECT_EQ(FileAttributes::attributesOfItemAtPath(scratch.path())->value(NSFileType).toString(), NSFileTypeDirectory);

    // The dictionary of a file shows as that file.
    struct stat real {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &real), 0);
    struct stat shown {};
    ASSERT_TRUE(FileAttributes::toStat(*attributes, &shown));
    // The whole mode is compared, so the type bits and the permissions must both survive the trip
    // through the dictionary.
    EXPECT_EQ(shown.st_mode, real.st_mode);
    EXPECT_EQ(shown.st_size, real.st_size);
    // Only whole seconds are compared, because a QDateTime holds milliseconds and cannot carry the
    // file system's nanoseconds.
    EXPECT_EQ(shown.st_mtim.tv_sec, real.st_mtim.tv_sec);

    // Permissions and dates are set; handing the file its own owner back is no change and no failure.
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1500000000500, Qt::UTC);
    // Starting from the full dictionary also hands back the type, size and owner, so the call must
    // cope with keys it has nothing to change for.
    QVariantMap changes = *attributes;
    changes[NSFilePosixPermissions] = qint64(0400);
    changes[NSFileModificationDate] = modified;
    changes[NSFileGroupOwnerAccountName] = QStringLiteral("wheel"); // a name: ignored
    ASSERT_TRUE(FileAttributes::setAttributesOfItemAtPath(changes, file, &error)) << error.debugDescription().toStdString();
    attributes = FileAttributes::attributesOfItemAtPath(file);
    EXPECT_EQ(attributes->value(NSFilePosixPermissions).toLongLong(), 0400);
    // The half second in 1500000000500 must survive being written to the file and read back.
    EXPECT_EQ(attributes->value(NSFileModificationDate).toDateTime(), modified);
    EXPECT_EQ(attributes->value(NSFileSize).toLongLong(), 1234); // the size is not the file manager's

    // Failures carry the errno.
    const QString missing = scratch.filePath(QStringLiteral("missing"));
    EXPECT_FALSE(FileAttributes::attributesOfItemAtPath(missing, &error));
    EXPECT_EQ(error.domain, FileSystemPOSIXErrorDomain);
    EXPECT_EQ(error.code, ENOENT);
    // Cleared because the failed read above already left ENOENT here, which would let the next
    // check pass even if the set call reported nothing.
    error = {};
    EXPECT_FALSE(FileAttributes::setAttributesOfItemAtPath({{NSFilePosixPermissions, qint64(0600)}}, missing, &error));
    EXPECT_EQ(error.code, ENOENT);
}

TEST(FileAttributes, FileSystemAttributesRoundTrip)
{
    const std::optional<QVariantMap> attributes = FileAttributes::attributesOfFileSystemForPath(QStringLiteral("/"));
    ASSERT_TRUE(attributes);
    // The real numbers of the root file system differ between machines, so only their relation is
    // checked.
    EXPECT_GT(attributes->value(NSFileSystemSize).toLongLong(), 0);
    EXPECT_LE(attributes->value(NSFileSystemFreeSize).toLongLong(), attributes->value(NSFileSystemSize).toLongLong());

    struct statvfs st {};
    // Sizes are divided into 4096-byte blocks and a partial block is dropped: 10 * 4096 + 100
    // bytes count as 10 blocks. Node counts pass through unchanged.
    FileAttributes::toStatvfs({{NSFileSystemSize, qint64(10) * 4096 + 100}, {NSFileSystemFreeSize, qint64(3) * 4096},
                               {NSFileSystemNodes, qint64(50)}, {NSFileSystemFreeNodes, qint64(20)}},
                              &st);
    EXPECT_EQ(st.f_frsize, 4096u);
    EXPECT_EQ(st.f_blocks, 10u);
    EXPECT_EQ(st.f_bfree, 3u);
    // Free space is reported as equally available to ordinary users, with no reserved share.
    EXPECT_EQ(st.f_bavail, 3u);
    EXPECT_EQ(st.f_files, 50u);
    EXPECT_EQ(st.f_ffree, 20u);
    EXPECT_EQ(st.f_namemax, 255u);
    // The struct still holds 10 blocks from the call above, so a 0 shows that an empty dictionary
    // overwrites old values.
    FileAttributes::toStatvfs({}, &st);
    EXPECT_EQ(st.f_blocks, 0u);
}
