// Quitting with the user's clear-cache setting on: the real service unmounts first, then shows the notice
// (fading for 3 seconds under the offscreen platform) and ends normally.
#include "tests/Diskmere/ServiceFixture.h"

#include "platform/RunningApplication.h"
#include "session/DVClearCacheInformation.h"
#include "session/DVGlobeInformation.h"

#include <QRegularExpression>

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
