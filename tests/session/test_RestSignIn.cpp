// The server check, the server change, the sign-ins, the token refresh, the version check, the
// password change and the sign-out, against the local server over HTTPS.
#include "session/AppUpdateList.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "session/NeedModifyPassword.h"
#include "tests/session/rest_fixture.h"

#include "docserver/RequestLog.h"
#include "docserver/ServerContext.h"
#include "docserver/SessionStore.h"
#include "platform/Dispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>

namespace {

DVNetworking& net()
{
    return DVNetworking::sharedNetworking();
}

// The sign-in record as another program reads it from its file (and the keyring).
DVGlobeInformation::Snapshot recordOnDisk()
{
    // A fresh object on the same path is built for each call, so the answer comes from what was
    // written and not from the values the shared record holds in memory.
    DVGlobeInformation reader(net().globeInfo().path(), true);
    return reader.snapshot();
}

// The count lets a test tell a handle that ran once from one that ran twice or not at all. An
// empty error means success only together with a count of 1.
struct HandleResult {
    int calls = 0;
    std::optional<DVError> error;
};

HandleResult passwordSignIn(const QString& account, const QString& password)
{
    HandleResult result;
    // The lambda writes into a local by reference, and that local is returned right after the
    // call. This relies on the handle having run by the time loginWithAccountName returns; the
    // tests that expect calls to be 1 check it.
    net().loginWithAccountName(account, password, [&](const std::optional<DVError>& error) {
        ++result.calls;
        result.error = error;
    });
    return result;
}

class RestSignIn : public ::testing::Test {
protected:
    // The tweak is handed to the server's constructor because options such as the lock limit or
    // the latest client version must be set before the server runs. Derived fixtures pass their
    // own; the default is an empty function.
    explicit RestSignIn(const std::function<void(DocServerOptions&)>& tweak = {}) : server(tweak) {}
    void SetUp() override
    {
        // The version check sends the application version, so it is fixed here.
        // PasswordSignInStoresTheAccountAndRefreshesTheToken expects 1.0.0 in the request, and
        // RestSignInOutdated sets it against 9.0.0.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
        server.useForClient();
        lin = server.addAccount(QStringLiteral("lin"), QStringLiteral("secret"), QStringLiteral("Lin Wei"));
    }

    // Reads the newest logged request for the target. If there was none, the object is empty and a
    // lookup in it gives an empty string or 0, so an expectation of a real value fails without a
    // crash.
    QJsonObject lastBody(const QString& target)
    {
        const auto entries = server.server().requestLog().entriesFor(target);
        return entries.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(entries.last().body).object();
    }

    RestTest::LocalServer server;
    Account lin;
};

} // namespace

TEST_F(RestSignIn, ReachabilityPingsBothPorts)
{
    EXPECT_TRUE(net().reachability());
    EXPECT_EQ(server.requestCount(QStringLiteral("ping"), QStringLiteral("auth")), 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("ping"), QStringLiteral("file")), 1);

    server.addFault(RestTest::dropFault(QStringLiteral("ping"), QStringLiteral("auth")));
    // With the auth ping dropped, the file count stays at the 1 from the first check. That shows
    // the auth port is asked first and that its failure ends the check.
    EXPECT_FALSE(net().reachability());
    EXPECT_EQ(server.requestCount(QStringLiteral("ping"), QStringLiteral("file")), 1); // the file port was not asked
    server.clearFaults();

    // Only the file port hangs: the check gives up after its 5 seconds.
    Fault hangFile = RestTest::faultFor(QStringLiteral("ping"), Fault::Kind::Delay);
    hangFile.port = QStringLiteral("file");
    // 20 seconds is well past the client's own limit, so it is the client's timeout that ends the
    // wait and not the late reply.
    hangFile.delayMs = 20000;
    server.addFault(hangFile);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(net().reachability());
    // The lower bound shows that the check really waited instead of failing at once, with half a
    // second of slack below 5. The upper bound leaves room for a slow machine yet stays under the
    // 20 second delay.
    EXPECT_GE(clock.elapsed(), 4500);
    EXPECT_LT(clock.elapsed(), 12000);
}

