// The volume layer on a real FUSE mount under the test's own HOME: ordinary programs' calls reach the
// in-memory delegate and its answers come back as the kernel shows them.
#include "platform/UserFileSystem.h"

#include "platform/KernelCacheInvalidation.h"
#include "platform/Paths.h"
#include "tests/platform/MemoryVolume.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <cstring>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

using TestSupport::waitUntil;

namespace {

// Upper limit for a mount or unmount to be reported. Both are announced through events after the
// call has returned, so the tests wait on the event counters with this limit.
constexpr int kMountWaitMs = 15000;

QByteArray local(const QString& path) { return QFile::encodeName(path); }

// The term i * 7 repeats every 256 bytes, which alone would make all 4096-byte pages equal. Adding
// i / 4096 shifts each page by one: byte 0 is 0, byte 256 is 1792 & 0xff = 0 again, but byte 4096
// is (28672 + 1) & 0xff = 1. A page delivered in place of its neighbour therefore shows up in a
// comparison.
QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 4096) & 0xff);
    return data;
}

// Answers the whole line of the mount table whose second field is the mount point, or an empty
// string if there is none. Fields are split at blanks and the table writes a blank in a path as
// \040, so the path given must not contain one.
QString mountTableLine(const QString& mountPoint)
{
    QFile table(QStringLiteral("/proc/self/mounts"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    for (const QString& line : QString::fromUtf8(table.readAll()).split(QLatin1Char('\n'))) {
        if (line.section(QLatin1Char(' '), 1, 1) == mountPoint)
            return line;
    }
    return {};
}

// Reads the folder with plain readdir, so "." and ".." and any name delivered twice stay in the
// result. Sorting makes the comparison independent of the delivery order. A folder that cannot be
// opened yields a marker name, which keeps a failure from looking like an empty folder.
QStringList namesIn(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(local(folder).constData());
    if (!dir)
        return {QStringLiteral("<opendir failed>")};
    while (dirent* entry = ::readdir(dir))
        names << QString::fromUtf8(entry->d_name);
    ::closedir(dir);
    names.sort();
    return names;
}

// Runs a program with arguments (no shell) and answers its standard output.
QByteArray run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(15000);
    if (exitCode)
        *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

// The members are declared in the order they depend on each other: the file system uses the volume
// and the events watch the file system. Destruction runs the other way round, so the delegate
// outlives the file system that calls it.
class VolumeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        volume.addFolder(QStringLiteral("/Docs"));
        volume.addFile(QStringLiteral("/Docs/readme.txt"), "hello", 0640);
        volume.addFile(QStringLiteral("/Docs/big.bin"), pattern(3 * 1024 * 1024 + 1000));
        volume.addFolder(QStringLiteral("/Empty"), 0750);
        // This also proves that the test before cleaned up, because TearDown removes the folder.
        ASSERT_FALSE(QFileInfo::exists(Paths::mountPath())) << "the mount folder is made by the mount";
        ASSERT_TRUE(fs.mountAtPath(Paths::mountPath()));
        // Waiting for either outcome lets a refused mount end the wait at once, and the next check
        // then prints its reason instead of a bare timeout.
        ASSERT_TRUE(waitUntil([&] { return events.mounted == 1 || events.failed > 0; }, kMountWaitMs));
        ASSERT_EQ(events.failed, 0) << events.failure.debugDescription().toStdString();
        // The path is taken from the file system and not from Paths, because the mount works with
        // the canonical form. The mount table is compared with this string, so a link in HOME
        // would otherwise break the match.
        root = fs.mountPath();
    }

    void TearDown() override
    {
        // Several tests end the volume themselves, and an unmount here would then be refused. When
        // the volume is still up, the event has to arrive before the members are destroyed.
        if (fs.isMounted()) {
            EXPECT_TRUE(fs.unmount());
            EXPECT_TRUE(waitUntil([&] { return events.unmounted == 1; }, kMountWaitMs));
        }
        // rmdir removes only an empty folder, so nothing is lost if something was written below
        // the mount point. The next SetUp insists that the folder is gone.
        QDir().rmdir(Paths::mountPath());
    }

    // The result is a temporary that converts to a C string for the system calls. It lives until
    // the end of the full expression, so it can be passed straight to a call but its pointer must
    // not be kept.
    QByteArray at(const QString& path) const { return local(root + path); }

    MemoryVolume volume;
    UserFileSystem fs{&volume};
    VolumeEvents events{fs};
    QString root;
};

} // namespace

TEST_F(VolumeTest, MountsUnderHomeWithItsNameAndSafeOptions)
{
    EXPECT_EQ(root, QDir(QDir::homePath()).canonicalPath() + QStringLiteral("/Dorvane"));
    EXPECT_EQ(events.mountedPath, root);
    EXPECT_TRUE(fs.isMounted());
    EXPECT_EQ(volume.willMountCount, 1);

    // The fields of a line are source, mount point, type and options, in this order.
    const QStringList fields = mountTableLine(root).split(QLatin1Char(' '));
    ASSERT_GE(fields.size(), 4) << "not in the mount table";
    EXPECT_EQ(fields[0], QStringLiteral("Dorvane"));
    EXPECT_EQ(fields[2], QStringLiteral("fuse.dorvane"));
    const QStringList options = fields[3].split(QLatin1Char(','));
    // With default_permissions the kernel checks the mode bits itself before a call is passed on.
    // Without allow_other it lets only the user who mounted the volume reach it.
    EXPECT_TRUE(options.contains(QStringLiteral("default_permissions")));
    EXPECT_TRUE(options.contains(QStringLiteral("user_id=%1").arg(getuid())));
    EXPECT_FALSE(options.contains(QStringLiteral("allow_other")));
}

