// What programs that rely on POSIX answers do on the real volume, side by side with a local folder where
// the answer must be the same: open files whose name went, empty new files, deep paths.
#include "tests/Diskmere/VolumeUploadFixture.h"
#include "tests/Diskmere/VolumeRecords.h"

#include <QDir>
#include <QFile>

#include <ctime>
#include <functional>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One step's answer as text: "0" or the errno's name, and what the step read.
QString answer(int result, const QString& seen = {})
{
    // errno is read here, so answer() has to come directly after the system call it reports on;
    // another library call in between may overwrite the value.
    const QString code = result == 0 ? QStringLiteral("0") : QString::fromLocal8Bit(strerrorname_np(errno));
    return seen.isEmpty() ? code : code + QLatin1Char(' ') + seen;
}

// The volume makes new files with its own mode: the mode is compared once a program has set it.
QString statOf(int descriptor, bool withMode = true)
{
    struct stat st = {};
    // Asking the descriptor and not the path keeps this working once the name is gone. On a local
    // disk, a 7-byte file without a name gives "0 size=7 links=0".
    const int result = ::fstat(descriptor, &st);
    if (result != 0)
        return answer(result);
    // The permission bits are printed in octal, so after an fchmod to 0600 the text ends in
    // "mode=600".
    return answer(result, QStringLiteral("size=%1 links=%2").arg(st.st_size).arg(st.st_nlink)
                              + (withMode ? QStringLiteral(" mode=%1").arg(st.st_mode & 0777, 0, 8) : QString()));
}

// pread takes its own offset and leaves the descriptor's position alone, which the write after the
// truncation in unlinkWhileOpen depends on. At most 64 bytes are seen; the steps here write far
// less.
QString readAll(int descriptor)
{
    char buffer[64] = {};
    const ssize_t count = ::pread(descriptor, buffer, sizeof buffer, 0);
    return count < 0 ? answer(-1) : QStringLiteral("read \"%1\"").arg(QString::fromUtf8(buffer, count));
}

QByteArray bytes(const QString& path)
{
    return QFile::encodeName(path);
}

// A program's work on a file it holds open while its name goes, in a folder: each step's answer.
using OpenFileSteps = QStringList (*)(const QString& folder);

// Returns the answers instead of asserting on them, so that the list from the volume can be
// compared as a whole with the one from the local disk.
QStringList unlinkWhileOpen(const QString& folder)
{
    const QString path = folder + QStringLiteral("/scratch.db-journal");
    const int descriptor = ::open(bytes(path).constData(), O_CREAT | O_RDWR, 0644);
    if (descriptor < 0)
        return {answer(-1)};
    QStringList steps;
    steps << answer(::write(descriptor, "journal", 7) == 7 ? 0 : -1);
    // From here on the file has no name, and only the open descriptor keeps it alive: the steps up
    // to close work on a file with zero links.
    steps << answer(::unlink(bytes(path).constData()));
    steps << statOf(descriptor, false);
    // Since C++17 the operands of << run from left to right, so each stat or read shows the state
    // right after the call before it.
    steps << answer(::fchmod(descriptor, 0600)) << statOf(descriptor);
    steps << answer(::ftruncate(descriptor, 4)) << statOf(descriptor) << readAll(descriptor);
    // The position is still 7 from the first write, beyond the new size of 4. The byte lands at
    // offset 7, so a local disk reads back "jour", three zero bytes and "+", 8 bytes in all.
    steps << answer(::write(descriptor, "+", 1) == 1 ? 0 : -1) << readAll(descriptor);
    steps << answer(::close(descriptor));
    struct stat st = {};
    steps << answer(::stat(bytes(path).constData(), &st));
    return steps;
}

