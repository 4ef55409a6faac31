// The settings window's clear-cache box and the real Diskmere: with the box on, the service's quit empties
// the account's cache; with it off (and the reminder turned away) the cached copy stays.
#include "app/AppDelegate.h"
#include "app/SettingWindowsController.h"
#include "platform/Paths.h"
#include "session/DVClearCacheInformation.h"
#include "session/DVGlobeInformation.h"
#include "tests/app/AppFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

const QByteArray kContent("the first line of a b\n");

// The files below the home folder, the volume left out, whose content is the document's.
qsizetype cachedCopies()
{
    qsizetype found = 0;
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!path.startsWith(Paths::mountPath() + QLatin1Char('/')) && QFileInfo(path).size() == kContent.size()
            && TestSupport::readFile(path) == kContent)
            ++found;
    }
    return found;
}

TEST(ClearCacheFromSettings, TheBoxDecidesWhetherDiskmeresQuitEmptiesTheCache)
{
    AppFixture::startServer();
    AppFixture::claimDorvaneName();
    const struct {
        bool boxOn;
        qsizetype copiesAfterQuit;
    } cases[] = {{false, 1}, {true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boxOn ? "box on" : "box off");
        ASSERT_TRUE(AppFixture::signInAlice());
        AppDelegate delegate;
        delegate.addObservers();
        delegate.initialMenu();
        ASSERT_TRUE(AppFixture::startVolume(delegate));
        // Reading the document through the volume leaves its copy in the cache.
        EXPECT_EQ(TestSupport::readFile(Paths::mountPath() + QStringLiteral("/GroupDocuments.localized/Team/a b.txt")), kContent);
        EXPECT_EQ(cachedCopies(), 1);

        // The user turned the quit's reminder away earlier, so only the box decides.
        const QString user = DVGlobeInformation::defaultGlobeInformation().snapshot().userID;
        DVClearCacheInformation::defaultClearCacheInformation().updateClearCacheShowFlag(true, user);
        SettingWindowsController settings;
        settings.selectGeneralPane();
        settings.showWindow();
        auto* box = settings.window()->findChild<QCheckBox*>(QStringLiteral("btnCheckClearCache"));
        ASSERT_NE(box, nullptr);
        if (box->isChecked() != c.boxOn)
            box->click();
        settings.window()->close();

        AppFixture::stopVolume(delegate);
        EXPECT_FALSE(delegate.serviceRunning());
        EXPECT_FALSE(AppFixture::volumeMounted());
        EXPECT_EQ(cachedCopies(), c.copiesAfterQuit);
        AppFixture::cleanMountPoint();
    }
}

} // namespace
