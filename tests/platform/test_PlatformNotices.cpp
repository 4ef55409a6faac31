// The window-system plugins' notices of features they lack are dropped; every other message still
// reaches standard error. (The test programs' entry point installs the filter, as the programs do.)
#include "platform/PlatformNotices.h"
#include "tests/support/TestSupport.h"

#include <QtGlobal>
#include <gtest/gtest.h>

TEST(PlatformNotices, OnlyTheNoticesOfMissingFeaturesAreDropped)
{
    PlatformNotices::silenceMissingFeatureNotices(); // a second call changes nothing
    const QString written = TestSupport::standardErrorOf([] {
        qWarning("This plugin does not support propagateSizeHints()");
        qWarning("This plugin does not support raise()");
        qWarning("This plugin does not support setting window opacity");
        qWarning("QSocketNotifier: Invalid socket 7 and type 'Read', disabling...");
        qCritical("This plugin does not support raise()"); // not a plugin's notice: kept
    });
    EXPECT_FALSE(written.contains(QLatin1String("propagateSizeHints"))) << written.toStdString();
    EXPECT_FALSE(written.contains(QLatin1String("window opacity"))) << written.toStdString();
    EXPECT_TRUE(written.contains(QLatin1String("QSocketNotifier: Invalid socket 7"))) << written.toStdString();
    EXPECT_EQ(written.count(QLatin1String("does not support raise()")), 1) << written.toStdString();
}