// The descriptor stays with the file that lost its name, while the path leads to the new one. On a
// local disk the descriptor still reads "old", 3 bytes with no links, and the path reads "new
// content".
QStringList replaceWhileOpen(const QString& folder)
{
    const QString target = folder + QStringLiteral("/config");
    const QString fresh = folder + QStringLiteral("/config.new");
    if (!TestSupport::writeFile(target, "old") || !TestSupport::writeFile(fresh, "new content"))
        return {QStringLiteral("the files could not be written")};
    const int descriptor = ::open(bytes(target).constData(), O_RDONLY);
    if (descriptor < 0)
        return {answer(-1)};
    QStringList steps;
    steps << answer(::rename(bytes(fresh).constData(), bytes(target).constData()));
    // fchmod asks for ownership of the file, not for write access, so it works on this read-only
    // descriptor. The new mode belongs to the replaced file, not to the one now called config.
    steps << statOf(descriptor, false) << answer(::fchmod(descriptor, 0640)) << statOf(descriptor) << readAll(descriptor);
    steps << answer(::close(descriptor));
    steps << QStringLiteral("now \"%1\"").arg(QString::fromUtf8(TestSupport::readFile(target)));
    return steps;
}

} // namespace

class PosixAnswersTest : public VolumeUploadTest {
protected:
    void SetUp() override
    {
        VolumeUploadTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no steps run on a path
        // where the volume is not mounted.
        ASSERT_TRUE(startShowing(library()));
    }
    // The local side of the comparisons: its file system supplies the expected answers, so they
    // are not written down by hand.
    TestSupport::ScratchFolder local;
};

