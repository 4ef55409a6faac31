/*
 * Sets environment variables, asks Paths for its folders and compares the answers; for the runtime
 * folder it also inspects what ensureRuntimeDirectory() did on disk. The PathsTest fixture notes a
 * variable's value before its first change and restores it after the test, so changes must go
 * through set() and unset(). The tests change a variable and expect the next call to follow it, so
 * Paths must not keep an earlier answer.
 */
#include "platform/Paths.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Changes environment variables for one test and puts the launcher's values back afterwards.
class PathsTest : public ::testing::Test {
protected:
    // gtest calls this even when an ASSERT has left the test early. A variable that was not set
    // before is unset again rather than left empty, because the two can mean different things to a
    // program.
    void TearDown() override
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name.c_str(), *value);
            else
                qunsetenv(name.c_str());
        }
    }

    // An empty or null string leaves the variable set but empty, which is a different case from
    // unset().
    void set(const char* name, const QString& value)
    {
        remember(name);
        qputenv(name, value.toUtf8());
    }

    void unset(const char* name)
    {
        remember(name);
        qunsetenv(name);
    }

private:
    void remember(const char* name)
    {
        // Only the first change of a name is recorded. A test that sets HOME three times would
        // otherwise save its own second value and restore that.
        if (saved_.count(name) == 0)
            saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }

    std::map<std::string, std::optional<QByteArray>> saved_;
};

// lstat does not follow links, so a link shows its own mode and not its target's. The mask drops
// the file type, and a path that cannot be read gives mode_t(-1), which matches no real mode.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : mode_t(-1);
}

} // namespace

TEST_F(PathsTest, XdgFoldersTakeAbsoluteVariablesAndOtherwiseFallBelowHome)
{
    struct Case {
        const char* variable;
        QString (*function)();
        const char* belowHome;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME", Paths::dataHome, "/.local/share"},
        {"XDG_CONFIG_HOME", Paths::configHome, "/.config"},
        {"XDG_CACHE_HOME", Paths::cacheHome, "/.cache"},
    };
    set("HOME", QStringLiteral("/home/someone"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        set(c.variable, QStringLiteral("/elsewhere/xdg/"));
        // The trailing slash must go, since callers can then append "/name" without doubling it.
        // The next value is cleaned as text: ".." cancels "elsewhere" and the double slash becomes
        // one.
        EXPECT_EQ(c.function(), QStringLiteral("/elsewhere/xdg"));
        set(c.variable, QStringLiteral("/elsewhere/../other//xdg"));
        EXPECT_EQ(c.function(), QStringLiteral("/other/xdg"));
        // A relative value would depend on the current folder: the XDG base-directory rules say to ignore it.
        set(c.variable, QStringLiteral("relative/xdg"));
        EXPECT_EQ(c.function(), QStringLiteral("/home/someone") + QLatin1String(c.belowHome));
        set(c.variable, QString());
        EXPECT_EQ(c.function(), QStringLiteral("/home/someone") + QLatin1String(c.belowHome));
        // Set but empty, tested just above, and not set at all must lead to the same default below
        // the home folder.
        unset(c.variable);
        EXPECT_EQ(c.function(), QStringLiteral("/home/someone") + QLatin1String(c.belowHome));
    }
}

TEST_F(PathsTest, WithoutAnAbsoluteHomeThePathsAreEmptyNeverRelative)
{
    unset("XDG_DATA_HOME");
    unset("XDG_CONFIG_HOME");
    unset("XDG_CACHE_HOME");
    // "<unset>" is only a marker for this loop, because the empty string is itself one of the
    // values to try.
    for (const QString& home : {QStringLiteral("<unset>"), QString(), QStringLiteral("relative/home")}) {
        SCOPED_TRACE(home.toStdString());
        if (home == QStringLiteral("<unset>"))
            unset("HOME");
        else
            set("HOME", home);
        EXPECT_TRUE(Paths::home().isEmpty());
        // Appending to an empty home would give "/.local/share" at the root of the file system; an
        // empty answer lets the caller notice that there is no folder.
        EXPECT_TRUE(Paths::dataHome().isEmpty());
        EXPECT_TRUE(Paths::configHome().isEmpty());
        EXPECT_TRUE(Paths::cacheHome().isEmpty());
        EXPECT_TRUE(Paths::mountPath().isEmpty());
    }
    // An explicit XDG folder still counts without a home.
    set("XDG_DATA_HOME", QStringLiteral("/data"));
    EXPECT_EQ(Paths::dataHome(), QStringLiteral("/data"));
}

TEST_F(PathsTest, MountPathIsDorvaneInTheHomeFolder)
{
    set("HOME", QStringLiteral("/home/someone/"));
    // The slash at the end of HOME is dropped, so the mount path below has no double slash.
    EXPECT_EQ(Paths::home(), QStringLiteral("/home/someone"));
    EXPECT_EQ(Paths::mountPath(), QStringLiteral("/home/someone/Dorvane"));
}

TEST_F(PathsTest, RuntimeDirectoryIsMadePrivateBelowTheRuntimeFolderOrTheTemporaryOne)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The test works in the real runtime folder, so the environment that starts it has to provide
    // one.
    ASSERT_FALSE(runtime.isEmpty());
    EXPECT_EQ(Paths::runtimeDirectory(), runtime + QStringLiteral("/dorvane"));
    ASSERT_TRUE(Paths::ensureRuntimeDirectory());
    // Exactly 0700 is asked for, so neither missing owner rights nor any right for others would
    // pass.
    EXPECT_EQ(modeOf(Paths::runtimeDirectory()), mode_t(0700));
    EXPECT_TRUE(Paths::ensureRuntimeDirectory()); // a second time finds it in place

    for (const char* value : {"<unset>", "relative/run"}) {
        SCOPED_TRACE(value);
        if (QByteArray(value) == "<unset>")
            unset("XDG_RUNTIME_DIR");
        else
            set("XDG_RUNTIME_DIR", QString::fromLatin1(value));
        // The temporary folder is shared between users, so the user id in the name keeps their
        // folders apart. A relative XDG_RUNTIME_DIR counts as if it were unset.
        const QString expected = QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/dorvane-%1").arg(getuid());
        EXPECT_EQ(Paths::runtimeDirectory(), expected);
        ASSERT_TRUE(Paths::ensureRuntimeDirectory());
        EXPECT_EQ(modeOf(expected), mode_t(0700));
    }

    // A TMPDIR that does not exist falls back to /tmp, not to the root of the file system.
    unset("XDG_RUNTIME_DIR");
    set("TMPDIR", QStringLiteral("/nonexistent/tmp"));
    EXPECT_EQ(Paths::runtimeDirectory(), QStringLiteral("/tmp/dorvane-%1").arg(getuid()));
}

