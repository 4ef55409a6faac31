// Quitting with the user's clear-cache setting on: the real service unmounts first, then shows the notice
// (fading for 3 seconds under the offscreen platform) and ends normally; the files kept off the server
// keep their content through it.
#include "tests/Diskmere/ServiceFixture.h"

#include "platform/RunningApplication.h"
#include "session/DVClearCacheInformation.h"
#include "session/DVGlobeInformation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <sys/stat.h>

TEST_F(ServiceTest, TheNoticeShowsAfterTheVolumeHasGone)
{
    const QString userID = DVGlobeInformation::defaultGlobeInformation().snapshot().userID;
    DVClearCacheInformation::defaultClearCacheInformation().updateClearCacheSettingWindowFlag(true, userID);
    ASSERT_TRUE(startShowing(QStringLiteral("GroupDocuments.localized")));

    ASSERT_TRUE(RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere")));
    EXPECT_EQ(waitForExit(), 0);
    EXPECT_FALSE(somethingMounted());

    const QStringList lines = TestSupport::logLines();
    const qsizetype gone = lines.indexOf(QRegularExpression(QStringLiteral(".*NOTE:volume at .* unmounted$")));
    const qsizetype notice = lines.indexOf(QRegularExpression(QStringLiteral(".*NOTE: 缓存已清除完成$")));
    ASSERT_GE(gone, 0);
    ASSERT_GE(notice, 0);
    EXPECT_LT(gone, notice);
    EXPECT_FALSE(TestSupport::logContains(QStringLiteral("the notice window is not available")));
}

namespace {

const QString kTeam = QStringLiteral("GroupDocuments.localized/Team");

// The files below the folder (the mount point left out) whose content is exactly these bytes.
QStringList filesHolding(const QString& folder, const QString& mountPoint, const QByteArray& content)
{
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!path.startsWith(mountPoint) && QFileInfo(path).size() == content.size()
            && TestSupport::readFile(path) == content)
            found << path;
    }
    return found;
}

} // namespace

TEST_F(ServiceTest, NamesKeptOffTheServerKeepTheirContentThroughTheClearCacheAtQuit)
{
    const QString userID = DVGlobeInformation::defaultGlobeInformation().snapshot().userID;
    DVClearCacheInformation& flags = DVClearCacheInformation::defaultClearCacheInformation();
    flags.updateClearCacheSettingWindowFlag(true, userID);
    flags.updateClearCacheShowFlag(true, userID);
    // One name of each pattern the file-name guard keeps local: their cache file is their only copy.
    const auto inTeam = [](const QString& name) { return mountPoint() + QLatin1Char('/') + kTeam + QLatin1Char('/') + name; };
    const QStringList names{QStringLiteral("notes~"), QStringLiteral("budget.tmp"), QStringLiteral("#draft.txt#"),
                            QStringLiteral(".~lock.report.odt#")};
    ASSERT_TRUE(startShowing(kTeam));
    for (const QString& name : names)
        ASSERT_TRUE(TestSupport::writeFile(inTeam(name), "only here: " + name.toUtf8())) << name.toStdString();
    const QByteArray lost("this copy goes missing while the service is stopped");
    ASSERT_TRUE(TestSupport::writeFile(inTeam(QStringLiteral("lost.tmp")), lost));

    ASSERT_TRUE(RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere")));
    EXPECT_EQ(waitForExit(), 0);
    // The one copy of lost.tmp is taken away by hand.
    const QStringList lostCopies = filesHolding(QDir::homePath(), mountPoint(), lost);
    ASSERT_EQ(lostCopies.size(), 1) << lostCopies.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(QFile::remove(lostCopies.first()));

    ASSERT_TRUE(startShowing(kTeam));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(TestSupport::readFile(inTeam(name)), "only here: " + name.toUtf8());
    }
    // A local file whose content is gone is gone: no name without attributes, no EIO.
    EXPECT_FALSE(QDir(mountPoint() + QLatin1Char('/') + kTeam).entryList(QDir::Files | QDir::Hidden).contains(QStringLiteral("lost.tmp")));
    struct stat st = {};
    EXPECT_EQ(::stat(QFile::encodeName(inTeam(QStringLiteral("lost.tmp"))).constData(), &st), -1);
    EXPECT_EQ(errno, ENOENT);
    // The names can be made again.
    EXPECT_TRUE(TestSupport::writeFile(inTeam(QStringLiteral("lost.tmp")), "again"));
    EXPECT_EQ(TestSupport::readFile(inTeam(QStringLiteral("lost.tmp"))), "again");
    EXPECT_EQ(::unlink(QFile::encodeName(inTeam(QStringLiteral("notes~"))).constData()), 0);
}
