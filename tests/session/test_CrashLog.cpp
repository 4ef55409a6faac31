// The crash logs: a real fatal signal and a real uncaught exception in a child process (GoogleTest's death
// tests run this program again for the one statement), which must write its log and still die the way it
// would have died without the reporters.
#include "platform/Paths.h"
#include "session/CrashLogFolder.h"
#include "session/SignalHandler.h"
#include "session/UncaughtExceptionHandler.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// Parent and child share no memory, so a crash is judged afterwards from what the child left on
// disk: the files below the cache home and the general log.
class CrashLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // In this style the child is a fresh run of the program rather than a bare fork, so it
        // passes through SetUp and the earlier lines of its test before it reaches its own
        // statement.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // A death test's child runs the test again from its start: only the parent, which noted its own
        // process id for its children, starts from empty folders.
        const QByteArray parent = qgetenv("CRASHLOG_TEST_PARENT");
        // A child inherits its parent's number, sees that it differs from its own and returns with
        // the folders untouched. Otherwise the child for the second signal would delete the log of
        // the first, and the growing file counts below would never be reached.
        if (!parent.isEmpty() && parent.toLongLong() != getpid())
            return;
        qputenv("CRASHLOG_TEST_PARENT", QByteArray::number(qint64(getpid())));
        for (const QString& name : {QStringLiteral("SigCrash"), QStringLiteral("OCCrash")})
            QDir(folder(name)).removeRecursively();
    }

    static QString folder(const QString& name) { return Paths::cacheHome() + "/" + name; }

    // The pattern leaves out the "old0.log" style files that fill() makes, so only logs written by
    // the reporters are counted.
    static QStringList logFiles(const QString& name)
    {
        return QDir(folder(name)).entryList({"error*.log"}, QDir::Files, QDir::Name);
    }

    // A failed ASSERT leaves only this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. The names depend only on the index, so a child that repeats the
    // call writes over the same files and the count stays as it was.
    static void fill(const QString& name, int count)
    {
        ASSERT_TRUE(QDir().mkpath(folder(name)));
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(TestSupport::writeFile(folder(name) + QString("/old%1.log").arg(i), {}));
    }
};

// No core file for the crashes made on purpose.
void withoutCoreDump()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// A genuine invalid memory access: a write to a page that allows none.
void touchForbiddenPage()
{
    // The page is mapped, so the address is valid and the refused access gives SIGSEGV. The
    // volatile write keeps the compiler from dropping a store that nobody reads.
    void* page = mmap(nullptr, size_t(sysconf(_SC_PAGESIZE)), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
}

const QRegularExpression kLogName("^error\\d+\\.\\d{6}\\.log$");

} // namespace

