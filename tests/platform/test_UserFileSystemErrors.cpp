// Which error number a program sees when the delegate fails: a POSIX error of the delegate passes as it
// is, anything else becomes the operation's own default. Each operation through the real kernel.
#include "platform/UserFileSystem.h"

#include "platform/Paths.h"
#include "session/DVError.h"
#include "tests/platform/MemoryVolume.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

using TestSupport::waitUntil;

TEST(FileSystemError, OnlyLinuxErrorNumbersOfThePosixDomainPass)
{
    struct Case {
        FileSystemError error;
        int expected;
    };
    const QString server = QStringLiteral("com.valcrest");
    const Case cases[] = {
        {FileSystemError::posix(EROFS), EROFS},
        {FileSystemError::posix(1), 1},
        {FileSystemError::posix(999), 999},
        {FileSystemError::posix(0), EIO},
        {FileSystemError::posix(-13), EIO},
        {FileSystemError::posix(1000), EIO},
        {FileSystemError::posix(9999), EIO},
        {FileSystemError::posix(ENOSYS), EIO}, // would switch the operation off for the whole mount
        {FileSystemError{server, 13, {}}, EIO},
        {FileSystemError{server, 403001, {}}, EIO},
        {FileSystemError{QStringLiteral("DVTransportErrorDomain"), 7, {}}, EIO},
        {FileSystemError{}, EIO},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errnoForError(c.error, EIO), c.expected) << c.error.debugDescription().toStdString();
}

TEST(FileSystemError, PosixDomainIsTheSystemsOwn)
{
    // An error value made by the session layer keeps its domain when it is handed to the volume.
    EXPECT_EQ(FileSystemPOSIXErrorDomain, NSPOSIXErrorDomain);
}

namespace {

QByteArray at(const QString& path) { return QFile::encodeName(Paths::mountPath() + path); }

// One program-side call per operation, answering the errno it failed with (0 when it did not fail).
struct Operation {
    const char* name;   // the delegate operation the failure is injected into
    int defaultErrno;   // what a program sees for a failure without a POSIX error number
    std::function<int()> call;
};

int errnoOf(bool failed) { return failed ? errno : 0; }

int withOpenFile(int flags, const std::function<bool(int)>& use)
{
    const int fd = ::open(at(QStringLiteral("/fail/file")).constData(), flags);
    if (fd < 0)
        return -1000 - errno; // the open itself failed: never the answer a case expects
    const int result = errnoOf(!use(fd));
    ::close(fd);
    return result;
}

std::vector<Operation> operations()
{
    return {
        {"attributes", ENOENT, [] { struct stat st {}; return errnoOf(::stat(at(QStringLiteral("/fail/file")), &st) != 0); }},
        {"list", ENOENT, [] {
             // getdents itself: readdir(3) takes an ENOENT for the end of a removed folder.
             const int fd = ::open(at(QStringLiteral("/fail/dir")), O_RDONLY | O_DIRECTORY);
             if (fd < 0)
                 return -1000 - errno;
             char entries[4096];
             const int result = errnoOf(::syscall(SYS_getdents64, fd, entries, sizeof entries) < 0);
             ::close(fd);
             return result;
         }},
        {"open", ENOENT, [] {
             const int fd = ::open(at(QStringLiteral("/fail/file")), O_RDONLY);
             const int result = errnoOf(fd < 0);
             if (fd >= 0)
                 ::close(fd);
             return result;
         }},
        {"create", EACCES, [] {
             const int fd = ::open(at(QStringLiteral("/fail/new")), O_CREAT | O_WRONLY, 0644);
             const int result = errnoOf(fd < 0);
             if (fd >= 0)
                 ::close(fd);
             return result;
         }},
        {"mkdir", EACCES, [] { return errnoOf(::mkdir(at(QStringLiteral("/fail/newdir")), 0755) != 0); }},
        {"remove", EACCES, [] { return errnoOf(::unlink(at(QStringLiteral("/fail/file"))) != 0); }},
        {"rmdir", EACCES, [] { return errnoOf(::rmdir(at(QStringLiteral("/fail/dir"))) != 0); }},
        {"move", EACCES, [] { return errnoOf(::rename(at(QStringLiteral("/fail/file")), at(QStringLiteral("/fail/moved"))) != 0); }},
        {"link", EPERM, [] { return errnoOf(::link(at(QStringLiteral("/fail/file")), at(QStringLiteral("/fail/linked"))) != 0); }},
        {"read", EIO, [] { return withOpenFile(O_RDONLY, [](int fd) { char b[4]; return ::read(fd, b, sizeof b) >= 0; }); }},
        {"write", EIO, [] { return withOpenFile(O_WRONLY, [](int fd) { return ::write(fd, "abc", 3) == 3; }); }},
        {"preallocate", EOPNOTSUPP, [] { return withOpenFile(O_WRONLY, [](int fd) { return ::fallocate(fd, 0, 0, 4096) == 0; }); }},
        {"setAttributes", EPERM, [] { return errnoOf(::chmod(at(QStringLiteral("/fail/file")), 0600) != 0); }},
        {"setAttributes", EPERM, [] { return errnoOf(::truncate(at(QStringLiteral("/fail/file")), 1) != 0); }},
        {"setAttributes", EPERM, [] { return errnoOf(::utimensat(AT_FDCWD, at(QStringLiteral("/fail/file")), nullptr, 0) != 0); }},
        {"filesystem", ENOENT, [] { struct statvfs st {}; return errnoOf(::statvfs(at(QStringLiteral("/fail/file")), &st) != 0); }},
        {"getExtended", ENODATA, [] { char b[8]; return errnoOf(::getxattr(at(QStringLiteral("/fail/file")), "user.a", b, sizeof b) < 0); }},
        {"listExtended", EOPNOTSUPP, [] { char b[64]; return errnoOf(::listxattr(at(QStringLiteral("/fail/file")), b, sizeof b) < 0); }},
        {"setExtended", EPERM, [] { return errnoOf(::setxattr(at(QStringLiteral("/fail/file")), "user.a", "v", 1, 0) != 0); }},
        {"removeExtended", ENODATA, [] { return errnoOf(::removexattr(at(QStringLiteral("/fail/file")), "user.a") != 0); }},
    };
}

} // namespace

