// The per-user clear-cache flags in "clearCache.plist": first start, several users, files that are empty,
// malformed, unreadable or lack an inner dictionary, and rewrites by several writers at once.
#include "platform/PropertyList.h"
#include "session/DVClearCacheInformation.h"
#include "session/DVPathIndicator.h"
#include "session/PathUtils.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The file has two dictionaries at its root, one for each flag, and each maps a user id to a
// boolean.
const QString kSetting = QStringLiteral("ClearCacheSettingWindowFlag");
const QString kShowAlert = QStringLiteral("ClearCacheShowAlertFlag");

// A missing or malformed file reads as an empty map, so a test then fails on its values and does
// not stop here.
QVariantMap fileRoot(const QString& path) { return PropertyList::readDictionary(path).value_or(QVariantMap()); }

QVariantMap inner(const QString& path, const QString& key) { return fileRoot(path).value(key).toMap(); }

// Tells whether a path still leads to the same file. A failed stat gives 0.
ino_t inode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Many rewrites by one writer, each with a user id of its own, alternating between the two flags.
void writeEntries(const QString& path, const QString& writer, int rounds)
{
    // An instance of its own, so writers have only the file in common and must coordinate through
    // it.
    DVClearCacheInformation information(path);
    for (int i = 0; i < rounds; ++i) {
        // No id is used twice ("t0-0", "t0-1" and so on), so a rewrite based on an outdated copy
        // shows up as a missing entry that no later write puts back.
        const QString user = QStringLiteral("%1-%2").arg(writer).arg(i);
        if (i % 2 == 0)
            information.updateClearCacheSettingWindowFlag(true, user);
        else
            information.updateClearCacheShowFlag(true, user);
    }
}

// The missing entries are counted and reported as one number, since a lost update could otherwise
// give hundreds of failures.
void expectEveryEntry(const QString& path, const QStringList& writers, int rounds)
{
    const QVariantMap settings = inner(path, kSetting);
    const QVariantMap alerts = inner(path, kShowAlert);
    int missing = 0;
    for (const QString& writer : writers) {
        for (int i = 0; i < rounds; ++i) {
            const QString user = QStringLiteral("%1-%2").arg(writer).arg(i);
            // The same even and odd split as in writeEntries: even rounds are looked up in the
            // settings, odd ones in the alerts.
            if (!(i % 2 == 0 ? settings : alerts).value(user).toBool())
                ++missing;
        }
    }
    EXPECT_EQ(missing, 0);
    // For four writers of 60 rounds this is 4 * 60 + 2 = 242. The total also catches entries that
    // should not be there, which the loop above cannot see.
    EXPECT_EQ(settings.size() + alerts.size(), writers.size() * rounds + 2); // + the two of "seed"
}

