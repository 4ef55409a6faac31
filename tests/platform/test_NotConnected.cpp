// A name lookup that fails is "not connected" (-1009) when the machine has no usable network, and "cannot
// find host" (-1003) when it has one. The first runs in a network namespace without interfaces (only
// the loopback, down); where no such namespace can be made the test skips.
#include "platform/HttpTransport.h"
#include "platform/NetworkState.h"
#include "tests/platform/ChildProcess.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// A name that never resolves anywhere (.invalid is reserved for that).
const QString kUnknownHost = QStringLiteral("http://dorvane-probe.invalid:9/v1/ping");
// An address of a documentation network: reachable only through a route.
const QString kUnroutedAddress = QStringLiteral("http://192.0.2.77:9/v1/ping");

int codeFor(const QString& url)
{
    HttpRequest request;
    request.url = url;
    request.connectTimeoutSeconds = 5;
    return HttpTransport::perform(request).transportError;
}

// Why no network namespace can be made here, or an empty string when one can.
QString whyNoNamespace()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000))
        return QStringLiteral("unshare could not be run");
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("unshare -rn failed: ") + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    return {};
}

} // namespace

TEST(NotConnected, WithoutANetworkAFailedLookupIsNotConnected)
{
    const QString why = whyNoNamespace();
    if (!why.isEmpty())
        GTEST_SKIP() << "no network namespace can be made here: " << why.toStdString();
    auto child = ChildProcess::startUnder({QStringLiteral("unshare"), QStringLiteral("-rn")},
                                          QStringLiteral("NotConnectedChild.Probe"), QStringLiteral("probe"));
    ASSERT_TRUE(ChildProcess::finishedCleanly(*child, 30000)) << ChildProcess::output(*child).toStdString();
    const QString told = ChildProcess::output(*child);
    EXPECT_TRUE(told.contains(QStringLiteral("CHILD:usable=0"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("CHILD:name=%1").arg(HttpTransportError::NotConnectedToInternet)))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("CHILD:address=%1").arg(HttpTransportError::NotConnectedToInternet)))
        << told.toStdString();
}

TEST(NotConnected, WithANetworkAFailedLookupIsAnUnknownHost)
{
    if (!NetworkState::hasUsableNetwork())
        GTEST_SKIP() << "this machine has no usable network";
    EXPECT_EQ(codeFor(kUnknownHost), HttpTransportError::CannotFindHost);
}

// ---- the child's side (skipped in a normal run) ----

TEST(NotConnectedChild, Probe)
{
    if (ChildProcess::role() != QStringLiteral("probe"))
        GTEST_SKIP() << "runs only as the child of another test";
    ChildProcess::tell(QStringLiteral("usable=%1").arg(NetworkState::hasUsableNetwork() ? 1 : 0));
    ChildProcess::tell(QStringLiteral("name=%1").arg(codeFor(kUnknownHost)));
    ChildProcess::tell(QStringLiteral("address=%1").arg(codeFor(kUnroutedAddress)));
}