TEST(UserFileSystemErrors, EachOperationPassesPosixErrorsAndOtherwiseAnswersItsDefault)
{
    MemoryVolume volume;
    volume.addFolder(QStringLiteral("/fail"));
    volume.addFolder(QStringLiteral("/fail/dir"));
    volume.addFile(QStringLiteral("/fail/file"), "content");
    volume.node(QStringLiteral("/fail/file"))->extended.insert(QStringLiteral("user.a"), "x");
    UserFileSystem fs(&volume);
    VolumeEvents events(fs);
    ASSERT_TRUE(fs.mountAtPath(Paths::mountPath()));
    ASSERT_TRUE(waitUntil([&] { return events.mounted == 1; }, 15000));

    // Without a failure every call works, so each failure below is the injected one.
    for (const Operation& operation : operations()) {
        const std::string name = operation.name;
        if (name == "remove" || name == "rmdir" || name == "move" || name == "link" || name == "removeExtended"
            || name == "create" || name == "mkdir")
            continue; // these change the fixture (or, for link, always fail)
        EXPECT_EQ(operation.call(), 0) << operation.name;
    }

    struct Kind {
        const char* label;
        std::optional<FileSystemError> error;
        bool passes; // the program sees the error's own code
    };
    const Kind kinds[] = {
        {"POSIX EROFS", FileSystemError::posix(EROFS), true},
        {"POSIX ENOTEMPTY", FileSystemError::posix(ENOTEMPTY), true},
        {"POSIX 9999 (generic)", FileSystemError::posix(9999), false},
        {"POSIX 0", FileSystemError::posix(0), false},
        {"POSIX ENOSYS", FileSystemError::posix(ENOSYS), false},
        {"server 403001", FileSystemError{QStringLiteral("com.valcrest"), 403001, {}}, false},
        {"server code 2", FileSystemError{QStringLiteral("com.valcrest"), 2, {}}, false},
        {"no error value", std::nullopt, false},
    };
    for (const Operation& operation : operations()) {
        for (const Kind& kind : kinds) {
            volume.failWith(QString::fromLatin1(operation.name), kind.error);
            const int expected = kind.passes ? int(kind.error->code) : operation.defaultErrno;
            EXPECT_EQ(operation.call(), expected) << operation.name << " / " << kind.label;
        }
    }
    volume.clearFailures();

    // An ENOSYS never switched an operation off: all of them still reach the delegate.
    volume.clearCalls();
    char b[8];
    EXPECT_EQ(::getxattr(at(QStringLiteral("/fail/file")), "user.a", b, sizeof b), 1);
    EXPECT_EQ(withOpenFile(O_WRONLY, [](int fd) { return ::fallocate(fd, 0, 0, 16) == 0; }), 0);
    EXPECT_TRUE(volume.called(QStringLiteral("getExtended /fail/file user.a")));
    EXPECT_TRUE(volume.called(QStringLiteral("preallocate /fail/file")));
}
