// The client against a server on the plain-HTTP port pair 9998 and 9123: every URL goes without TLS.
// The ports are fixed, so this program holds a ctest resource lock.
#include "session/DVNetworking.h"
#include "tests/session/rest_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

// Takes one client session from sign-in through listings and a folder creation to sign-out,
// against a server with TLS switched off. The server has to be running and set as the client's
// target before the sign-in, and the calls after it work in the session it opens.
TEST(RestPlainHttp, SignInListCreateAndSignOutOverHttp)
{
    RestTest::LocalServer server([](DocServerOptions& o) {
        o.https = false;
        o.authPort = 9998;
        o.filePort = 9123;
    });
    // With fixed ports, start-up can fail because another process holds them; stopping here keeps
    // that apart from a client error.
    ASSERT_TRUE(server.server().isRunning());
    server.useForClient();
    // With the variable gone, nothing below can depend on a CA file.
    qunsetenv("DORVANE_CA_FILE");
    const Account lin = server.addAccount(QStringLiteral("lin"), QStringLiteral("secret"));
    const Document library = server.addLibrary(QStringLiteral("userdoc"), QStringLiteral("Lin"), {{lin, 0x540}});

    DVNetworking& net = DVNetworking::sharedNetworking();
    EXPECT_FALSE(net.isHttpsServer());
    EXPECT_TRUE(net.reachability());
    ASSERT_EQ(RestTest::signInThroughClient(QStringLiteral("lin"), QStringLiteral("secret")), std::nullopt);

    std::optional<DVError> error;
    const auto entries = net.requestEntries(&error);
    ASSERT_TRUE(entries) << error->debugDescription().toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(*entries).object().value(QStringLiteral("docinfos")).toArray().size(), 1);
    ASSERT_TRUE(net.requestCreateDirWithParentDocID(library.docid, QStringLiteral("Plans"), &error));
    EXPECT_FALSE(error);
    const auto listing = net.requestDirectoryListWithDocID(library.docid, false, &error);
    ASSERT_TRUE(listing);
    EXPECT_EQ(QJsonDocument::fromJson(*listing).object().value(QStringLiteral("dirs")).toArray().size(), 1);
    EXPECT_TRUE(net.requestQuota());

    int signedOut = 0;
    net.logoutCurrentAccountWithHandle([&] { ++signedOut; });
    // Checked straight after the call, so the handler must have run exactly once before the
    // sign-out returns.
    EXPECT_EQ(signedOut, 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("auth1.logout")), 1);
}
