// Starts that cannot work end the service at once and leave nothing mounted: a mount point that is no
// folder, and a sign-in record without a signed-in account (then there is no coordinator and no
// link-search socket either).
#include "tests/Diskmere/ServiceFixture.h"

#include "platform/Paths.h"
#include "session/DVGlobeInformation.h"

#include <QDir>
#include <QFile>

using TestSupport::logContains;

TEST_F(ServiceTest, QuitsWhenTheMountFails)
{
    ASSERT_TRUE(TestSupport::writeFile(mountPoint(), "not a folder"));
    startDiskmere();
    EXPECT_EQ(waitForExit(10000), 0);
    EXPECT_FALSE(somethingMounted());
    EXPECT_TRUE(logContains(QStringLiteral("ERROR:")));
    EXPECT_EQ(TestSupport::readFile(mountPoint()), QByteArray("not a folder"));
    ASSERT_TRUE(QFile::remove(mountPoint()));
}

TEST_F(ServiceTest, RefusesARecordWithoutSignIn)
{
    DVGlobeInformation& record = DVGlobeInformation::defaultGlobeInformation();
    record.setAccount(DVGlobeAccount());
    record.update();

    startDiskmere();
    EXPECT_EQ(waitForExit(10000), 0);
    EXPECT_FALSE(somethingMounted());
    EXPECT_TRUE(logContains(QStringLiteral("ERROR: DVGlobeInformation is invalid!")));
    EXPECT_TRUE(logContains(QStringLiteral("ERROR: FileSystemClient init failed!")));
    EXPECT_FALSE(QFile::exists(QDir(Paths::runtimeDirectory()).filePath(QStringLiteral("search_socket"))));
}