TEST_F(RestSignIn, ServerChangeStoresTheServerOnlyWhenBothPortsAnswer)
{
    const QString address = server.server().host();
    // A known token is planted so that the steps below can tell a call that did nothing from one
    // that emptied it.
    net().globeInfo().setTokenID(QStringLiteral("old-token"));

    // No handle: nothing happens, not even to the token.
    net().serverConfigWithServer(address, server.authPort(), server.filePort(), {});
    EXPECT_EQ(net().tokenID(), QStringLiteral("old-token"));

    // The file port does not answer: 2, nothing stored.
    net().globeInfo().setServer(DVGlobeServer(QStringLiteral("old.example"), QStringLiteral("1"), QStringLiteral("2")));
    server.addFault(RestTest::dropFault(QStringLiteral("ping"), QStringLiteral("file")));
    // Both values are atomic because the handle runs on another thread than the test. 0 stands for
    // no answer yet, and onMainThread starts as true so that only a handle that has run can turn
    // it to false.
    std::atomic<int> answer{0};
    std::atomic<bool> onMainThread{true};
    net().serverConfigWithServer(address, server.authPort(), server.filePort(), [&](int handle) {
        // The thread is noted before the answer. The test's wait ends as soon as answer changes,
        // so in the other order it could read onMainThread too early.
        onMainThread = Dispatch::isMainThread();
        answer = handle;
    });
    // The token is gone before the pings have answered, so a server change that fails still costs
    // the user the sign-in.
    EXPECT_TRUE(net().tokenID().isEmpty()); // emptied at once
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answer != 0; }, 20000));
    EXPECT_EQ(answer, 2);
    EXPECT_FALSE(onMainThread);
    // The planted address is still there, which shows that one answering port out of two is not
    // enough to replace the stored server.
    EXPECT_EQ(net().serverAddress(), QStringLiteral("old.example"));
    server.clearFaults();

    // Both answer: 1, stored and written.
    answer = 0;
    // The reset to 0 above is needed: a leftover 2 would end the wait below before this call had
    // answered.
    net().serverConfigWithServer(address, server.authPort(), server.filePort(), [&](int handle) { answer = handle; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answer != 0; }, 20000));
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(net().serverAddress(), address);
    EXPECT_EQ(net().serverFilePort(), server.filePort());
    const auto disk = recordOnDisk();
    EXPECT_EQ(disk.address, address);
    EXPECT_EQ(disk.authPort, server.authPort());
    EXPECT_EQ(disk.filePort, server.filePort());
    // The emptied token has reached the file too, so a program reading it cannot go on with the
    // token of the former server.
    EXPECT_TRUE(disk.tokenID.isEmpty());
}

