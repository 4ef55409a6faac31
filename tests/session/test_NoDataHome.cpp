// Without a data home (no XDG_DATA_HOME and no HOME) every shared path is empty and the writers refuse:
// nothing is written anywhere, least of all below the current folder. This program runs without the two
// variables from its first test on, so the process-wide instances are made in that state.
#include "session/DVClearCacheInformation.h"
#include "session/DVGlobeInformation.h"
#include "session/DVPathIndicator.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <gtest/gtest.h>

namespace {

QStringList everythingBelow(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    return entries;
}

} // namespace

TEST(NoDataHome, PathsAreEmptyAndNothingIsWritten)
{
    const QString home = qEnvironmentVariable("HOME");
    ASSERT_FALSE(home.isEmpty());
    const QStringList homeBefore = everythingBelow(home);
    TestSupport::ScratchFolder current;
    ASSERT_TRUE(QDir::setCurrent(current.path()));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("HOME");

    EXPECT_TRUE(DVPathIndicator::pathForGlobeInformation().isEmpty());
    EXPECT_TRUE(DVPathIndicator::pathForclearCachePlist().isEmpty());
    EXPECT_TRUE(DVPathIndicator::pathForDorvaneVolume().isEmpty());

    DVGlobeInformation& writable = DVGlobeInformation::defaultGlobeInformation();
    const DVGlobeInformation& shared = DVGlobeInformation::sharedGlobeInformation();
    EXPECT_TRUE(writable.path().isEmpty());
    EXPECT_FALSE(shared.isLogin());
    writable.setServer(DVGlobeServer("docs.example.com", "9999", "9124"));
    writable.setAccount(DVGlobeAccount("张三", "user-42", "tok"));
    writable.update();
    // The record still works in memory.
    EXPECT_TRUE(writable.isLogin());

    DVClearCacheInformation& flags = DVClearCacheInformation::defaultClearCacheInformation();
    flags.initialClearCacheSettingWindowFlagAndClearCacheShowAlertFlag(false, "user-42");
    flags.updateClearCacheSettingWindowFlag(true, "user-42");
    flags.updateClearCacheShowFlag(true, "user-42");
    EXPECT_FALSE(flags.clearCacheSettingWindowFlag("user-42"));

    EXPECT_TRUE(everythingBelow(current.path()).isEmpty()) << everythingBelow(current.path()).join(' ').toStdString();
    EXPECT_EQ(everythingBelow(home), homeBefore);
    EXPECT_TRUE(TestSupport::logContains("ERROR: no path for dorvane.globe"));
    EXPECT_TRUE(TestSupport::logContains("ERROR: no path for clearCache.plist"));
}
