// The account and configuration endpoints against the local server over HTTPS.
#include "session/DVNetworking.h"
#include "tests/session/rest_fixture.h"

#include "docserver/RequestLog.h"
#include "docserver/SessionStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

DVNetworking& net()
{
    return DVNetworking::sharedNetworking();
}

class RestAccount : public ::testing::Test {
protected:
    // The default argument makes this the default constructor that `TEST_F` needs, while a derived
    // fixture can still pass a function that changes the server's options. The options have to be
    // set here because the server is built as a member, before `SetUp` runs.
    explicit RestAccount(const std::function<void(DocServerOptions&)>& tweak = {}) : server(tweak) {}
    void SetUp() override
    {
        // The client must be directed to this server before the sign-in, and the account must
        // exist by then. If the sign-in gives an error, the fatal assertion in `SetUp` keeps the
        // test body from running.
        server.useForClient();
        lin = server.addAccount(QStringLiteral("lin"), QStringLiteral("secret"), QStringLiteral("Lin Wei"));
        ASSERT_EQ(RestTest::signInThroughClient(QStringLiteral("lin"), QStringLiteral("secret")), std::nullopt);
    }

    RestTest::LocalServer server;
    Account lin;
};

} // namespace

TEST_F(RestAccount, QuotaOnlyWhileSignedIn)
{
    const auto quota = net().requestQuota();
    ASSERT_TRUE(quota);
    const QVariantMap first = quota->value(QStringLiteral("quotainfos")).toList().value(0).toMap();
    EXPECT_EQ(first.value(QStringLiteral("quota")).toLongLong(), 1 << 30);
    EXPECT_EQ(first.value(QStringLiteral("used")).toLongLong(), 0);

    RestTest::signOutLocally();
    EXPECT_FALSE(net().requestQuota());
    // The count is still 1 after two calls: the one made after signing out was answered by the
    // client without a request to the server.
    EXPECT_EQ(server.requestCount(QStringLiteral("quota.getuserquota")), 1);
}

TEST_F(RestAccount, UserInformationAndAccountName)
{
    const auto info = net().requestUserInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value(QStringLiteral("account")).toString(), QStringLiteral("lin"));
    EXPECT_EQ(info->value(QStringLiteral("name")).toString(), QStringLiteral("Lin Wei"));
    EXPECT_EQ(net().strAccountName(), QStringLiteral("lin"));

    // Without the disk service running, a failure shows nothing and answers nothing.
    server.server().sessions().revoke(net().tokenID());
    EXPECT_FALSE(net().requestUserInfo());
    EXPECT_TRUE(net().strAccountName().isNull());
    // The condition is never true, so this just lets 200 ms pass. An alert may come after the call
    // that caused it has returned, and checking the log at once could miss it.
    TestSupport::waitUntil([] { return false; }, 200);
    EXPECT_FALSE(TestSupport::logContains(QStringLiteral("NOTE: alert")));
}

TEST_F(RestAccount, ConfigurationAndTerms)
{
    // The error starts out filled, so finding it empty after the call shows that success clears it
    // and does not merely leave it alone.
    std::optional<DVError> error = DVError(NSPOSIXErrorDomain, 1);
    const auto oem = net().getOEMConfigBySection(&error);
    ASSERT_TRUE(oem);
    EXPECT_FALSE(error);
    EXPECT_TRUE(oem->contains(QStringLiteral("autoPopUserAgreement")));
    // The last logged body is compared as a JSON object, so spacing and key order do not matter,
    // but an additional key would fail.
    const auto body = QJsonDocument::fromJson(server.server().requestLog().entriesFor(QStringLiteral("config.getoemconfigbysection")).last().body).object();
    EXPECT_EQ(body, QJsonObject({{QStringLiteral("section"), QStringLiteral("dorvane")}}));

    // The order matters: the state is read as false, the agreement is sent, and the second reading
    // must come back true from the server.
    const auto before = net().getAgreedToTermsOfUseState(&error);
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->value(QStringLiteral("agreedtotermsofuse")).toBool());
    EXPECT_TRUE(net().agreedToTermsOfUse(&error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(net().getAgreedToTermsOfUseState(&error)->value(QStringLiteral("agreedtotermsofuse")).toBool());

    const auto config = net().getServerConfig();
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->value(QStringLiteral("https")).toBool());
    EXPECT_EQ(config->value(QStringLiteral("server_version")).toInt(), 6);
    // The server speaks HTTPS: its host information's "https_port".
    EXPECT_EQ(net().getHostInfo(), server.authPort());

    const auto share = net().getDocShareConfig(&error);
    ASSERT_TRUE(share);
    EXPECT_TRUE(share->value(QStringLiteral("out_link")).toMap().value(QStringLiteral("enable_user_doc_out_link_share")).toBool());
}