TEST_F(RestSignIn, PasswordSignInStoresTheAccountAndRefreshesTheToken)
{
    const HandleResult result = passwordSignIn(QStringLiteral("lin"), QStringLiteral("secret"));
    EXPECT_EQ(result.calls, 1);
    // The streamed text is evaluated only when the assertion fails, and then there is an error to
    // dereference.
    ASSERT_FALSE(result.error) << result.error->debugDescription().toStdString();

    const auto record = net().globeInfo().snapshot();
    EXPECT_EQ(record.name, QStringLiteral("lin"));
    EXPECT_EQ(record.userID, lin.userid);
    EXPECT_FALSE(record.tokenID.isEmpty());
    // The server's own session store answers for this pair of user and token, so the stored token
    // is one the server accepts and not merely some non-empty text.
    EXPECT_FALSE(server.server().sessions().validate(lin.userid, record.tokenID).isEmpty());
    const auto disk = recordOnDisk();
    EXPECT_EQ(disk.userID, lin.userid);
    // The file must hold the same token as memory. If a token were stored without being written,
    // other programs would read an outdated one.
    EXPECT_EQ(disk.tokenID, record.tokenID);
    EXPECT_EQ(net().notLoginAccountName(), QStringLiteral("lin"));
    EXPECT_EQ(net().dicUpdateVersion().value(QStringLiteral("result")).toString(), QStringLiteral("ok"));

    // What was sent: the version check naming this platform, the password, the device, then
    // the refresh.
    EXPECT_EQ(lastBody(QStringLiteral("update.check")).value(QStringLiteral("platform")).toString(), QStringLiteral("linux"));
    EXPECT_EQ(lastBody(QStringLiteral("update.check")).value(QStringLiteral("version")).toString(), QStringLiteral("1.0.0"));
    const QJsonObject signIn = lastBody(QStringLiteral("auth1.getnew"));
    EXPECT_EQ(signIn.value(QStringLiteral("account")).toString(), QStringLiteral("lin"));
    // The server decrypted the password with its private key (the sign-in worked); its log keeps none.
    EXPECT_TRUE(signIn.contains(QStringLiteral("password")));
    // The device description and the version check are filled independently: this one says Mac
    // while update.check above names linux.
    EXPECT_EQ(signIn.value(QStringLiteral("deviceinfo")).toObject().value(QStringLiteral("devicetype")).toString(), QStringLiteral("Mac"));
    // The test made no refresh call itself; the sign-in sends this one. The user ID in it comes
    // from the getnew reply.
    const QJsonObject refresh = lastBody(QStringLiteral("auth1.refreshtoken"));
    EXPECT_EQ(refresh.value(QStringLiteral("expirestype")).toInt(), 2);
    EXPECT_EQ(refresh.value(QStringLiteral("userid")).toString(), lin.userid);
    EXPECT_FALSE(TestSupport::logContains(QStringLiteral("refreshToken failed")));
}

TEST_F(RestSignIn, RefusedSignInsReachTheHandleAndStoreNothing)
{
    // A non-ASCII password is sent as its UTF-8 bytes.
    server.addAccount(QStringLiteral("mei"), QStringLiteral("密码-pässwort"));
    EXPECT_FALSE(passwordSignIn(QStringLiteral("mei"), QStringLiteral("密码-pässwort")).error);
    RestTest::signOutLocally();

    // The sign-out before this step matters: with the user ID of the earlier sign-in still in the
    // record, the check that it is empty would say nothing about the refusal.
    const HandleResult wrong = passwordSignIn(QStringLiteral("lin"), QStringLiteral("guess"));
    EXPECT_EQ(wrong.calls, 1);
    ASSERT_TRUE(wrong.error);
    // An error from a server reply carries this domain. Errors raised in the client, such as a
    // password that cannot be encrypted, carry NSPOSIXErrorDomain instead.
    EXPECT_EQ(wrong.error->domain(), QStringLiteral("com.valcrest"));
    EXPECT_EQ(wrong.error->code(), 401003);
    // The counterpart of the 401013 case below: a wrong password alone must not send the user to
    // the password change.
    EXPECT_FALSE(NeedModifyPassword::needModifyPassword(*wrong.error));
    EXPECT_TRUE(net().userID().isEmpty());
    // The name is lin although this sign-in was refused. It follows the last password sign-in that
    // was tried and is kept apart from the record, whose user ID stays empty.
    EXPECT_EQ(net().notLoginAccountName(), QStringLiteral("lin"));

    // The server wants a new password.
    server.addFault(RestTest::errorFault(QStringLiteral("auth1.getnew"), 401013, QStringLiteral("密码已过期")));
    // Name and password are right here, so the refusal comes from the injected fault alone. The
    // server's text must reach the caller unchanged.
    const HandleResult expired = passwordSignIn(QStringLiteral("lin"), QStringLiteral("secret"));
    ASSERT_TRUE(expired.error);
    EXPECT_TRUE(NeedModifyPassword::needModifyPassword(*expired.error));
    EXPECT_EQ(expired.error->localizedDescription(), QStringLiteral("密码已过期"));

    // JSON without "expires": one call with an error, nothing stored.
    Fault noExpiry = RestTest::faultFor(QStringLiteral("auth1.getnew"), Fault::Kind::Reply);
    // The user ID and the token are present and usable by themselves. That neither is stored shows
    // that the reply is checked as a whole before the record is touched.
    noExpiry.reply = {{QStringLiteral("userid"), lin.userid}, {QStringLiteral("tokenid"), QStringLiteral("t")}};
    server.addFault(noExpiry);
    const HandleResult unexpected = passwordSignIn(QStringLiteral("lin"), QStringLiteral("secret"));
    EXPECT_EQ(unexpected.calls, 1);
    EXPECT_TRUE(unexpected.error);
    EXPECT_TRUE(net().userID().isEmpty());
    EXPECT_TRUE(net().tokenID().isEmpty());

    // A reply that is not JSON: one call with an error, nothing stored.
    server.addFault(RestTest::faultFor(QStringLiteral("auth1.getnew"), Fault::Kind::NotJson));
    const HandleResult page = passwordSignIn(QStringLiteral("lin"), QStringLiteral("secret"));
    EXPECT_EQ(page.calls, 1);
    EXPECT_TRUE(page.error);
    EXPECT_TRUE(net().userID().isEmpty());
    // The file is read as well, since a half-finished sign-in written there would be taken up by
    // other programs.
    EXPECT_TRUE(recordOnDisk().userID.isEmpty());
}