TEST_F(PathsTest, RuntimeDirectoryIsTightenedOrRefusedWhenItIsNotPrivatelyOurs)
{
    TestSupport::ScratchFolder scratch;
    set("XDG_RUNTIME_DIR", scratch.path());
    const QString folder = scratch.filePath(QStringLiteral("dorvane"));

    // Ours but open to others: tightened.
    ASSERT_TRUE(QDir().mkdir(folder));
    // A separate chmod is needed because the umask takes bits away from the mode given to mkdir,
    // but not from this one.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    EXPECT_TRUE(Paths::ensureRuntimeDirectory());
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    // The cases that follow put something else at the same path, so each first clears away what
    // the one before it left.
    ASSERT_TRUE(QDir(folder).removeRecursively());

    // A link to somewhere else: refused, even when the target is ours.
    const QString target = scratch.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkdir(target));
    // A check that followed the link would find a folder of our own and accept it; the refusal
    // shows that the link itself is looked at.
    ASSERT_TRUE(QFile::link(target, folder));
    EXPECT_FALSE(Paths::ensureRuntimeDirectory());
    ASSERT_TRUE(QFile::remove(folder));

    // Not a folder: refused.
    ASSERT_TRUE(TestSupport::writeFile(folder, "x"));
    EXPECT_FALSE(Paths::ensureRuntimeDirectory());
    ASSERT_TRUE(QFile::remove(folder));

    // Somebody else's folder: refused. Only a superuser can make one to try it with.
    if (geteuid() == 0) {
        ASSERT_TRUE(QDir().mkdir(folder));
        // The folder now belongs to another user. Even a superuser, who could change its mode,
        // must be refused.
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        EXPECT_FALSE(Paths::ensureRuntimeDirectory());
    }

    // No parent folder to make it in: refused.
    set("XDG_RUNTIME_DIR", scratch.filePath(QStringLiteral("missing")));
    // Only the last folder of the path is ever made; a missing parent is not created along the
    // way.
    EXPECT_FALSE(Paths::ensureRuntimeDirectory());
}

TEST_F(PathsTest, ResourceFolderIsShareDorvaneNextToTheProgramUnlessOverridden)
{
    unset("DORVANE_RESOURCE_DIR");
    // A program in /opt/app/bin would find its resources in /opt/app/share/dorvane, wherever the
    // whole tree has been put.
    const QString expected = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/dorvane"));
    EXPECT_EQ(Paths::resourceDirectory(), expected);
    EXPECT_EQ(Paths::resourcePath(QStringLiteral("public_key.der")), expected + QStringLiteral("/public_key.der"));

    set("DORVANE_RESOURCE_DIR", QStringLiteral("/opt/resources/"));
    EXPECT_EQ(Paths::resourceDirectory(), QStringLiteral("/opt/resources"));
    set("DORVANE_RESOURCE_DIR", QStringLiteral("relative"));
    // A relative override is ignored just like an unset one, so the result does not depend on the
    // current folder.
    EXPECT_EQ(Paths::resourceDirectory(), expected);
}
