// The document lookup of the link search on a machine without a network: for a server given by name the
// failed lookup is "not connected", so the user sees that alert once and the lookup answers nothing.
// The check runs in a network namespace without interfaces: this program runs itself again under
// "unshare -rn"; where no such namespace can be made, the test skips.
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

const char* const kInsideVariable = "DORVANE_TEST_WITHOUT_NETWORK";

int alertLines()
{
    int count = 0;
    for (const QString& line : TestSupport::logLines())
        count += line.contains(QLatin1String("NOTE: alert (automatic):")) ? 1 : 0;
    return count;
}

} // namespace

TEST(RestNotConnected, AServerGivenByNameShowsTheNotConnectedAlertOnce)
{
    if (qEnvironmentVariableIsSet(kInsideVariable)) {
        DVGlobeInformation& record = DVGlobeInformation::defaultGlobeInformation();
        record.setServer(DVGlobeServer(QStringLiteral("docserver.invalid"), QStringLiteral("9998"), QStringLiteral("9123")));
        record.setAccount(DVGlobeAccount(QStringLiteral("lin"), QStringLiteral("user-1"), QStringLiteral("token-1")));
        const int before = alertLines();
        EXPECT_FALSE(DVNetworking::sharedNetworking().getInfoByPath(QStringLiteral("Team/report.docx")));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return alertLines() > before; }));
        TestSupport::waitUntil([] { return false; }, 300); // a second alert would show by now
        EXPECT_EQ(alertLines(), before + 1);
        return;
    }
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no network namespace can be made here (unshare -rn fails)";
    QProcess inside;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInsideVariable), QStringLiteral("1"));
    inside.setProcessEnvironment(environment);
    inside.setProcessChannelMode(QProcess::MergedChannels);
    inside.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QCoreApplication::applicationFilePath(),
                                             QStringLiteral("--gtest_filter=RestNotConnected.*")});
    ASSERT_TRUE(inside.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(inside.readAll());
    EXPECT_EQ(inside.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}