class RestSignInLocking : public RestSignIn {
protected:
    // A limit of 2 makes the second wrong password the one that locks the account, so two attempts
    // are enough for the test.
    RestSignInLocking() : RestSignIn([](DocServerOptions& o) { o.failedSignInsBeforeLock = 2; }) {}
};

TEST_F(RestSignInLocking, ALockedAccountTellsTheRemainingTime)
{
    // The first wrong password only counts toward the limit, so its result is not looked at. The
    // second reaches the 2 and is answered with 401020 instead of the 401003 of an ordinary wrong
    // password.
    passwordSignIn(QStringLiteral("lin"), QStringLiteral("guess"));
    const HandleResult locked = passwordSignIn(QStringLiteral("lin"), QStringLiteral("guess"));
    ASSERT_TRUE(locked.error);
    EXPECT_EQ(locked.error->code(), 401020);
    // The remaining time is taken out of the error the handle received, as text, so telling it to
    // the user needs no further request.
    EXPECT_EQ(NeedModifyPassword::lockTime(*locked.error), QStringLiteral("30"));
}

// A certificate whose RSA key has a public exponent of 66 bits: it loads, yet every encryption with it
// fails (the library refuses such an exponent with a modulus over 3072 bits).
const char* const kKeyThatCannotEncrypt =
    "MIIEfzCCAtegAwIBAgIUENZyErTmBTQ0/Lp7zQJAjkWM0oEwDQYJKoZIhvcNAQELBQAwOzE5MDcGA1UEAwwwa2V5IHdpdGggYSBw"
    "dWJsaWMgZXhwb25lbnQgbm8gZW5jcnlwdGlvbiBhY2NlcHRzMCAXDTI2MTIyNzAzMTI1N1oYDzIxMjYxMjAzMDMxMjU3WjA7MTkw"
    "NwYDVQQDDDBrZXkgd2l0aCBhIHB1YmxpYyBleHBvbmVudCBubyBlbmNyeXB0aW9uIGFjY2VwdHMwggG4MA0GCSqGSIb3DQEBAQUA"
    "A4IBpQAwggGgAoIBkQCrbI/VYZlw7RQx6gXRNQAipgRebeUmEos98YjPQ+raaNDCt0fHuYesAM1PkLkdWQR2hXGr2n95R9j96PUh"
    "RQnIaDZsCesU2C3BPZ5VD1mwf7Tq0nMv4CLZ5fN2g/87ih4GIFzY0iFWjpwiqQuFhITaU+7j8JJ3zrsSviGokPOCFk3Knciomy+j"
    "Cdgykx5jR2mg1G1d0CD0jV9+SVtJojLz4JceJFEWgDxh8qVzqNZNnO2XIGQnTv/FYmrsO9gj+VndqX/tchdSa7rqwR0sI5rQ6pQx"
    "cvgUuxJU/I+26GF5sGSs79/fGFyUx9ERUT4+wyL4b/8oiSHiFNUcHavTN2kI6DGfzQVN0LbQv3ghW3nrTU+Pmc5H5Q+xUf5ezTFq"
    "l8FBAbx4tcIoBwnVZ95P412ULZKjdqX52aLo9bOn+hDqwFN3SN725VpKWjrHv+t6AuyPCgFiBhLGkVcqy4SnYlR6NHNhpKUeLTd+"
    "51TeSva+n5ibL1TAUGoKpJnqO0vlJkX07N71Xhrwd13IPfh/q7nbAgkCAAAAAAAAAIOjUzBRMB0GA1UdDgQWBBQyS1+/RIl58+zK"
    "OGlb/9cjsolK/DAfBgNVHSMEGDAWgBQyS1+/RIl58+zKOGlb/9cjsolK/DAPBgNVHRMBAf8EBTADAQH/MA0GCSqGSIb3DQEBCwUA"
    "A4IBkQCnxpcSUE8uqZp2CO/KYfyNUh4rM22fpY7wvD797w7JDuB03Z4LEgOmABJae8LkN7FSPCZPlCJ/0H6Z8kjUme02kWeYJLAZ"
    "MvyjUpQqVmj+KGO90uli1MOXnnWoGAw+6fsfiPqRN0Qpt4b3JayX/QcNiMsFhPhuPwekjm+7Uv9JFzgMJ/XmCluzVzoCh4JAOjqB"
    "CnntK51JAhldQKl8K2JLeYBQl9aWrYTtVrl7QAd7aYNNPVM3FGcRUXh+8vuUcKJuVUHmx0smdfV9nvV/HuFsLY1CoMTwyv+wd3et"
    "u6dgDVD6ulKzPFOCFQYQdgzqIQCFv2ADxTfYm7gInUjtJ1ukUax8HiJnQp8jXcyDkU7HRYeX7pmXkP7+fr8XRLFqFlFLHzTRsXA4"
    "Gzm6+St+wihBCvP2YBV+g4S0rjQhV/ZVC1XEdMo96jZyN36oL1EKgrux9+Sq/kA8qd2U8gpA6EBdjcJIickXn0pV91sDsH1Q07dh"
    "whI1np6Qqcvr+pdWo9gaG8+EGB72PeD3By4Mw95J";