// Takes from the calling thread the right to read and write any file whatever its mode (which root has),
// so that a file of mode 0 is as unreadable to it as to any other user.
bool dropFileAccessOverride()
{
    // Process id 0 means the calling thread. This version of the interface splits the capability
    // bits over two 32-bit words, hence the array of two.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    // The current sets are read first, so that only the two bits below change and all other rights
    // stay as they are.
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // Word number capability / 32, bit number capability % 32. Only the effective set is cleared,
    // which is the one the kernel checks on file access; giving rights up needs no privilege, so
    // this works for an ordinary user too.
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[capability / 32].effective &= ~(1u << (capability % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

TEST(DVClearCacheInformation, FirstStartMakesAnEmptyFileThenTheUsersEntries)
{
    TestSupport::ScratchFolder folder;
    // The folder in this path does not exist yet, so the constructor has to make it along with the
    // file.
    const QString path = folder.filePath("com.valcrest.dorvane/clearCache.plist");
    DVClearCacheInformation information(path);
    ASSERT_TRUE(PathUtils::existFile(path));
    EXPECT_EQ(PathUtils::size(path), 0u);
    // With no entry for the user, both flags read as false.
    EXPECT_FALSE(information.clearCacheSettingWindowFlag("u1"));
    EXPECT_FALSE(information.clearCacheAlertFlag("u1"));

    information.initialClearCacheSettingWindowFlagAndClearCacheShowAlertFlag(false, "u1");
    // The getters return false for a stored false and for no entry alike, so only the file's
    // contents show that the entries were made.
    const QVariantMap expected{{kSetting, QVariantMap{{"u1", false}}}, {kShowAlert, QVariantMap{{"u1", false}}}};
    EXPECT_EQ(fileRoot(path), expected);
    EXPECT_FALSE(information.clearCacheSettingWindowFlag("u1"));

    // Giving first entries again rewrites the file (a new file takes the old one's place) and keeps what
    // is there.
    information.updateClearCacheSettingWindowFlag(true, "u1");
    const QByteArray before = TestSupport::readFile(path);
    // The new file is made while the old one still exists, so the two cannot have the same inode
    // number and a different number proves the replacement.
    const ino_t inodeBefore = inode(path);
    information.initialClearCacheSettingWindowFlagAndClearCacheShowAlertFlag(false, "u1");
    EXPECT_NE(inode(path), inodeBefore);
    // The flag was true and the call passed false: identical bytes mean that existing entries win
    // over first values.
    EXPECT_EQ(TestSupport::readFile(path), before);
    EXPECT_TRUE(information.clearCacheSettingWindowFlag("u1"));
    EXPECT_FALSE(information.clearCacheAlertFlag("u1"));
}

TEST(DVClearCacheInformation, ASecondUserGetsEntriesOfTheirOwn)
{
    TestSupport::ScratchFolder folder;
    const QString path = folder.filePath("clearCache.plist");
    DVClearCacheInformation information(path);
    information.initialClearCacheSettingWindowFlagAndClearCacheShowAlertFlag(false, "u1");
    information.updateClearCacheSettingWindowFlag(true, "u1");
    information.updateClearCacheShowFlag(true, "u1");

    // The other program, with an instance of its own.
    DVClearCacheInformation other(path);
    other.initialClearCacheSettingWindowFlagAndClearCacheShowAlertFlag(false, "u2");
    other.updateClearCacheShowFlag(true, "u2");

    // The first instance sees what the other one wrote, so the getters must go to the file and not
    // to values remembered from an earlier call.
    EXPECT_TRUE(information.clearCacheSettingWindowFlag("u1"));
    EXPECT_TRUE(information.clearCacheAlertFlag("u1"));
    EXPECT_FALSE(information.clearCacheSettingWindowFlag("u2"));
    EXPECT_TRUE(information.clearCacheAlertFlag("u2"));
    // Storing for u2 keeps u1's entry: the whole file is rewritten, but from what was in it.
    EXPECT_EQ(inner(path, kSetting), (QVariantMap{{"u1", true}, {"u2", false}}));
    EXPECT_EQ(inner(path, kShowAlert), (QVariantMap{{"u1", true}, {"u2", true}}));
    // Entries are per plain user id: a third user reads false.
    EXPECT_FALSE(other.clearCacheAlertFlag("u3"));
}

TEST(DVClearCacheInformation, StoringStartsFromWhatItCanReadAndMakesWhatIsMissing)
{
    const QVariantMap otherUser{{"other", true}};
    // One starting state of the file and what both dictionaries must hold after a single update of
    // the setting flag.
    struct Case {
        const char* what;
        QByteArray contents;
        QVariantMap expectedSettings; // after storing u1 = true
        QVariantMap expectedAlerts;
    };
    // The first three have no usable root, so storing starts from nothing. The next two lack a
    // usable setting dictionary, and only that one is made anew while the alerts stay. In the
    // last, the new entry joins the existing one.
    const std::vector<Case> cases = {
        {"empty file", {}, {{"u1", true}}, {}},
        {"not a property list", "garbage <<", {{"u1", true}}, {}},
        {"root is an array", PropertyList::toXml(QVariantList{1, 2}), {{"u1", true}}, {}},
        {"no setting dictionary",
         PropertyList::toXml(QVariantMap{{kShowAlert, otherUser}}),
         {{"u1", true}},
         otherUser},
        {"setting is not a dictionary",
         PropertyList::toXml(QVariantMap{{kSetting, "text"}, {kShowAlert, otherUser}}),
         {{"u1", true}},
         otherUser},
        {"other users present",
         PropertyList::toXml(QVariantMap{{kSetting, otherUser}, {kShowAlert, otherUser}}),
         {{"u1", true}, {"other", true}},
         otherUser},
    };
    TestSupport::ScratchFolder folder;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder.filePath(QStringLiteral("c%1.plist").arg(index++));
        ASSERT_TRUE(TestSupport::writeFile(path, c.contents));
        DVClearCacheInformation information(path);
        information.updateClearCacheSettingWindowFlag(true, "u1");
        EXPECT_EQ(inner(path, kSetting), c.expectedSettings);
        // Updating one flag must not touch the other's dictionary. inner() gives an empty map for
        // a missing one too, so the empty expectation also covers files where it was never made.
        EXPECT_EQ(inner(path, kShowAlert), c.expectedAlerts);
        EXPECT_TRUE(information.clearCacheSettingWindowFlag("u1"));
        EXPECT_FALSE(information.clearCacheAlertFlag("u1"));
    }
}

TEST(DVClearCacheInformation, AFileThatCannotBeReadIsNotWrittenOver)
{
    TestSupport::ScratchFolder folder;
    const QString path = folder.filePath("clearCache.plist");
    const QByteArray contents = PropertyList::toXml(QVariantMap{{kSetting, QVariantMap{{"other", true}}}});
    ASSERT_TRUE(TestSupport::writeFile(path, contents));
    // Made while the file can still be read, so the test concerns the later updates and not the
    // constructor.
    DVClearCacheInformation information(path);
    // Replacing a file by a new one needs write permission on the folder only, so mode 0 would not
    // stop a rewrite by itself. The code has to notice that it cannot read the file and give up,
    // unlike with malformed contents, which it replaces.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    // Starts as true, so the false expected below must come from the getter.
    bool otherUsersFlag = true;
    // Capabilities belong to a thread. Giving them up in a short-lived one leaves the rest of the
    // test run with its rights, and the join makes the result readable afterwards.
    std::thread([&] {
        ASSERT_TRUE(dropFileAccessOverride());
        information.updateClearCacheSettingWindowFlag(true, "u1");
        information.updateClearCacheShowFlag(true, "u1");
        otherUsersFlag = information.clearCacheSettingWindowFlag("other");
    }).join();
    // The mode is given back before the contents are compared, since the test itself must be able
    // to read them.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_FALSE(otherUsersFlag); // nothing can be read either
    // The other user's entry is still there: nothing was written over it.
    EXPECT_EQ(TestSupport::readFile(path), contents);
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("cannot read")));
}