TEST_F(VolumeTest, OrdinaryProgramsListReadWriteAndChangeItems)
{
    EXPECT_EQ(namesIn(root), (QStringList{QStringLiteral("."), QStringLiteral(".."), QStringLiteral("Docs"), QStringLiteral("Empty")}));
    int status = -1;
    EXPECT_EQ(run(QStringLiteral("/bin/ls"), {QStringLiteral("-1"), root + QStringLiteral("/Docs")}, &status),
              QByteArray("big.bin\nreadme.txt\n"));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run(QStringLiteral("/bin/cat"), {root + QStringLiteral("/Docs/readme.txt")}), QByteArray("hello"));

    // cp brings a local file in; cat reads it back whole.
    TestSupport::ScratchFolder scratch;
    // 700 * 1024 + 3 is 716803 bytes, which is 175 full pages and 3 bytes. The odd tail shows that
    // the last, partial write keeps its exact length.
    const QByteArray content = pattern(700 * 1024 + 3);
    ASSERT_TRUE(TestSupport::writeFile(scratch.filePath(QStringLiteral("in.bin")), content));
    run(QStringLiteral("/bin/cp"), {scratch.filePath(QStringLiteral("in.bin")), root + QStringLiteral("/Docs/copy.bin")}, &status);
    EXPECT_EQ(status, 0);
    // A null node would crash the comparison that follows, so its presence is asserted first.
    ASSERT_TRUE(volume.node(QStringLiteral("/Docs/copy.bin")));
    EXPECT_EQ(volume.node(QStringLiteral("/Docs/copy.bin"))->data, content);
    EXPECT_EQ(TestSupport::readFile(root + QStringLiteral("/Docs/copy.bin")), content);

    // Mode 0700 is untouched by the usual umasks, which take bits only from group and others, so
    // the delegate's log shows the same number as the call. The log writes it in octal.
    ASSERT_EQ(::mkdir(at(QStringLiteral("/Docs/Sub")), 0700), 0);
    EXPECT_TRUE(volume.called(QStringLiteral("mkdir /Docs/Sub mode=700")));
    ASSERT_EQ(::rename(at(QStringLiteral("/Docs/copy.bin")), at(QStringLiteral("/Docs/Sub/moved.bin"))), 0);
    EXPECT_TRUE(volume.called(QStringLiteral("move /Docs/copy.bin -> /Docs/Sub/moved.bin")));
    EXPECT_EQ(namesIn(root + QStringLiteral("/Docs/Sub")), (QStringList{QStringLiteral("."), QStringLiteral(".."), QStringLiteral("moved.bin")}));
    // The folder still holds moved.bin, so the removal has to fail and errno must reach the
    // program unchanged. Emptying the folder makes the same call succeed.
    EXPECT_EQ(::rmdir(at(QStringLiteral("/Docs/Sub"))), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    ASSERT_EQ(::unlink(at(QStringLiteral("/Docs/Sub/moved.bin"))), 0);
    ASSERT_EQ(::rmdir(at(QStringLiteral("/Docs/Sub"))), 0);
    EXPECT_FALSE(volume.node(QStringLiteral("/Docs/Sub")));

    // Hard links, symbolic links and special files are refused.
    EXPECT_EQ(::link(at(QStringLiteral("/Docs/readme.txt")), at(QStringLiteral("/Docs/hard"))), -1);
    EXPECT_EQ(errno, EPERM);
    // The hard link is refused only after the delegate has been asked, as its log shows.
    EXPECT_TRUE(volume.called(QStringLiteral("link /Docs/readme.txt -> /Docs/hard")));
    EXPECT_EQ(::symlink("readme.txt", at(QStringLiteral("/Docs/soft"))), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(::mkfifo(at(QStringLiteral("/Docs/fifo")), 0600), -1);
    EXPECT_EQ(errno, EPERM);
}

TEST_F(VolumeTest, AttributesAreMappedAndOwnedByTheUser)
{
    // 1700000000456 ms splits into 1700000000 s and 456 ms, which stat shows as 456000000 ns. The
    // odd milliseconds prove that the fraction of a second is not dropped.
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1700000000456, Qt::UTC);
    volume.node(QStringLiteral("/Docs/readme.txt"))->modified = modified;

    struct stat st {};
    ASSERT_EQ(::stat(at(QStringLiteral("/Docs/readme.txt")), &st), 0);
    // st_mode holds the file type as well as the permissions, so an exact comparison proves both.
    EXPECT_EQ(st.st_mode, mode_t(S_IFREG | 0640));
    EXPECT_EQ(st.st_size, 5);
    EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 456000000);
    EXPECT_EQ(st.st_uid, getuid()); // the delegate said 12345 and group "wheel"
    EXPECT_EQ(st.st_gid, getgid());
    EXPECT_EQ(st.st_nlink, 1u);

    ASSERT_EQ(::stat(at(QStringLiteral("/Empty")), &st), 0);
    EXPECT_EQ(st.st_mode, mode_t(S_IFDIR | 0750));
    EXPECT_EQ(st.st_uid, getuid());

    EXPECT_EQ(::stat(at(QStringLiteral("/Docs/none")), &st), -1);
    EXPECT_EQ(errno, ENOENT);

    struct statvfs fsInfo {};
    ASSERT_EQ(::statvfs(at(QStringLiteral("/Docs")), &fsInfo), 0);
    // The kernel reports blocks, so the byte count is blocks times f_frsize: 2^40 bytes in total
    // and 2^39, half of it, available. Comparing products keeps the test independent of the block
    // size the layer picks.
    EXPECT_EQ(qint64(fsInfo.f_blocks) * qint64(fsInfo.f_frsize), qint64(1) << 40);
    EXPECT_EQ(qint64(fsInfo.f_bavail) * qint64(fsInfo.f_frsize), qint64(1) << 39);
    EXPECT_EQ(fsInfo.f_files, 1000000u);

    // Changes arrive as one attribute change each.
    volume.clearCalls();
    ASSERT_EQ(::chmod(at(QStringLiteral("/Docs/readme.txt")), 0604), 0);
    // The log writes the mode in decimal: 0604 octal is 6 * 64 + 4 = 388. A handle of 0 means that
    // the change came by path and not through an open file.
    EXPECT_TRUE(volume.called(QStringLiteral("setAttributes /Docs/readme.txt handle=0 NSFilePosixPermissions=388")));
    ASSERT_EQ(::stat(at(QStringLiteral("/Docs/readme.txt")), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    ASSERT_EQ(::truncate(at(QStringLiteral("/Docs/readme.txt")), 2), 0);
    EXPECT_TRUE(volume.called(QStringLiteral("setAttributes /Docs/readme.txt handle=0 NSFileSize=2")));
    // UTIME_OMIT leaves the access time alone, so only the modification time is sent. 1600000000 s
    // and 250000000 ns reach the delegate as 1600000000250 ms.
    const timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at(QStringLiteral("/Docs/readme.txt")), times, 0), 0);
    EXPECT_TRUE(volume.called(QStringLiteral("setAttributes /Docs/readme.txt handle=0 NSFileModificationDate=1600000000250")));
    // A group of -1 means "unchanged", so only the owner is sent. The delegate hears of the new
    // owner, yet the last check below finds the file still shown as the user's own.
    ASSERT_EQ(::chown(at(QStringLiteral("/Docs/readme.txt")), 4321, gid_t(-1)), 0);
    EXPECT_TRUE(volume.called(QStringLiteral("setAttributes /Docs/readme.txt handle=0 NSFileOwnerAccountID=4321")));
    ASSERT_EQ(::stat(at(QStringLiteral("/Docs/readme.txt")), &st), 0);
    EXPECT_EQ(st.st_size, 2);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_uid, getuid());
}