// Runs three causes of failure through the sign-in and through the password change, with the old
// and the new password in turn. They must all report the same error, and none may reach the
// server.
TEST_F(RestSignIn, APasswordThatCannotBeEncryptedIsNeverSentAndBothPathsSayWhy)
{
    // This good sign-in leaves a token that a refused one could overwrite, and the account name
    // without which a password change would stop before it gets to the encryption.
    ASSERT_FALSE(passwordSignIn(QStringLiteral("lin"), QStringLiteral("secret")).error);
    TestSupport::ScratchFolder folder;
    const QString unusableKey = folder.filePath(QStringLiteral("unusable.der"));
    ASSERT_TRUE(TestSupport::writeFile(unusableKey, QByteArray::fromBase64(kKeyThatCannotEncrypt)));
    // The name only labels failed expectations. The other fields are the input, a password and a
    // key file, and the code and text that must come back.
    struct Case {
        const char* name;
        QString password;
        QString keyFile;
        qint64 code;
        QString text;
    };
    const QString serverKey = server.server().publicKeyPath();
    const QString tokenBefore = net().tokenID();
    // Only the length case has a code of its own, EMSGSIZE for 400 characters. The missing key and
    // the failing encryption share DVErrorCodeGeneric, so a caller can tell those two apart by the
    // text alone.
    const std::vector<Case> cases = {
        {"too long", QString(400, QLatin1Char('p')), serverKey, EMSGSIZE, QStringLiteral("密码太长，无法加密发送。")},
        {"no key", QStringLiteral("secret"), folder.filePath(QStringLiteral("missing.der")), DVErrorCodeGeneric,
         QStringLiteral("无法读取服务器的公钥，不能发送密码。")},
        {"encryption fails", QStringLiteral("secret"), unusableKey, DVErrorCodeGeneric,
         QStringLiteral("密码加密失败，不能发送密码。")},
    };
    for (const Case& c : cases) {
        // The key path is switched after a sign-in that worked with the good key. The cases with
        // the password "secret" can fail only if the key is read again for each attempt and not
        // kept from before.
        qputenv("DORVANE_PUBLIC_KEY_FILE", c.keyFile.toUtf8());
        const HandleResult signIn = passwordSignIn(QStringLiteral("lin"), c.password);
        std::optional<DVError> changeNew, changeOld;
        // The two passwords of a change are encrypted separately, so the case's password is tried
        // first as the new one and then as the old one. For the length case the other password is
        // fine, which pins the error to the long one.
        net().changeThePassword(QStringLiteral("secret"), c.password, &changeNew);
        net().changeThePassword(c.password, QStringLiteral("secret"), &changeOld);
        // The good path is put back before the assertions. A failed ASSERT_TRUE leaves the test at
        // once and would otherwise hand the broken key to the tests that follow.
        qputenv("DORVANE_PUBLIC_KEY_FILE", serverKey.toUtf8());
        EXPECT_EQ(signIn.calls, 1) << c.name;
        for (const std::optional<DVError>& error : {signIn.error, changeNew, changeOld}) {
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ(error->domain(), NSPOSIXErrorDomain) << c.name;
            EXPECT_EQ(error->code(), c.code) << c.name;
            EXPECT_EQ(error->description(), c.text) << c.name;
        }
    }
    EXPECT_EQ(net().tokenID(), tokenBefore); // a refused sign-in stores nothing
    // The three refused sign-ins added nothing to the 1 of the first sign-in, and the six password
    // changes left the count below at 0.
    EXPECT_EQ(server.requestCount(QStringLiteral("auth1.getnew")), 1); // only the first, good sign-in
    EXPECT_EQ(server.requestCount(QStringLiteral("auth1.modifypassword")), 0);
}