TEST_F(PosixAnswersTest, AnOpenFileWhoseNameWentAnswersAsOnALocalDisk)
{
    const struct {
        const char* what;
        OpenFileSteps steps;
    } cases[] = {
        {"unlinked while open (a journal, a compiler's temporary file)", unlinkWhileOpen},
        {"renamed over while open (a safe save of a file a program reads)", replaceWhileOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first word of the description names the folder, "unlinked" or "renamed". The checks
        // after the loop spell these names out, so rewording a case means changing them too.
        const QString onVolume = inTeam(QString::fromUtf8(c.what).section(QLatin1Char(' '), 0, 0));
        ASSERT_TRUE(QDir().mkpath(onVolume));
        const QString onDisk = local.filePath(QString::fromUtf8(c.what).section(QLatin1Char(' '), 0, 0));
        ASSERT_TRUE(QDir().mkpath(onDisk));
        const QStringList expected = c.steps(onDisk);
        EXPECT_EQ(c.steps(onVolume), expected);
    }
    // The unlinked file is gone from the server too, and never reappears.
    EXPECT_TRUE(TestSupport::waitUntil([] { return !serverDocument(QStringLiteral("unlinked/scratch.db-journal")); }, 30000));
    // The content must be that of the file renamed into place, not the "old" bytes that the
    // descriptor went on reading.
    EXPECT_TRUE(waitForServerContent(QStringLiteral("renamed/config"), "new content"));
    // Hidden names are listed as well: if an unlinked open file is kept under a hidden name until
    // its close, that name must be gone by now.
    EXPECT_EQ(QDir(inTeam(QStringLiteral("unlinked"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

TEST_F(PosixAnswersTest, EmptyNewFilesReachTheServerAsEmptyDocuments)
{
    ASSERT_TRUE(QDir().mkpath(inTeam(QStringLiteral("package/empty"))));
    for (const QString& relative : {QStringLiteral("package/__init__.py"), QStringLiteral("package/empty/.gitkeep")}) {
        // Nothing is written between open and close, so creating the file has to be enough to
        // bring about an upload.
        const int descriptor = ::open(bytes(inTeam(relative)).constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(descriptor, 0) << relative.toStdString();
        ASSERT_EQ(::close(descriptor), 0);
    }
    TestSupport::writeFile(inTeam(QStringLiteral("package/module.py")), "x = 1\n");
    for (const QString& relative : {QStringLiteral("package/__init__.py"), QStringLiteral("package/empty/.gitkeep")}) {
        SCOPED_TRACE(relative.toStdString());
        EXPECT_TRUE(waitForServerContent(relative, QByteArray()));
        EXPECT_TRUE(waitForDone(relative.section(QLatin1Char('/'), -1)));
        // The size in the document's record is checked apart from its content, and a missing
        // document must not pass for an empty one.
        const std::optional<Document> document = serverDocument(relative);
        ASSERT_TRUE(document.has_value());
        EXPECT_EQ(document->size, 0);
    }
    EXPECT_TRUE(waitForServerContent(QStringLiteral("package/module.py"), "x = 1\n"));
}

TEST_F(PosixAnswersTest, PathsOfAnyDepthAreFoundWithOneStatementThatIsPreparedOnce)
{
    QString relative = QStringLiteral("deep");
    // Levels 1 to 23 below "deep" make 24 nested folders; the file is the 25th name below the
    // library.
    for (int level = 1; level < 24; ++level)
        relative += QStringLiteral("/level%1").arg(level);
    ASSERT_TRUE(QDir().mkpath(inTeam(relative)));
    const QString file = relative + QStringLiteral("/bottom.txt");
    ASSERT_TRUE(TestSupport::writeFile(inTeam(file), "at the bottom\n"));
    // The rounds ask for the same existing and missing paths again. The missing one must keep
    // giving ENOENT, not an error from the lookup itself.
    for (int round = 0; round < 3; ++round) {
        struct stat st = {};
        EXPECT_EQ(::stat(bytes(inTeam(file)).constData(), &st), 0) << strerror(errno);
        EXPECT_EQ(TestSupport::readFile(inTeam(file)), "at the bottom\n");
        EXPECT_EQ(::stat(bytes(inTeam(relative + QStringLiteral("/missing.txt"))).constData(), &st), -1);
        EXPECT_EQ(errno, ENOENT);
    }
    EXPECT_TRUE(waitForServerContent(file, "at the bottom\n"));
    // The log is searched once the lookups have run. "parser stack overflow" is SQLite's message
    // for a statement nested too deeply, which a query growing with the path's depth could run
    // into.
    EXPECT_FALSE(TestSupport::logContains(QStringLiteral("cannot be prepared")));
    EXPECT_FALSE(TestSupport::logContains(QStringLiteral("parser stack overflow")));
}

namespace {

// The nanoseconds are not round, so a time cut to seconds or microseconds no longer matches.
// kFuture also exceeds a signed 32-bit count of seconds, which ends at 2147483647.
constexpr timespec kAccessed{1000000000, 123456789};
constexpr timespec kModified{1100000000, 987654321};
constexpr timespec kFuture{4000000000, 5};

bool operator==(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Nanoseconds count only when the seconds are equal: 5 s and 0 ns is not before 4 s and 999999999
// ns.
bool notBefore(const timespec& t, const timespec& start)
{
    return t.tv_sec > start.tv_sec || (t.tv_sec == start.tv_sec && t.tv_nsec >= start.tv_nsec);
}

// A time as the table compares it: the value a call set, new (since the step began), or old.
QString relation(const timespec& t, const timespec& start)
{
    // The exact values are tried first, since kFuture also lies after the start and would
    // otherwise be called new.
    for (const auto& [set, name] : {std::pair{kAccessed, "set-atime"}, std::pair{kModified, "set-mtime"}, std::pair{kFuture, "future"}}) {
        if (t == set)
            return QString::fromLatin1(name);
    }
    return notBefore(t, start) ? QStringLiteral("new") : QStringLiteral("old");
}

QString timesOf(const QString& path, const timespec& start)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return answer(-1);
    // A file whose two times were just set reads "atime=set-atime mtime=set-mtime ctime=new
    // links=1" on a local disk: the call itself stamps the change time, which a program cannot
    // choose.
    return QStringLiteral("atime=%1 mtime=%2 ctime=%3 links=%4")
        .arg(relation(st.st_atim, start), relation(st.st_mtim, start), relation(st.st_ctim, start))
        .arg(st.st_nlink);
}

int setTimes(const QString& path, timespec accessed, timespec modified)
{
    // utimensat fixes the order: access first, then modification. A tv_nsec of UTIME_OMIT leaves
    // that time as it is.
    const timespec times[2] = {accessed, modified};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

int makeFile(const QString& path)
{
    // The result is that of a system call, 0 or -1 with errno set, so the function can stand in
    // the table of calls and its result go to answer().
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY, 0644);
    return descriptor < 0 ? -1 : ::close(descriptor);
}

} // namespace

TEST_F(PosixAnswersTest, TimesAndLinkCountsAnswerAsOnALocalDisk)
{
    // Each step on a fresh folder "d" (with "d/f", "d/sub" and "e"), whose times were first set back
    // to old ones: the call's answer, then the times and link counts of what it touched.
    const struct {
        const char* what;
        std::function<int(const QString& d)> call;
        // "." is the step's folder itself, whose own times change when an entry is made or removed
        // in it.
        QStringList watched; // below the step's folder
    } cases[] = {
        {"utimensat of a file, to the nanosecond", [](const QString& d) { return setTimes(d + "/f", kAccessed, kModified); }, {"f"}},
        {"utimensat of a folder", [](const QString& d) { return setTimes(d, kAccessed, kModified); }, {"."}},
        {"a modification date in the future", [](const QString& d) { return setTimes(d + "/f", {0, UTIME_OMIT}, kFuture); }, {"f"}},
        {"the access date alone", [](const QString& d) { return setTimes(d + "/f", kAccessed, {0, UTIME_OMIT}); }, {"f"}},
        {"create", [](const QString& d) { return makeFile(d + "/g"); }, {"."}},
        {"mkdir", [](const QString& d) { return ::mkdir(QFile::encodeName(d + "/sub2").constData(), 0755); }, {"."}},
        {"unlink", [](const QString& d) { return ::unlink(QFile::encodeName(d + "/f").constData()); }, {"."}},
        {"rmdir", [](const QString& d) { return ::rmdir(QFile::encodeName(d + "/sub").constData()); }, {"."}},
        {"rename into another folder",
         [](const QString& d) { return ::rename(QFile::encodeName(d + "/f").constData(), QFile::encodeName(d + "/e/f").constData()); },
         {".", "e", "e/f"}},
        {"chmod of a file", [](const QString& d) { return ::chmod(QFile::encodeName(d + "/f").constData(), 0600); }, {"f"}},
    };
    const auto run = [&](const QString& root, const auto& c, int number) {
        // Each case gets its own folder, so none sees times that another has changed.
        const QString d = root + QStringLiteral("/step%1").arg(number);
        if (!QDir().mkpath(d + "/sub") || !QDir().mkpath(d + "/e") || makeFile(d + "/f") != 0)
            return QStringList{QStringLiteral("the step's folder could not be made")};
        // The new file is on the server before the step (a move waits for no upload then).
        if (root.startsWith(mountPoint()) && !TestSupport::waitUntil([] {
                return VolumeRecords::query(QStringLiteral("SELECT count(*) FROM DVFileUpload WHERE status <> 2")).value(0) == QLatin1String("0");
            }, 120000))
            return QStringList{QStringLiteral("the new file was not uploaded")};
        const timespec old{946684800, 0};
        // This has to wait until everything exists, since making f, sub and e stamps d with the
        // current time.
        for (const QString& made : {d + "/f", d + "/sub", d + "/e", d})
            setTimes(made, old, old);
        timespec start{};
        ::clock_gettime(CLOCK_REALTIME, &start);
        // For example, a stamp of 99.998 s for a step begun at 100.001 s would read as old;
        // compared with 99.001 s it is new.
        start.tv_sec -= 1; // file systems stamp with a coarse clock
        // The call's answer is taken before the first timesOf(), whose own system calls could
        // overwrite errno.
        QStringList seen{answer(c.call(d))};
        for (const QString& name : c.watched)
            seen << name + QLatin1Char(' ') + timesOf(d + QLatin1Char('/') + name, start);
        return seen;
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++number;
        // The two runs share the step number but not the root, so it does not matter which of them
        // runs first.
        EXPECT_EQ(run(inTeam(QStringLiteral("times")), c, number), run(local.path(), c, number));
    }
}