TEST_F(VolumeTest, OpenModeAndTheDelegatesValueRoundTripPerOpenFile)
{
    struct Case {
        int flags;
        int mode; // what the delegate gets
    };
    // The access mode, O_APPEND and O_SYNC reach the delegate. O_CLOEXEC, O_NOFOLLOW and
    // O_NONBLOCK are taken out, so a delegate can compare the mode with exact values.
    const Case cases[] = {
        {O_RDONLY, O_RDONLY},
        {O_WRONLY, O_WRONLY}, // exactly 1, although the kernel adds O_LARGEFILE
        {O_RDWR, O_RDWR},
        {O_WRONLY | O_APPEND, O_WRONLY | O_APPEND},
        {O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, O_RDONLY},
        {O_RDWR | O_SYNC, O_RDWR | O_SYNC},
    };
    for (const Case& c : cases) {
        volume.clearCalls();
        const int fd = ::open(at(QStringLiteral("/Docs/readme.txt")), c.flags);
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_TRUE(volume.called(QStringLiteral("open /Docs/readme.txt mode=%1").arg(c.mode))) << c.flags;
    }

    // Two opens of one file: each call on a descriptor carries that open's own value, back to release.
    volume.clearCalls();
    const int first = ::open(at(QStringLiteral("/Docs/readme.txt")), O_RDONLY);
    const int second = ::open(at(QStringLiteral("/Docs/readme.txt")), O_WRONLY);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // Takes the number from the first logged call that starts with the prefix: in "write
    // /Docs/readme.txt handle=7 size=1 offset=0" the part after "handle=" is cut at the next
    // blank, which leaves 7. Without such a call it answers -1.
    const auto handleOf = [&](const QString& prefix) {
        for (const QString& line : volume.calls())
            if (line.startsWith(prefix))
                return line.section(QStringLiteral("handle="), 1).section(QLatin1Char(' '), 0, 0).toInt();
        return -1;
    };
    // The byte goes in through one descriptor and comes back through the other, so "hello" reads
    // as "Jello". The two opens have their own handles but share the file's content.
    ASSERT_EQ(::pwrite(second, "J", 1, 0), 1);
    const int writeHandle = handleOf(QStringLiteral("write /Docs/readme.txt"));
    char buffer[16] = {};
    ASSERT_EQ(::pread(first, buffer, sizeof buffer, 0), 5);
    EXPECT_EQ(QByteArray(buffer, 5), QByteArray("Jello"));
    const int readHandle = handleOf(QStringLiteral("read /Docs/readme.txt"));
    // Greater than zero rules out both -1, where no such call was logged, and 0, which stands for
    // a call without an open file.
    EXPECT_GT(readHandle, 0);
    EXPECT_GT(writeHandle, 0);
    EXPECT_NE(readHandle, writeHandle);
    struct stat st {};
    ASSERT_EQ(::fstat(first, &st), 0);
    EXPECT_TRUE(volume.called(QStringLiteral("attributes /Docs/readme.txt handle=%1").arg(readHandle)));
    ::close(first);
    ::close(second);
    // The kernel sends releases after close has returned.
    EXPECT_TRUE(waitUntil([&] { return volume.called(QStringLiteral("release /Docs/readme.txt handle=%1").arg(readHandle)); }));
    EXPECT_TRUE(waitUntil([&] { return volume.called(QStringLiteral("release /Docs/readme.txt handle=%1").arg(writeHandle)); }));

    // A new file: create with the mode asked for (umask applied), the created file's value afterwards.
    volume.clearCalls();
    // The umask belongs to the whole process, so it is set just around the open and put back at
    // once. With 022 the requested 0666 becomes 0644, whatever mask the test was started with.
    const mode_t previousMask = ::umask(022);
    const int created = ::open(at(QStringLiteral("/Docs/new.txt")), O_CREAT | O_EXCL | O_WRONLY, 0666);
    ::umask(previousMask);
    ASSERT_GE(created, 0);
    ASSERT_EQ(::write(created, "abc", 3), 3);
    ::close(created);
    EXPECT_TRUE(volume.called(QStringLiteral("create /Docs/new.txt mode=644")));
    EXPECT_EQ(volume.node(QStringLiteral("/Docs/new.txt"))->data, QByteArray("abc"));
}

TEST_F(VolumeTest, AnOpenNamesTheProcessThatMadeItNotItsThread)
{
    EXPECT_EQ(UserFileSystem::callingProcessID(), 0) << "outside a request there is no caller";
    // From another thread of this program: the kernel names the thread, the delegate gets the process.
    std::thread([&] {
        // An ASSERT inside the lambda returns only from the lambda, not from the test. A failed
        // open still shows in the result, because gtest records it from this thread too.
        const int fd = ::open(at(QStringLiteral("/Docs/readme.txt")), O_RDONLY);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }).join();
    // The join above guarantees that the open is over, so the value read here cannot belong to an
    // earlier caller.
    EXPECT_EQ(volume.lastOpener.load(), qint64(::getpid()));
    QProcess reader;
    reader.start(QStringLiteral("cat"), {root + QStringLiteral("/Docs/readme.txt")});
    ASSERT_TRUE(reader.waitForStarted(TestSupport::kHangLimitMs));
    // processId() answers 0 once QProcess has noticed the end of the program, so the number has to
    // be taken between the two waits.
    const qint64 readerID = reader.processId();
    ASSERT_TRUE(reader.waitForFinished(10000));
    EXPECT_EQ(reader.readAllStandardOutput(), QByteArray("hello"));
    EXPECT_EQ(volume.lastOpener.load(), readerID);
}