class RestSignInOutdated : public RestSignIn {
protected:
    // The client reports 1.0.0 and the server offers 9.0.0 as a forced update, so the version
    // check has a reason to refuse the sign-in.
    RestSignInOutdated()
        : RestSignIn([](DocServerOptions& o) {
              o.latestClientVersion = QStringLiteral("9.0.0");
              o.forcedUpdate = true;
          })
    {
    }
};

TEST_F(RestSignInOutdated, AnOutdatedClientIsRefusedUntilTheUpdatePromptWasAnswered)
{
    // The refusal is made in the client: it has the POSIX domain and code 9999, and no getnew
    // request was sent. So the version check comes before the password leaves the machine.
    const HandleResult refused = passwordSignIn(QStringLiteral("lin"), QStringLiteral("secret"));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain(), NSPOSIXErrorDomain);
    EXPECT_EQ(refused.error->code(), 9999);
    EXPECT_FALSE(refused.error->localizedDescription().isEmpty());
    EXPECT_EQ(server.requestCount(QStringLiteral("auth1.getnew")), 0);
    // The reply of the version check is kept even though the sign-in was refused, so it can still
    // be read afterwards.
    EXPECT_EQ(net().dicUpdateVersion().value(QStringLiteral("result")).toString(), QStringLiteral("forced"));

    // The prompt was answered ("ShownUpdateWindow" in the user's "AppUpdate" list): the sign-in goes on.
    ASSERT_TRUE(AppUpdateList::setShownUpdateWindow(true));
    // Nothing changed on the server, which still asks for the forced update. The stored flag alone
    // lets the same call through.
    EXPECT_FALSE(passwordSignIn(QStringLiteral("lin"), QStringLiteral("secret")).error);
    EXPECT_EQ(net().userID(), lin.userid);
}