TEST_F(RestAccount, FailuresOfTheOperationsWithAnErrorOutParameter)
{
    // A refusal comes with the parsed error reply.
    server.addFault(RestTest::errorFault(QStringLiteral("config.getoemconfigbysection"), 404000));
    std::optional<DVError> error;
    // This operation hands back the refusal's reply and also fills the error, so a caller cannot
    // take a returned map as success. `getDocShareConfig` below returns nothing for a refusal.
    const auto refused = net().getOEMConfigBySection(&error);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->value(QStringLiteral("errcode")).toInt(), 404000);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 404000);

    // A reply that is not JSON: nothing, and the parse error.
    server.addFault(RestTest::faultFor(QStringLiteral("user.agreedtotermsofuse"), Fault::Kind::NotJson));
    // The error still holds 404000 from the step before, so the new domain shows that it was
    // replaced.
    EXPECT_FALSE(net().agreedToTermsOfUse(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("NSCocoaErrorDomain"));

    // The share configuration hands out only a refusal; without a reply the error stays as it was.
    server.addFault(RestTest::errorFault(QStringLiteral("perm1.getsharedocconfig"), 401001));
    EXPECT_FALSE(net().getDocShareConfig(&error));
    EXPECT_EQ(error->code(), 401001);
    server.addFault(RestTest::dropFault(QStringLiteral("perm1.getsharedocconfig")));
    // A value that no step produces tells an untouched error from one that was cleared or
    // overwritten. Without it, the 401001 left by the refusal could be mistaken for a new result.
    const DVError marker(NSPOSIXErrorDomain, 77);
    error = marker;
    EXPECT_FALSE(net().getDocShareConfig(&error));
    EXPECT_EQ(error, marker);
    // Drops whatever remains of the earlier faults, so that the next step meets only its own.
    server.clearFaults();

    // The host information without a reply.
    server.addFault(RestTest::dropFault(QStringLiteral("redirect.gethostinfo")));
    EXPECT_TRUE(net().getHostInfo().isNull());
}

TEST_F(RestAccount, PasswordControlShowsItsAlertAndAnswersNoAccount)
{
    // The reply does name the account, so the null answer below can only come from "pwdcontrol"
    // and not from a missing field.
    Fault controlled = RestTest::faultFor(QStringLiteral("user.get"), Fault::Kind::Reply);
    controlled.reply = {{QStringLiteral("account"), QStringLiteral("lin")}, {QStringLiteral("pwdcontrol"), QStringLiteral("1")}};
    server.addFault(controlled);
    EXPECT_TRUE(net().strAccountName().isNull());
    // The alert may be logged after the call has returned, hence the wait instead of a single
    // look.
    ASSERT_TRUE(TestSupport::waitUntil([] { return TestSupport::logContains(QStringLiteral("NOTE: alert")); }));

    // As a number it is the same switch.
    controlled.reply.insert(QStringLiteral("pwdcontrol"), 1);
    server.addFault(controlled);
    EXPECT_TRUE(net().strAccountName().isNull());
    // Only the switch differs from the reply before. With 0 the account name comes through, so it
    // is the value that counts and not the presence of the field.
    controlled.reply.insert(QStringLiteral("pwdcontrol"), 0);
    server.addFault(controlled);
    EXPECT_EQ(net().strAccountName(), QStringLiteral("lin"));
}