TEST_F(VolumeTest, ChangesBehindTheKernelShowOnceInvalidated)
{
    // Contents and sizes that change behind the volume are seen at the next open and stat once the
    // kernel was told, without waiting out its second.
    EXPECT_EQ(TestSupport::readFile(root + QStringLiteral("/Docs/readme.txt")), QByteArray("hello"));
    struct stat st {};
    // The read and this stat fill the kernel's caches with the old content and size. Without them
    // the later checks would pass even if the invalidation did nothing.
    ASSERT_EQ(::stat(at(QStringLiteral("/Docs/readme.txt")), &st), 0);
    // Writing to the node directly goes round the mount, so the kernel cannot know of the change.
    // The new text has 11 bytes instead of 5, which makes a stale size visible as well.
    volume.node(QStringLiteral("/Docs/readme.txt"))->data = "HELLO again";
    KernelCacheInvalidation::invalidatePaths({QStringLiteral("/Docs/readme.txt")});
    // The invalidation is sent separately from the call that asks for it. A stat made before it
    // went out could still be answered from the old cache.
    ASSERT_TRUE(KernelCacheInvalidation::waitUntilSent(5000));
    ASSERT_EQ(::stat(at(QStringLiteral("/Docs/readme.txt")), &st), 0);
    EXPECT_EQ(st.st_size, 11);
    EXPECT_EQ(TestSupport::readFile(root + QStringLiteral("/Docs/readme.txt")), QByteArray("HELLO again"));

    // A name missing a moment ago is found as soon as it exists, and a removed one is gone at once.
    EXPECT_EQ(::stat(at(QStringLiteral("/Docs/later.txt")), &st), -1);
    // No invalidation follows the adding, so the stat below succeeds only if the failed lookup
    // just before was not remembered. The removal further down needs one, because by then the
    // kernel knows the name.
    volume.addFile(QStringLiteral("/Docs/later.txt"), "x");
    EXPECT_EQ(::stat(at(QStringLiteral("/Docs/later.txt")), &st), 0);
    FileSystemError ignored;
    volume.removeItemAtPath(QStringLiteral("/Docs/later.txt"), &ignored);
    KernelCacheInvalidation::invalidatePaths({QStringLiteral("/Docs/later.txt")});
    ASSERT_TRUE(KernelCacheInvalidation::waitUntilSent(5000));
    EXPECT_EQ(::stat(at(QStringLiteral("/Docs/later.txt")), &st), -1);

    // Truncation on open is cut through the open's own handle (no size change by path, which would
    // look like truncate(1)), after the open.
    volume.clearCalls();
    const int fd = ::open(at(QStringLiteral("/Docs/readme.txt")), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const QStringList calls = volume.calls();
    const QString opened = calls.filter(QStringLiteral("open /Docs/readme.txt")).value(0);
    // value(0) answers an empty string when no line matches, so a missing call fails the
    // comparisons below instead of reading outside the list.
    const QString truncated = calls.filter(QStringLiteral("setAttributes /Docs/readme.txt")).value(0);
    EXPECT_EQ(opened, QStringLiteral("open /Docs/readme.txt mode=1")) << calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(calls.filter(QStringLiteral("setAttributes /Docs/readme.txt")).size(), 1);
    EXPECT_TRUE(truncated.endsWith(QStringLiteral(" NSFileSize=0"))) << truncated.toStdString();
    // The blank after the zero belongs to the check: it stands for handle 0 alone. The call must
    // carry the handle of the open, which is not zero.
    EXPECT_FALSE(truncated.contains(QStringLiteral("handle=0 "))) << truncated.toStdString();
    // Both strings were taken from this same list, so their positions give the order of the calls.
    EXPECT_LT(calls.indexOf(opened), calls.indexOf(truncated));
    EXPECT_TRUE(volume.node(QStringLiteral("/Docs/readme.txt"))->data.isEmpty());
}

TEST_F(VolumeTest, WritesUpToOneMebibyteInOneCallAndReadsAsTheKernelSendsThem)
{
    const QByteArray big = pattern(1024 * 1024);
    const int fd = ::open(at(QStringLiteral("/Docs/written.bin")), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The create and open calls are cleared from the log first, which leaves the write on its own
    // for the search.
    volume.clearCalls();
    ASSERT_EQ(::pwrite(fd, big.constData(), size_t(big.size()), 0), big.size());
    ::close(fd);
    // 1024 * 1024 is 1048576, so one logged line with this size at offset 0 means that the kernel
    // did not split the write.
    bool oneCall = false;
    for (const QString& line : volume.calls())
        oneCall = oneCall || (line.startsWith(QStringLiteral("write /Docs/written.bin")) && line.endsWith(QStringLiteral(" size=1048576 offset=0")));
    EXPECT_TRUE(oneCall) << volume.calls().join(QLatin1Char('\n')).toStdString();

    // Reading in small pieces: the read-ahead asks for bigger spans (no direct I/O), and the bytes match.
    volume.clearCalls();
    const QByteArray expected = volume.node(QStringLiteral("/Docs/big.bin"))->data;
    const int in = ::open(at(QStringLiteral("/Docs/big.bin")), O_RDONLY);
    ASSERT_GE(in, 0);
    QByteArray got;
    char buffer[16 * 1024];
    ssize_t n = 0;
    // The loop ends at 0, the end of the file, and also at -1. A failed read thus leaves the
    // collected bytes short, and the comparison reports it.
    while ((n = ::read(in, buffer, sizeof buffer)) > 0)
        got.append(buffer, n);
    ::close(in);
    EXPECT_EQ(got, expected);
    quint64 largest = 0;
    for (const QString& line : volume.calls()) {
        if (line.startsWith(QStringLiteral("read /Docs/big.bin")))
            largest = qMax(largest, line.section(QStringLiteral("size="), 1).section(QLatin1Char(' '), 0, 0).toULongLong());
    }
    // The program reads 16 KiB at a time, so with direct I/O no request would be larger than that.
    // At least 128 KiB, eight times as much, shows that the page cache reads ahead; 1 MiB is the
    // upper limit.
    EXPECT_GE(largest, 128u * 1024);
    EXPECT_LE(largest, 1024u * 1024);
}

TEST_F(VolumeTest, ALongListingComesInPartsFromOneDelegateListingWithEachEntrysAttributes)
{
    // Long names: the kernel asks for the listing in many parts, each continuing where the last ended.
    volume.addFolder(QStringLiteral("/Many"));
    QStringList expected{QStringLiteral("."), QStringLiteral("..")};
    for (int i = 0; i < 600; ++i) {
        // Each name has three digits, a dash and 120 letters, 124 bytes together, so 600 names
        // make 74400 bytes before any other data of the entries. The leading zeros make the sorted
        // order the same as the numeric one.
        const QString name = QStringLiteral("%1-").arg(i, 3, 10, QLatin1Char('0')) + QString(120, QLatin1Char('n'));
        // File i is i bytes long, so its size identifies it when the attributes are checked later.
        volume.addFile(QStringLiteral("/Many/") + name, QByteArray(i, 'x'));
        expected << name;
    }
    // "." and ".." sort before the digits, so file i stands at position i + 2, which the stat loop
    // below relies on.
    expected.sort();
    volume.clearCalls();
    EXPECT_EQ(namesIn(root + QStringLiteral("/Many")), expected); // every name, each once
    // The delegate is asked once although the kernel comes back for further parts, so the layer
    // has to keep the listing between them. Listing anew each time could skip or repeat names if
    // the folder changed meanwhile.
    EXPECT_EQ(volume.calls().filter(QStringLiteral("list /Many")).size(), 1);

    // The stat of each listed name is answered from the listing: no lookup of it reaches the delegate.
    volume.clearCalls();
    // Steps of 37 pick 17 files, from 0 to 592, spread over the different parts of the listing.
    // The size of each one has to be its own number, which shows that no entry was given another's
    // attributes.
    for (int i = 0; i < 600; i += 37) {
        struct stat st = {};
        ASSERT_EQ(::stat(at(QStringLiteral("/Many/") + expected.at(i + 2)), &st), 0);
        EXPECT_EQ(st.st_size, i);
        EXPECT_TRUE(S_ISREG(st.st_mode));
    }
    EXPECT_FALSE(volume.called(QStringLiteral("attributes /Many/"))) << volume.calls().join(QLatin1Char('\n')).toStdString();
}

TEST_F(VolumeTest, AnUnlinkedOpenFileIsRemovedAtOnceNeverHidden)
{
    const int fd = ::open(at(QStringLiteral("/Docs/readme.txt")), O_RDONLY);
    ASSERT_GE(fd, 0);
    volume.clearCalls();
    ASSERT_EQ(::unlink(at(QStringLiteral("/Docs/readme.txt"))), 0);
    EXPECT_TRUE(volume.called(QStringLiteral("remove /Docs/readme.txt")));
    // By default libfuse renames a file that is deleted while open to a hidden name and removes it
    // at the last close. The delegate would see that as a move.
    EXPECT_FALSE(volume.called(QStringLiteral("move")));
    EXPECT_EQ(namesIn(root + QStringLiteral("/Docs")), (QStringList{QStringLiteral("."), QStringLiteral(".."), QStringLiteral("big.bin")}));
    // The open file still reads through its open's value; its path is no longer known.
    char buffer[8] = {};
    EXPECT_EQ(::pread(fd, buffer, sizeof buffer, 0), 5);
    EXPECT_EQ(QByteArray(buffer, 5), QByteArray("hello"));
    // The two blanks are what an empty path leaves between the call's name and "handle=". The
    // delegate has to find the file by the handle alone, in the release below as well.
    EXPECT_TRUE(volume.called(QStringLiteral("read  handle=")));
    ::close(fd);
    EXPECT_TRUE(waitUntil([&] { return volume.called(QStringLiteral("release  handle=")); }));
}

TEST_F(VolumeTest, OnlyUserExtendedAttributesReachTheDelegate)
{
    const QByteArray file = at(QStringLiteral("/Docs/readme.txt"));
    // The attribute is put straight into the delegate's data, where no program could have set it
    // through the mount. It must show up neither in the listing nor in a direct query further
    // down.
    volume.node(QStringLiteral("/Docs/readme.txt"))->extended.insert(QStringLiteral("trusted.planted"), "x");
    volume.clearCalls();

    // The flag decides between two failures: XATTR_CREATE refuses a name that exists with EEXIST,
    // and XATTR_REPLACE refuses one that is missing with ENODATA. The delegate gets the flag as
    // its options, so it can make that choice.
    ASSERT_EQ(::setxattr(file, "user.colour", "red", 3, XATTR_CREATE), 0);
    EXPECT_TRUE(volume.called(QStringLiteral("setExtended /Docs/readme.txt user.colour position=0 options=%1").arg(XATTR_CREATE)));
    EXPECT_EQ(::setxattr(file, "user.colour", "blue", 4, XATTR_CREATE), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(::setxattr(file, "user.shape", "round", 5, XATTR_REPLACE), -1);
    EXPECT_EQ(errno, ENODATA);
    EXPECT_TRUE(volume.called(QStringLiteral("setExtended /Docs/readme.txt user.shape position=0 options=%1").arg(XATTR_REPLACE)));
    // A size of 0 asks only for the length, 3 for "red". With a buffer of 2 the value must not be
    // cut, so the call fails with ERANGE.
    EXPECT_EQ(::getxattr(file, "user.colour", nullptr, 0), 3);
    char value[16] = {};
    EXPECT_EQ(::getxattr(file, "user.colour", value, 2), -1);
    EXPECT_EQ(errno, ERANGE);
    ASSERT_EQ(::getxattr(file, "user.colour", value, sizeof value), 3);
    EXPECT_EQ(QByteArray(value, 3), QByteArray("red"));

    char names[256] = {};
    const ssize_t listed = ::listxattr(file, names, sizeof names);
    // The list is a run of names that each end in a zero byte: 11 letters and the zero make 12.
    // The length has to be given, because a plain string literal would stop before the zero. qMax
    // turns a failed call's -1 into an empty list.
    EXPECT_EQ(QByteArray(names, int(qMax<ssize_t>(0, listed))), QByteArray("user.colour\0", 12));

    ASSERT_EQ(::removexattr(file, "user.colour"), 0);
    EXPECT_EQ(::getxattr(file, "user.colour", value, sizeof value), -1);
    EXPECT_EQ(errno, ENODATA);

    // Other namespaces are answered by the layer as not supported (ACLs and security labels included); the
    // delegate never hears of them, and the "user." ones still reach it afterwards.
    volume.clearCalls();
    for (const char* name : {"security.selinux", "security.capability", "trusted.planted", "system.other",
                             "system.posix_acl_access"}) {
        EXPECT_EQ(::getxattr(file, name, value, sizeof value), -1) << name;
        EXPECT_EQ(errno, EOPNOTSUPP) << name;
        EXPECT_EQ(::lgetxattr(file, name, nullptr, 0), -1) << name;
        EXPECT_EQ(errno, EOPNOTSUPP) << name;
        if (std::strcmp(name, "security.capability") == 0 || std::strcmp(name, "system.posix_acl_access") == 0)
            continue; // the kernel checks a capability's or an ACL's format itself before anything is set
        EXPECT_EQ(::setxattr(file, name, "v", 1, 0), -1) << name;
        EXPECT_EQ(errno, EOPNOTSUPP) << name;
        EXPECT_EQ(::removexattr(file, name), -1) << name;
        EXPECT_EQ(errno, EOPNOTSUPP) << name;
    }
    // Writing makes the kernel ask for security.capability, too.
    const int fd = ::open(file, O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    // This look at the log has to come before the next getxattr, which adds a "getExtended" line
    // of its own. The word "Extended" matches the get and set calls alike.
    for (const QString& line : volume.calls())
        EXPECT_FALSE(line.contains(QStringLiteral("Extended"))) << line.toStdString();
    EXPECT_EQ(::getxattr(file, "user.colour", value, sizeof value), -1);
    EXPECT_EQ(errno, ENODATA);
    EXPECT_TRUE(volume.called(QStringLiteral("getExtended /Docs/readme.txt user.colour position=0")));
}

TEST_F(VolumeTest, CallsRunOnThreadsOfTheVolumeAndOneThatWaitsHoldsUpNoOther)
{
    // The short delay in each read makes the requests of the six threads overlap, so that they run
    // side by side inside the delegate.
    volume.readDelayMs = 1;
    std::vector<std::thread> readers;
    std::atomic<int> wrongReads{0};
    const QByteArray expected = volume.node(QStringLiteral("/Docs/big.bin"))->data;
    for (int t = 0; t < 6; ++t) {
        // The counter t is captured by value, because the loop goes on changing it while the
        // threads start. Everything else is shared by reference and stays alive until the joins
        // below.
        readers.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                struct stat st {};
                ::stat(at(t % 2 ? QStringLiteral("/Docs/big.bin") : QStringLiteral("/Docs/readme.txt")), &st);
                // Six threads with three rounds each make 18 complete reads, mixed with stat calls
                // and listings. Mixing up the replies of parallel requests would show here as
                // wrong bytes.
                if (TestSupport::readFile(root + QStringLiteral("/Docs/big.bin")) != expected)
                    ++wrongReads;
                namesIn(root + QStringLiteral("/Docs"));
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrongReads, 0);
    // The volume runs in this same process, so thread ids can be compared. The delegate must not
    // be called on the thread that runs the test.
    EXPECT_FALSE(volume.callingThreads().contains(std::this_thread::get_id()));

    // A read that hangs inside the delegate: stat, listings and the reads of other files still answer.
    volume.readDelayMs = 0;
    volume.closeReadGate();
    std::atomic<bool> stalledReadDone{false};
    QByteArray stalled;
    std::thread stalledReader([&] {
        stalled = TestSupport::readFile(root + QStringLiteral("/Docs/big.bin"));
        stalledReadDone = true;
    });
    // Gives the reader time to reach the closed gate, so the calls below really run while a read
    // is stuck.
    QThread::msleep(200);
    QElapsedTimer clock;
    clock.start();
    struct stat st {};
    // These checks use EXPECT on purpose: an ASSERT would leave the test with the gate closed and
    // the reader not joined, and destroying a joinable std::thread ends the program.
    EXPECT_EQ(::stat(at(QStringLiteral("/Docs/readme.txt")), &st), 0);
    EXPECT_TRUE(namesIn(root + QStringLiteral("/Docs")).contains(QStringLiteral("readme.txt")));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(stalledReadDone);
    // The gate has to open before the join, or the join would wait for a read that cannot finish.
    // Only after the join may the collected bytes be looked at from here.
    volume.openReadGate();
    stalledReader.join();
    EXPECT_EQ(stalled, expected);
}

TEST_F(VolumeTest, OrdinaryUnmountWaitsForOpenFilesAndReportsOnce)
{
    const int fd = ::open(at(QStringLiteral("/Docs/readme.txt")), O_RDONLY);
    ASSERT_GE(fd, 0);
    FileSystemError error;
    // A refused unmount must change nothing: the volume stays mounted, and the open file can still
    // be read afterwards.
    EXPECT_FALSE(fs.unmount(&error));
    EXPECT_EQ(error.domain, FileSystemPOSIXErrorDomain);
    EXPECT_EQ(error.code, EBUSY);
    EXPECT_TRUE(fs.isMounted());
    char buffer[8];
    EXPECT_EQ(::pread(fd, buffer, sizeof buffer, 0), 5);
    ::close(fd);

    ASSERT_TRUE(fs.unmount());
    ASSERT_TRUE(waitUntil([&] { return events.unmounted == 1; }, kMountWaitMs));
    EXPECT_TRUE(mountTableLine(root).isEmpty());
    EXPECT_EQ(volume.willUnmountCount, 1);
    EXPECT_FALSE(fs.isMounted());
    FileSystemError notMounted;
    // Unmounting what is not mounted is an error with its own code, EINVAL, and so can be told
    // from EBUSY, where trying again later makes sense.
    EXPECT_FALSE(fs.unmount(&notMounted));
    EXPECT_EQ(notMounted.code, EINVAL);

    // The same object mounts again.
    ASSERT_TRUE(fs.mountAtPath(Paths::mountPath()));
    // The counters run on over both mounts, so the second round waits for 2 and not for 1.
    ASSERT_TRUE(waitUntil([&] { return events.mounted == 2; }, kMountWaitMs));
    EXPECT_EQ(TestSupport::readFile(root + QStringLiteral("/Docs/readme.txt")), QByteArray("hello"));
    ASSERT_TRUE(fs.unmount());
    ASSERT_TRUE(waitUntil([&] { return events.unmounted == 2; }, kMountWaitMs));
    // The condition is never true, so this simply lets 200 ms pass. A second report of the same
    // unmount would arrive in that time and break the count below.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(events.unmounted, 2);
    EXPECT_EQ(events.failed, 0);
}

TEST_F(VolumeTest, ForcedDetachEndsTheVolumeWhileFilesAreHeldOpen)
{
    const int fd = ::open(at(QStringLiteral("/Docs/readme.txt")), O_RDONLY);
    ASSERT_GE(fd, 0);
    QElapsedTimer clock;
    clock.start();
    // The answer true means that the volume has wound down completely within the limit, although a
    // descriptor is still open. An ordinary unmount is refused with EBUSY in the same state.
    EXPECT_TRUE(fs.forceUnmount(3000));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(fs.isMounted());
    EXPECT_TRUE(mountTableLine(root).isEmpty());

    // The connection is closed: the held file answers an error instead of hanging, and closes.
    char buffer[8];
    EXPECT_EQ(::pread(fd, buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(errno, ENOTCONN);
    // Closing a descriptor of a dead connection is timed on its own, because it must not wait for
    // an answer that nobody will give.
    clock.restart();
    ::close(fd);
    EXPECT_LT(clock.elapsed(), 1000);

    ASSERT_TRUE(waitUntil([&] { return events.unmounted == 1; }, kMountWaitMs));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(events.unmounted, 1);
    EXPECT_TRUE(fs.forceUnmount()); // nothing left to detach
}

// A file still open when the volume ends is released as a last close would release it, at the path it
// has now: renames of it or of a folder above it are followed, and a file removed (or replaced by a
// rename) meanwhile is released without a path.
TEST_F(VolumeTest, AForcedDetachReleasesEveryOpenFileAtItsCurrentPath)
{
    volume.addFile(QStringLiteral("/Empty/old.txt"), "old");
    volume.addFile(QStringLiteral("/Empty/new.txt"), "new");
    const int moved = ::open(at(QStringLiteral("/Docs/readme.txt")), O_RDONLY);
    const int removed = ::open(at(QStringLiteral("/Docs/big.bin")), O_RDONLY);
    const int replaced = ::open(at(QStringLiteral("/Empty/old.txt")), O_RDONLY);
    ASSERT_TRUE(moved >= 0 && removed >= 0 && replaced >= 0);
    // The rename of the folder changes the path of two open files at once. The removal after it
    // uses the new path, so the layer has to have followed the move to know which open file lost
    // its name.
    ASSERT_EQ(::rename(at(QStringLiteral("/Docs")), at(QStringLiteral("/Papers"))), 0);
    ASSERT_EQ(::unlink(at(QStringLiteral("/Papers/big.bin"))), 0);
    // The rename puts new.txt in the place of old.txt. The open descriptor still belongs to the
    // replaced file, so its release must not carry the path that now names another one.
    ASSERT_EQ(::rename(at(QStringLiteral("/Empty/new.txt")), at(QStringLiteral("/Empty/old.txt"))), 0);

    EXPECT_TRUE(fs.forceUnmount(3000));

    QStringList releases;
    // The log is read without waiting, so the releases have to be done when forceUnmount returns.
    // The descriptors are closed only afterwards, which rules out that these releases come from a
    // close.
    for (const QString& call : volume.calls()) {
        if (call.startsWith(QStringLiteral("release ")))
            releases << call.section(QStringLiteral(" handle="), 0, 0);
    }
    // The handles were cut off, so "release  handle=5" becomes "release " with an empty path.
    // Sorting removes the dependence on the order in which the files are released and puts the two
    // without a path first.
    releases.sort();
    EXPECT_EQ(releases, QStringList({"release ", "release ", "release /Papers/readme.txt"}));
    for (const int fd : {moved, removed, replaced})
        ::close(fd);
    ASSERT_TRUE(waitUntil([&] { return events.unmounted == 1; }, kMountWaitMs));
}

TEST(UserFileSystemStuck, ForcedDetachKeepsItsTimeLimitWhileTheDelegateHangs)
{
    // The delegate outlives the thread that is left inside it, so it is never freed here.
    auto* volume = new MemoryVolume;
    volume->addFile(QStringLiteral("/slow.txt"), "slow");
    UserFileSystem fs(volume);
    VolumeEvents events(fs);
    ASSERT_TRUE(fs.mountAtPath(Paths::mountPath()));
    ASSERT_TRUE(waitUntil([&] { return events.mounted == 1; }, kMountWaitMs));
    const QByteArray file = QFile::encodeName(fs.mountPath() + QStringLiteral("/slow.txt"));

    volume->closeReadGate();
    // Starts at 1, a value that the checks below do not accept, so the result has to come from the
    // read itself.
    std::atomic<int> readResult{1};
    std::atomic<int> readErrno{0};
    std::thread reader([&] {
        const int fd = ::open(file.constData(), O_RDONLY);
        char buffer[8];
        readResult = int(::pread(fd, buffer, sizeof buffer, 0));
        // errno belongs to the thread and the close that follows may overwrite it, so it is copied
        // here at once.
        readErrno = errno;
        ::close(fd);
    });
    // From here on the read is known to be inside the delegate. A detach before that would test
    // only an idle volume.
    ASSERT_TRUE(waitUntil([&] { return volume->readsWaitingAtGate == 1; }, kMountWaitMs));

    QElapsedTimer clock;
    clock.start();
    // The answer false speaks only of the thread that is still busy. The mount itself is gone all
    // the same, as the look at the mount table shows.
    EXPECT_FALSE(fs.forceUnmount(300)); // the thread could not stop in time
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(mountTableLine(fs.mountPath()).isEmpty());
    // The program blocked in the volume is let go without the delegate ever answering.
    reader.join();
    // The reader was joined while the gate was still closed, so the kernel ended its read and not
    // the delegate.
    EXPECT_EQ(readResult, -1);
    EXPECT_EQ(readErrno, ENOTCONN);
    ASSERT_TRUE(waitUntil([&] { return events.unmounted == 1; }, kMountWaitMs));

    // When the delegate returns, the left thread winds down on its own and reports nothing more.
    volume->openReadGate();
    // The count reaches 1 only after the gate is open, because the left thread has to come back
    // from the delegate first. The unmounted event was already reported before that, and must not
    // come again.
    EXPECT_TRUE(waitUntil([&] { return volume->willUnmountCount == 1; }, kMountWaitMs));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(events.unmounted, 1);

    // The path is free for the next mount.
    MemoryVolume next;
    // The first file system object still exists at this point, so the new mount shows that it no
    // longer holds on to the path.
    UserFileSystem again(&next);
    VolumeEvents againEvents(again);
    ASSERT_TRUE(again.mountAtPath(Paths::mountPath()));
    ASSERT_TRUE(waitUntil([&] { return againEvents.mounted == 1; }, kMountWaitMs));
    // On a busy machine the fresh volume can answer EBUSY for a moment; the unmount is asked again then.
    EXPECT_TRUE(waitUntil([&] { return again.unmount(); }));
    EXPECT_TRUE(waitUntil([&] { return againEvents.unmounted == 1; }, kMountWaitMs));
}

TEST(UserFileSystemMount, RefusesUnsafeOptionsASecondMountAndReportsFailures)
{
    MemoryVolume volume;
    UserFileSystem fs(&volume);
    VolumeEvents events(fs);
    // The options are refused before any mount starts. A forbidden one is also found behind a
    // comma inside a longer option, and behind an escaped comma, where the C++ literal "\\,"
    // stands for one backslash and a comma. An empty option is refused as well.
    for (const QString& option : {QStringLiteral("allow_other"), QStringLiteral("allow_root"),
                                  QStringLiteral("fsname=x,allow_other"), QStringLiteral("fsname=a\\,allow_other"),
                                  QString()}) {
        FileSystemError error;
        EXPECT_FALSE(fs.mountAtPath(Paths::mountPath(), {option}, &error)) << option.toStdString();
        EXPECT_EQ(error.code, EINVAL);
    }
    FileSystemError noPath;
    EXPECT_FALSE(fs.mountAtPath(QString(), UserFileSystem::defaultMountOptions(), &noPath));
    EXPECT_EQ(noPath.code, EINVAL);

    // A mount libfuse refuses ends in mountFailed with its reason, and nothing stays mounted.
    ASSERT_TRUE(fs.mountAtPath(Paths::mountPath(), {QStringLiteral("no_such_option")}));
    // mountAtPath has answered true here, since it only reports that the attempt was started. What
    // libfuse says about the option arrives later through the event.
    ASSERT_TRUE(waitUntil([&] { return events.failed == 1; }, kMountWaitMs));
    EXPECT_TRUE(events.failure.description.contains(QStringLiteral("no_such_option")))
        << events.failure.description.toStdString();
    EXPECT_EQ(events.unmounted, 0);
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("ERROR:mount at")));

    // A file where the folder should be.
    TestSupport::ScratchFolder scratch;
    ASSERT_TRUE(TestSupport::writeFile(scratch.filePath(QStringLiteral("plain")), "x"));
    ASSERT_TRUE(fs.mountAtPath(scratch.filePath(QStringLiteral("plain"))));
    ASSERT_TRUE(waitUntil([&] { return events.failed == 2; }, kMountWaitMs));
    // The reason for the second failure replaces that of the first in the events, so the code
    // belongs to the plain file.
    EXPECT_EQ(events.failure.code, ENOTDIR);

    // The same object is used after two failed attempts, so a failure must leave it ready to mount
    // again.
    ASSERT_TRUE(fs.mountAtPath(Paths::mountPath()));
    FileSystemError busy;
    // This call does not wait for the first mount to be reported. The refusal with EBUSY therefore
    // has to hold while a mount is still under way, not just once it is complete.
    EXPECT_FALSE(fs.mountAtPath(Paths::mountPath(), UserFileSystem::defaultMountOptions(), &busy));
    EXPECT_EQ(busy.code, EBUSY);
    ASSERT_TRUE(waitUntil([&] { return events.mounted == 1; }, kMountWaitMs));
    // The destructor detaches what is still mounted.
}

TEST(UserFileSystemMount, TheDestructorLeavesNoMountBehind)
{
    // Declared outside the block so that the path outlives the file system whose destructor is
    // tested.
    QString mountPoint;
    {
        MemoryVolume volume;
        volume.addFile(QStringLiteral("/a.txt"), "a");
        UserFileSystem fs(&volume);
        VolumeEvents events(fs);
        ASSERT_TRUE(fs.mountAtPath(Paths::mountPath()));
        ASSERT_TRUE(waitUntil([&] { return events.mounted == 1; }, kMountWaitMs));
        mountPoint = fs.mountPath();
        // Proves that the volume was in the mount table, because otherwise the empty result after
        // the block would say nothing.
        ASSERT_FALSE(mountTableLine(mountPoint).isEmpty());
    }
    EXPECT_TRUE(mountTableLine(mountPoint).isEmpty());
    struct stat st {};
    // A mount point whose file system has died answers ENOTCONN, so a successful stat shows that
    // it was detached properly.
    EXPECT_EQ(::stat(QFile::encodeName(mountPoint).constData(), &st), 0); // a plain folder again
}

namespace {

// A delegate that ends its own volume from inside an operation, as a session-ending server reply would.
class SelfEndingVolume : public MemoryVolume {
public:
    // The file system needs its delegate when it is built, so the pointer back to it can be set
    // only afterwards, and has to be set before the mount lets calls in.
    UserFileSystem* fs = nullptr;
    std::atomic<int> unmountCode{0};
    // Starts as true so that the expected false can come only from the call. Both results are
    // atomic because a thread of the volume writes them and the test's thread reads them.
    std::atomic<bool> forceAnswer{true};

    bool removeItemAtPath(const QString& path, FileSystemError* error) override
    {
        FileSystemError refused;
        // The ordinary unmount comes first and is refused; the forced one then starts the end of
        // the volume. The removal is still carried out after both, and its result becomes the
        // answer to the program's unlink.
        fs->unmount(&refused);
        unmountCode = int(refused.code);
        forceAnswer = fs->forceUnmount(100);
        return MemoryVolume::removeItemAtPath(path, error);
    }
};

} // namespace

TEST(UserFileSystemMount, ADelegateCanEndItsVolumeFromInsideAnOperation)
{
    SelfEndingVolume volume;
    volume.addFile(QStringLiteral("/bye.txt"), "x");
    UserFileSystem fs(&volume);
    volume.fs = &fs;
    VolumeEvents events(fs);
    ASSERT_TRUE(fs.mountAtPath(Paths::mountPath()));
    ASSERT_TRUE(waitUntil([&] { return events.mounted == 1; }, kMountWaitMs));

    QElapsedTimer clock;
    clock.start();
    // The unlink succeeds although its volume is being ended meanwhile, so the answer of the
    // running operation still gets through to the program.
    EXPECT_EQ(::unlink(QFile::encodeName(fs.mountPath() + QStringLiteral("/bye.txt")).constData()), 0);
    EXPECT_LT(clock.elapsed(), 1000); // neither call waited for the thread it runs on
    // Waiting for the volume's threads from one of them would wait for itself, hence EDEADLK. The
    // forced call answers false for the same reason, since the thread cannot be finished while it
    // is still inside the operation.
    EXPECT_EQ(volume.unmountCode, EDEADLK);
    EXPECT_FALSE(volume.forceAnswer);
    // The end of the volume is reported only once, from outside the operation's answer, so the
    // test has to wait for it here.
    ASSERT_TRUE(waitUntil([&] { return events.unmounted == 1; }, kMountWaitMs));
    EXPECT_TRUE(mountTableLine(fs.mountPath()).isEmpty());
}