class RestTicketSignIn : public RestSignIn {
protected:
    // The server has to know the third-party ID that loginWithTicket sends below; the two strings
    // must match.
    RestTicketSignIn() : RestSignIn([](DocServerOptions& o) { o.thirdPartyId = QStringLiteral("sso"); }) {}
};

TEST_F(RestTicketSignIn, TicketSignInStoresTheGivenUserName)
{
    // A marker value: it must still be there after the ticket sign-in, because that name belongs
    // to password sign-ins.
    net().setNotLoginAccountName(QStringLiteral("earlier"));
    const QString ticket = server.server().sessions().issueTicket(lin.userid);
    HandleResult result;
    net().loginWithTicket(ticket, QStringLiteral("Lin Wei"), QStringLiteral("sso"), [&](const std::optional<DVError>& error) {
        ++result.calls;
        result.error = error;
    });
    EXPECT_EQ(result.calls, 1);
    ASSERT_FALSE(result.error) << result.error->debugDescription().toStdString();
    // The stored name is the one the caller passed in and not the account name lin. The user ID,
    // in contrast, comes from the server.
    EXPECT_EQ(net().globeInfo().snapshot().name, QStringLiteral("Lin Wei"));
    EXPECT_EQ(net().userID(), lin.userid);
    EXPECT_EQ(recordOnDisk().name, QStringLiteral("Lin Wei"));
    EXPECT_EQ(net().notLoginAccountName(), QStringLiteral("earlier"));
    // Unlike a password sign-in, a ticket sign-in sends no version check.
    EXPECT_EQ(server.requestCount(QStringLiteral("update.check")), 0);
    EXPECT_EQ(lastBody(QStringLiteral("auth1.getbythirdparty")).value(QStringLiteral("thirdpartyid")).toString(), QStringLiteral("sso"));

    // A ticket is good once.
    RestTest::signOutLocally();
    net().loginWithTicket(ticket, QStringLiteral("Lin Wei"), QStringLiteral("sso"), [&](const std::optional<DVError>& error) {
        result.error = error;
    });
    // The first use left the error empty, so an error here can only come from the second call. The
    // server gives a used ticket the same code as a wrong password, 401003.
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code(), 401003);
    EXPECT_TRUE(net().userID().isEmpty());

    // A password change needs the account name of a password sign-in; without one nothing is sent.
    net().setNotLoginAccountName(QString());
    std::optional<DVError> error;
    // Both passwords are given, so the missing name is the only reason to stop. The caller gets an
    // error although no request was made.
    net().changeThePassword(QStringLiteral("secret"), QStringLiteral("new-secret"), &error);
    EXPECT_TRUE(error);
    EXPECT_EQ(server.requestCount(QStringLiteral("auth1.modifypassword")), 0);
}

TEST_F(RestSignIn, RefreshVersionCheckAndWebToken)
{
    ASSERT_FALSE(passwordSignIn(QStringLiteral("lin"), QStringLiteral("secret")).error);
    // On success the answer is the token's lifetime in seconds as the server has it configured. On
    // failure it is an invalid QVariant, as the last line of this test shows.
    EXPECT_EQ(net().refreshToken().toLongLong(), server.server().sessions().lifetimeSeconds());

    // The error is filled in beforehand, so the check below proves that a successful call clears
    // it and does not merely leave it alone.
    std::optional<DVError> error = DVError(NSPOSIXErrorDomain, 1);
    const auto version = net().requestCheckClientVersion(&error);
    ASSERT_TRUE(version);
    EXPECT_FALSE(error);
    EXPECT_EQ(version->value(QStringLiteral("result")).toString(), QStringLiteral("ok"));

    const QString webToken = net().getWebTokenid(QStringLiteral("lin"), QStringLiteral("secret"));
    EXPECT_FALSE(webToken.isEmpty());
    // The web token is a separate one: asking for it must not replace the token the client goes on
    // working with.
    EXPECT_NE(webToken, net().tokenID());
    // The web request differs from the client's own sign-in by ostype 6 instead of 5. Both go to
    // auth1.getnew, so the last logged body is the web one.
    EXPECT_EQ(lastBody(QStringLiteral("auth1.getnew")).value(QStringLiteral("deviceinfo")).toObject().value(QStringLiteral("ostype")).toInt(), 6);
    // This call has no error parameter, so a refusal shows itself only as an empty string.
    EXPECT_TRUE(net().getWebTokenid(QStringLiteral("lin"), QStringLiteral("guess")).isEmpty());

    // The token is revoked last because every signed request after this point would be refused.
    server.server().sessions().revoke(net().tokenID());
    EXPECT_FALSE(net().refreshToken().isValid());
}