TEST(DVClearCacheInformation, ThreadsWithSeparateInstancesLoseNoEntry)
{
    TestSupport::ScratchFolder folder;
    const QString path = folder.filePath("clearCache.plist");
    // The seed puts one entry into each dictionary, which are the two extra ones in the expected
    // total.
    DVClearCacheInformation(path).initialClearCacheSettingWindowFlagAndClearCacheShowAlertFlag(false, "seed");
    const QStringList writers{"t0", "t1", "t2", "t3"};
    constexpr int rounds = 60;
    std::vector<std::thread> threads;
    for (const QString& writer : writers)
        threads.emplace_back([&path, writer] { writeEntries(path, writer, rounds); });
    for (std::thread& thread : threads)
        thread.join();
    expectEveryEntry(path, writers, rounds);
}

// Run only as a child of the test below: one writer program.
TEST(DVClearCacheInformation, DISABLED_WriterProcess)
{
    const QString path = qEnvironmentVariable("CLEARCACHE_WRITER_PATH");
    const QString writer = qEnvironmentVariable("CLEARCACHE_WRITER_NAME");
    // Without the variables, as when someone runs all disabled tests by hand, this stops before
    // anything is written.
    ASSERT_FALSE(path.isEmpty());
    writeEntries(path, writer, qEnvironmentVariableIntValue("CLEARCACHE_WRITER_ROUNDS"));
}

// A lock that works only inside one process would pass the test with threads but fail here, where
// the writers share nothing but the file.
TEST(DVClearCacheInformation, ProgramsRewritingAtOnceLoseNoEntry)
{
    TestSupport::ScratchFolder folder;
    const QString path = folder.filePath("clearCache.plist");
    DVClearCacheInformation(path).initialClearCacheSettingWindowFlagAndClearCacheShowAlertFlag(false, "seed");
    const QStringList writers{"p0", "p1", "p2"};
    constexpr int rounds = 60;
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString& writer : writers) {
        auto child = std::make_unique<QProcess>();
        // A process environment set this way replaces the inherited one, so it starts as a copy of
        // the current variables and the three new ones are added.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CLEARCACHE_WRITER_PATH", path);
        environment.insert("CLEARCACHE_WRITER_NAME", writer);
        environment.insert("CLEARCACHE_WRITER_ROUNDS", QString::number(rounds));
        child->setProcessEnvironment(environment);
        // Errors of a child appear directly in this run's output, while its standard output is
        // kept for the message below.
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The program starts itself again with one test selected; the filter alone would not run a
        // disabled one. start() does not wait for the child to finish, so the writers can overlap.
        child->start(QCoreApplication::applicationFilePath(),
                     {"--gtest_also_run_disabled_tests", "--gtest_filter=DVClearCacheInformation.DISABLED_WriterProcess"});
        children.push_back(std::move(child));
    }
    for (auto& child : children) {
        ASSERT_TRUE(child->waitForFinished(120000));
        // The exit code means something only after a normal exit, so a crash is looked for first.
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().toStdString();
    }
    expectEveryEntry(path, writers, rounds);
}

TEST(DVClearCacheInformation, TheProcessInstanceIsOnTheSharedFile)
{
    // Each thread writes only its own slot, so the vector needs no lock, and the join makes all
    // slots readable.
    std::vector<DVClearCacheInformation*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Eight threads may ask for the first time at once, and even then only one instance may be
    // made.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &DVClearCacheInformation::defaultClearCacheInformation(); });
    for (std::thread& thread : threads)
        thread.join();
    for (DVClearCacheInformation* instance : seen)
        EXPECT_EQ(instance, seen.front());
    EXPECT_EQ(seen.front()->path(), DVPathIndicator::pathForclearCachePlist());
    EXPECT_TRUE(PathUtils::existFile(DVPathIndicator::pathForclearCachePlist()));
}