TEST_F(CrashLogTest, LogFileNamesCarryTheTimeWithSixDecimals)
{
    char name[64];
    // The nanoseconds are cut to microseconds, not rounded: 123456789 gives 123456, where rounding
    // would give 123457.
    EXPECT_GT(CrashLogFolder::formatLogFileName({1700000000, 123456789}, name, sizeof name), 0u);
    EXPECT_STREQ(name, "error1700000000.123456.log");
    // 7000 ns are 7 microseconds, padded to six digits. Without the zeros the name would read as
    // 5.7 seconds and sort in the wrong place.
    CrashLogFolder::formatLogFileName({5, 7000}, name, sizeof name);
    EXPECT_STREQ(name, "error5.000007.log");
    CrashLogFolder::formatLogFileName({0, 0}, name, sizeof name);
    EXPECT_STREQ(name, "error0.000000.log");
    // The full name needs 26 characters and the closing zero. A buffer that is too short must give
    // length 0 and an empty string, never a shortened name that looks valid.
    char small[10];
    EXPECT_EQ(CrashLogFolder::formatLogFileName({1700000000, 0}, small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
}

TEST_F(CrashLogTest, AFatalSignalWritesTheStackAndStillEndsTheProcess)
{
    // KilledBySignal accepts only a death by the signal itself, so a handler that wrote its log
    // and then called exit() would fail here. The text is matched against the child's standard
    // error, spelling included.
    EXPECT_EXIT(
        {
            withoutCoreDump();
            InstallSignalHandler();
            touchForbiddenPage();
        },
        ::testing::KilledBySignal(SIGSEGV), "write SigCrash sucess:1");

    const QStringList files = logFiles("SigCrash");
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(kLogName.match(files.first()).hasMatch()) << files.first().toStdString();
    EXPECT_TRUE(QDir(folder("SigCrash")).entryList(QDir::Hidden | QDir::Files).size() == 1); // no temporary left
    const QString text = QString::fromUtf8(TestSupport::readFile(folder("SigCrash") + "/" + files.first()));
    EXPECT_TRUE(text.startsWith("Stack:\n"));
    EXPECT_TRUE(text.endsWith("\n"));
    // 7 is the length of "Stack:\n", so only the frame lines are left to count.
    const QStringList frames = text.mid(7).split('\n', Qt::SkipEmptyParts);
    EXPECT_GE(frames.size(), 3);
    EXPECT_LE(frames.size(), 128);
    EXPECT_TRUE(text.contains("libc.so.6")) << text.toStdString();
    EXPECT_TRUE(TestSupport::logContains("write SigCrash sucess:1"));
}

TEST_F(CrashLogTest, EveryCaughtSignalIsLoggedAndEndsTheProcessWithThatSignal)
{
    // The crash is a plain function pointer, which the lambdas convert to because they capture
    // nothing.
    struct Case {
        int signal;
        void (*crash)();
    };
    const std::vector<Case> cases = {
        {SIGABRT, [] { std::abort(); }},
        {SIGBUS, [] { raise(SIGBUS); }},
        {SIGFPE, [] { raise(SIGFPE); }},
        {SIGILL, [] { raise(SIGILL); }},
        {SIGINT, [] { kill(getpid(), SIGINT); }},
        {SIGPIPE, [] {
             // With the read end closed first, the write has no reader and raises SIGPIPE. With it
             // open, the byte would just stay in the pipe's buffer.
             int ends[2];
             if (pipe(ends) == 0) {
                 close(ends[0]);
                 [[maybe_unused]] ssize_t n = write(ends[1], "x", 1);
             }
         }},
    };
    int expectedFiles = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        // SIGPIPE goes back to its default first because the handler leaves an ignored signal
        // alone, and an ignored state may be inherited from whoever started the tests. The sleep
        // gives a signal sent to the whole process time to arrive; a child that survives it fails
        // the test.
        EXPECT_EXIT(
            {
                withoutCoreDump();
                signal(SIGPIPE, SIG_DFL);
                InstallSignalHandler();
                c.crash();
                std::this_thread::sleep_for(std::chrono::seconds(5));
            },
            ::testing::KilledBySignal(c.signal), "write SigCrash sucess:1");
        // Each child adds one log. A child for a later case also passes here, with more files
        // present than it has counted, and must go on to its own crash: an ASSERT would return too
        // early.
        EXPECT_EQ(logFiles("SigCrash").size(), ++expectedFiles);
    }
}

TEST_F(CrashLogTest, TheHandlerCoversTheLinuxSignalNumbersAndLeavesIgnoredOnesAlone)
{
    // Failed expectations inside a child do not reach the parent, so the mismatches are added up
    // and handed over as the exit code, where 0 means that all agreed.
    EXPECT_EXIT(
        {
            signal(SIGPIPE, SIG_IGN);
            InstallSignalHandler();
            int wrong = 0;
            for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS}) {
                struct sigaction action {};
                // A null new action makes sigaction only report the current one, so looking does
                // not change what is tested.
                sigaction(sig, nullptr, &action);
                wrong += action.sa_handler != SignalExceptionHandler;
            }
            struct sigaction action {};
            sigaction(SIGPIPE, nullptr, &action);
            wrong += action.sa_handler != SIG_IGN; // ignored before, so it cannot crash the process
            sigaction(SIGUSR1, nullptr, &action);  // 10: the other platform's SIGBUS number
            wrong += action.sa_handler != SIG_DFL;
            _exit(wrong);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(SIGBUS, 7);
}

TEST_F(CrashLogTest, MoreThanTenThousandEntriesAreClearedWhenTheHandlerIsInstalled)
{
    // One more than the limit is the smallest count that must trigger the clearing.
    ASSERT_NO_FATAL_FAILURE(fill("SigCrash", CrashLogFolder::MaximumEntries + 1));
    EXPECT_EXIT(
        {
            withoutCoreDump();
            InstallSignalHandler();
            raise(SIGQUIT);
        },
        ::testing::KilledBySignal(SIGQUIT), "");
    // The one entry left is the new crash log. Clearing at installation comes before the crash;
    // clearing after the write would have removed that log as well.
    EXPECT_EQ(QDir(folder("SigCrash")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);

    // At exactly the limit nothing is removed.
    QDir(folder("SigCrash")).removeRecursively();
    ASSERT_NO_FATAL_FAILURE(fill("SigCrash", CrashLogFolder::MaximumEntries));
    EXPECT_EXIT(
        {
            withoutCoreDump();
            InstallSignalHandler();
            raise(SIGQUIT);
        },
        ::testing::KilledBySignal(SIGQUIT), "");
    // All the old files plus the new log: the limit itself is still allowed, and only a count
    // above it empties the folder.
    EXPECT_EQ(QDir(folder("SigCrash")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              CrashLogFolder::MaximumEntries + 1);
}

TEST_F(CrashLogTest, AnUncaughtExceptionIsLoggedAndTheProcessStillAborts)
{
    // The throw happens in a thread of its own because GoogleTest catches what leaves a death
    // test's statement. Leaving a thread function calls std::terminate directly. The expected text
    // is the standard library's own message, so its terminate handler must still run after the log
    // is written.
    EXPECT_EXIT(
        {
            withoutCoreDump();
            InstallUncaughtExceptionHandler();
            std::thread([] { throw std::runtime_error("磁盘已满"); }).join();
        },
        ::testing::KilledBySignal(SIGABRT), "terminate called after throwing an instance of 'std::runtime_error'");

    const QStringList files = logFiles("OCCrash");
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(kLogName.match(files.first()).hasMatch()) << files.first().toStdString();
    const QString text = QString::fromUtf8(TestSupport::readFile(folder("OCCrash") + "/" + files.first()));
    EXPECT_TRUE(text.startsWith("Exception reason：磁盘已满\nException name：std::runtime_error\nException stack：(\n"))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("\n)"));
    EXPECT_TRUE(TestSupport::logContains("write OCCrash sucess:1"));
    EXPECT_TRUE(TestSupport::logContains("Exception reason：磁盘已满"));
}

TEST_F(CrashLogTest, ExceptionTextsForOtherKindsOfException)
{
    // Called directly, the function logs and returns, so this test needs no child. An int has no
    // what(), so its reason is "unknown" and only its type is named; a null pointer stands for
    // terminate() without any exception.
    HandleException(std::make_exception_ptr(42));
    HandleException(std::exception_ptr());
    const QStringList files = logFiles("OCCrash");
    ASSERT_GE(files.size(), 1);
    QString all;
    for (const QString& file : files)
        all += QString::fromUtf8(TestSupport::readFile(folder("OCCrash") + "/" + file));
    EXPECT_TRUE(TestSupport::logContains("Exception reason：unknown"));
    EXPECT_TRUE(TestSupport::logContains("Exception name：int"));
    EXPECT_TRUE(TestSupport::logContains("Exception reason：terminate called without an active exception"));
    EXPECT_TRUE(all.contains("Exception name：int"));
}

TEST_F(CrashLogTest, SavingEmptiesAFolderWithMoreThanTenThousandEntries)
{
    ASSERT_NO_FATAL_FAILURE(fill("OCCrash", CrashLogFolder::MaximumEntries + 1));
    // A folder with something inside it shows that the emptying goes down into subfolders and does
    // not stop at plain files.
    ASSERT_TRUE(QDir().mkpath(folder("OCCrash") + "/a folder/inside"));
    // The folder has to be emptied before the new text is written, or the new file would go with
    // the old ones.
    EXPECT_TRUE(UncaughtExceptionHandler::saveCreash("Exception reason：x\nException name：y\nException stack：()"));
    const QStringList left = QDir(folder("OCCrash")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(TestSupport::readFile(folder("OCCrash") + "/" + left.first()),
              QString("Exception reason：x\nException name：y\nException stack：()").toUtf8());
}