TEST_F(RestSignIn, PasswordChange)
{
    ASSERT_FALSE(passwordSignIn(QStringLiteral("lin"), QStringLiteral("secret")).error);
    std::optional<DVError> error = DVError(NSPOSIXErrorDomain, 1);
    net().changeThePassword(QStringLiteral("guess"), QStringLiteral("new-secret"), &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 401003);

    // The error still holds the 401003 of the refused attempt, so finding it empty afterwards
    // shows that success resets it.
    net().changeThePassword(QStringLiteral("secret"), QStringLiteral("new-secret"), &error);
    EXPECT_FALSE(error) << error->debugDescription().toStdString();
    const QJsonObject body = lastBody(QStringLiteral("auth1.modifypassword"));
    EXPECT_EQ(body.value(QStringLiteral("account")).toString(), QStringLiteral("lin"));
    EXPECT_FALSE(body.contains(QStringLiteral("deviceinfo")));
    // The local sign-out empties the client's record, so the sign-in below starts afresh and
    // proves that the server now takes the new password.
    RestTest::signOutLocally();
    EXPECT_FALSE(passwordSignIn(QStringLiteral("lin"), QStringLiteral("new-secret")).error);
}

TEST_F(RestSignIn, SignOutEmptiesTheRecordEvenWhenTheServerFails)
{
    int calls = 0;
    // Without a signed-in user the handle is not called either, so a caller cannot wait for it in
    // that state.
    net().logoutCurrentAccountWithHandle([&] { ++calls; });
    EXPECT_EQ(calls, 0); // not signed in: nothing at all
    EXPECT_EQ(server.requestCount(QStringLiteral("auth1.logout")), 0);

    ASSERT_FALSE(passwordSignIn(QStringLiteral("lin"), QStringLiteral("secret")).error);
    // The token is copied first because the sign-out empties the record, and the server's session
    // store is asked about it afterwards.
    const QString token = net().tokenID();
    net().logoutCurrentAccountWithHandle([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    // The session is gone on the server as well; emptying only the local record would leave the
    // token valid.
    EXPECT_TRUE(server.server().sessions().validate(lin.userid, token).isEmpty());
    const auto record = net().globeInfo().snapshot();
    EXPECT_TRUE(record.name.isEmpty() && record.userID.isEmpty() && record.tokenID.isEmpty());
    // The server address outlives the sign-out. The next sign-in in this test depends on that, as
    // it sets no server again.
    EXPECT_FALSE(record.address.isEmpty());
    EXPECT_TRUE(recordOnDisk().userID.isEmpty());
    EXPECT_TRUE(recordOnDisk().tokenID.isEmpty());

    ASSERT_FALSE(passwordSignIn(QStringLiteral("lin"), QStringLiteral("secret")).error);
    // With the logout request dropped, the user must still end up signed out locally and the
    // handle must still run, which brings the count from 1 to 2.
    server.addFault(RestTest::dropFault(QStringLiteral("auth1.logout")));
    net().logoutCurrentAccountWithHandle([&] { ++calls; });
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(net().userID().isEmpty());
}
