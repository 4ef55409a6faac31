// Diskmere runs only while the Dorvane it found at start runs (the owner of "com.valcrest.dorvane").
#include "tests/Diskmere/ServiceFixture.h"

#include "platform/DistributedNotificationCenter.h"
#include "platform/Paths.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>

using TestSupport::logContains;
using TestSupport::waitUntil;

TEST_F(ServiceTest, AnnouncesLinkSearchThenQuitsWhenTheParentEndsAndWillNotStartWithout)
{
    bool announced = false;
    DistributedNotificationCenter::defaultCenter().observe(QStringLiteral("NotificationRegisterServerSucess"), nullptr,
                                                           [&] { announced = true; });
    startDiskmere();
    ASSERT_TRUE(waitUntil([] { return volumeAnswers(); }, TestSupport::kHangLimitMs));
    EXPECT_TRUE(waitUntil([&] { return announced; }));
    EXPECT_TRUE(QFile::exists(QDir(Paths::runtimeDirectory()).filePath(QStringLiteral("search_socket"))));

    // The parent lets go of its name (as when it ends): within the 2-second watch the service quits.
    ASSERT_TRUE(QDBusConnection::sessionBus().unregisterService(QStringLiteral("com.valcrest.dorvane")));
    EXPECT_EQ(waitForExit(6000), 0);
    EXPECT_FALSE(somethingMounted());
    EXPECT_TRUE(logContains(QStringLiteral("Parent app is quite")));

    // Without a parent it quits at once and mounts nothing.
    startDiskmere();
    EXPECT_EQ(waitForExit(6000), 0);
    EXPECT_FALSE(somethingMounted());
}
