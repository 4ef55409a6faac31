// Sign-in, sessions, keys and the account and configuration services, over HTTPS with the server's CA.
#include "tests/docserver/docserver_fixture.h"

#include "docserver/AccountStore.h"
#include "docserver/Rights.h"
#include "docserver/SessionStore.h"

#include <QFile>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <sys/stat.h>

using namespace DocServerTest;

namespace {

// A POST through libcurl, the client's HTTP library, with verification on; answers curl's result code.
// Without withLength the request carries no Content-Length at all (an empty body all the same).
CURLcode curlPost(const QString& url, const QString& caFile, bool withLength = true, long* status = nullptr)
{
    CURL* curl = curl_easy_init();
    // Named copies, because the options below take bare pointers and a temporary would be gone at
    // the end of its statement.
    const QByteArray u = url.toUtf8(), ca = caFile.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, u.constData());
    if (withLength) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
        // An explicit empty body. With CURLOPT_POST and no fields, libcurl would read the body
        // from standard input.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    } else {
        // Changes just the method word of what is otherwise a GET, so libcurl adds neither a body
        // nor a Content-Length.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "POST");
    }
    // The two settings check different things: PEER that the certificate chains up to a trusted
    // CA, HOST with the value 2 that it is issued for the host in the URL.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A server that waited for a body that never comes would end in a timeout result after ten
    // seconds, not in a test that hangs.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    // Throws the body away. It must report every byte as taken, or libcurl breaks off with a write
    // error. The plus turns the lambda into a plain function pointer, which a variadic function
    // needs.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    const CURLcode result = curl_easy_perform(curl);
    if (status)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, status);
    curl_easy_cleanup(curl);
    return result;
}

int modeOf(const QString& path)
{
    struct stat info {};
    // Keeps the permission bits and drops the file type. A path that can't be examined gives -1,
    // which equals no mode, so a comparison also fails when the file is missing.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Fixture with one server and one account per test. The members are initialised in the order they
// are declared, so the server is running before alice is added to it.
class AuthTest : public ::testing::Test {
protected:
    // The limit is set here so that the lock test can count on it; tests that send wrong passwords
    // for another reason must stay below three.
    TestServer t{[](DocServerOptions& o) { o.failedSignInsBeforeLock = 3; }};
    Account alice = t.addAccount(QStringLiteral("alice"), QStringLiteral("Secret-1"), QStringLiteral("Alice Liu"));
};

} // namespace

TEST_F(AuthTest, ServesPingOnBothPortsWithACertificateTheCaVouchesFor)
{
    EXPECT_EQ(t.ping(false).status, 200);
    EXPECT_EQ(t.ping(true).status, 200);
    // Host checking is on, so the certificate has to cover the numeric address as well as the
    // name, and on both ports.
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        for (const int port : {t.server().authPort(), t.server().filePort()}) {
            const QString url = QStringLiteral("https://%1:%2/v1/ping").arg(host).arg(port);
            EXPECT_EQ(curlPost(url, t.caFile()), CURLE_OK) << url.toStdString();
        }
    }
    // Without the CA the system's trust store rejects the certificate; nothing needs verification off.
    const QString url = QStringLiteral("https://127.0.0.1:%1/v1/ping").arg(t.server().authPort());
    // An empty caFile leaves libcurl with its default trust store, which doesn't know the CA this
    // server made for itself.
    EXPECT_EQ(curlPost(url, {}), CURLE_PEER_FAILED_VERIFICATION);
    // A POST without Content-Length has no body; it is answered, not kept waiting for one.
    long status = 0;
    EXPECT_EQ(curlPost(url, t.caFile(), false, &status), CURLE_OK);
    EXPECT_EQ(status, 200);
    const QString config = QStringLiteral("https://127.0.0.1:%1/v1/auth1?method=getconfig").arg(t.server().authPort());
    // status is written anew by each call, so the 200 below belongs to this request and is not
    // left over from the ping.
    EXPECT_EQ(curlPost(config, t.caFile(), false, &status), CURLE_OK);
    EXPECT_EQ(status, 200);
}

TEST_F(AuthTest, SignInHandsOutATokenThatSignedCallsAccept)
{
    const Reply reply = t.signInRaw(QStringLiteral("alice"), QStringLiteral("Secret-1"));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    EXPECT_EQ(reply.json().value(QStringLiteral("userid")).toString(), alice.userid);
    EXPECT_FALSE(reply.json().value(QStringLiteral("tokenid")).toString().isEmpty());
    EXPECT_GT(reply.json().value(QStringLiteral("expires")).toInteger(), 0);

    // The session pairs the id of the seeded account with the token just handed out, so the next
    // call shows that the server ties the two together.
    const Session session{alice.userid, reply.json().value(QStringLiteral("tokenid")).toString()};
    const Reply user = t.call(session, QStringLiteral("user"), QStringLiteral("get"));
    ASSERT_EQ(user.status, 200);
    EXPECT_EQ(user.json().value(QStringLiteral("account")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(user.json().value(QStringLiteral("name")).toString(), QStringLiteral("Alice Liu"));
    EXPECT_EQ(user.json().value(QStringLiteral("usertype")).toInt(), 1);
    EXPECT_FALSE(user.json().value(QStringLiteral("freezestatus")).toBool());
    // Sign-in names are matched ignoring case.
    EXPECT_EQ(t.signInRaw(QStringLiteral("ALICE"), QStringLiteral("Secret-1")).status, 200);
}

TEST_F(AuthTest, RefusesWrongCredentialsAlikeAndLocksTheAccountAfterRepeatedFailures)
{
    struct Case {
        const char* what;
        QJsonObject body;
    };
    // A properly encrypted, correct password, so the case that uses it with an unknown account can
    // fail because of the account alone.
    const QString right = QString::fromLatin1(encryptPassword(t.server().publicKeyPath(), "Secret-1"));
    // Differs from the right password just in the case of its first letter: passwords are compared
    // exactly, unlike sign-in names.
    const QString wrong = QString::fromLatin1(encryptPassword(t.server().publicKeyPath(), "secret-1"));
    // Exactly two rows name alice, and the count below depends on it. With a limit of three, one
    // more row for her would bring the lock on too early, and one fewer would leave the wrong
    // password below short of it.
    const Case cases[] = {
        {"unknown account", {{QStringLiteral("account"), QStringLiteral("nobody")}, {QStringLiteral("password"), right}}},
        {"no body", {}},
        {"not base64", {{QStringLiteral("account"), QStringLiteral("alice")}, {QStringLiteral("password"), QStringLiteral("%%%")}}},
        {"plain text", {{QStringLiteral("account"), QStringLiteral("alice")}, {QStringLiteral("password"), QStringLiteral("Secret-1")}}},
    };
    for (const Case& c : cases) {
        const Reply reply = t.callOpen(QStringLiteral("auth1"), QStringLiteral("getnew"), c.body);
        EXPECT_EQ(reply.status, 401) << c.what;
        // All rows expect the same status and code, so the answer doesn't tell an unknown account
        // from a bad password.
        EXPECT_EQ(reply.errcode(), 401003) << c.what;
        EXPECT_FALSE(reply.json().value(QStringLiteral("errmsg")).toString().isEmpty()) << c.what;
    }
    // Two of the cases above counted against alice; the third wrong password locks her out.
    const QJsonObject wrongBody{{QStringLiteral("account"), QStringLiteral("alice")}, {QStringLiteral("password"), wrong}};
    // This password decrypts properly and is simply wrong, yet it adds to the same count as the
    // two malformed ones: 2 + 1 = 3, and the code changes from 401003 to 401020.
    const Reply locked = t.callOpen(QStringLiteral("auth1"), QStringLiteral("getnew"), wrongBody);
    EXPECT_EQ(locked.errcode(), 401020);
    EXPECT_GE(locked.json().value(QStringLiteral("detail")).toObject().value(QStringLiteral("remainlockTime")).toInt(), 1);
    // Locked: even the right password is refused until the lock ends.
    EXPECT_EQ(t.signInRaw(QStringLiteral("alice"), QStringLiteral("Secret-1")).errcode(), 401020);
}

TEST_F(AuthTest, SessionsEndBySignOutExpiryAndRevocation)
{
    auto userGet = [&](const Session& s) { return t.call(s, QStringLiteral("user"), QStringLiteral("get")); };

    const Session a = t.signIn(QStringLiteral("alice"), QStringLiteral("Secret-1"));
    // Signing out is a signed call, so the token is still accepted here; the same token must fail
    // in the very next call.
    EXPECT_EQ(t.call(a, QStringLiteral("auth1"), QStringLiteral("logout"), {{QStringLiteral("ostype"), 5}}).status, 200);
    const Reply afterLogout = userGet(a);
    EXPECT_EQ(afterLogout.status, 401);
    EXPECT_EQ(afterLogout.errcode(), 401001);

    const Session b = t.signIn(QStringLiteral("alice"), QStringLiteral("Secret-1"));
    // The session is ended in the server's own store, so the test need not wait for a real expiry.
    t.server().sessions().expire(b.tokenid);
    EXPECT_EQ(userGet(b).errcode(), 401001);
    // The favourites check answers an array, and so does its session error.
    const Reply check = t.call(b, QStringLiteral("favorites"), QStringLiteral("check"),
                               {{QStringLiteral("docids"), QJsonArray{QStringLiteral("x")}}});
    ASSERT_EQ(check.array().size(), 1);
    EXPECT_EQ(check.array().at(0).toObject().value(QStringLiteral("errcode")).toInteger(), 401001);

    const Session c = t.signIn(QStringLiteral("alice"), QStringLiteral("Secret-1"));
    // The token and user id travel in the body, so refreshing goes through callOpen, without them
    // in the query.
    const QJsonObject refresh{{QStringLiteral("tokenid"), c.tokenid}, {QStringLiteral("expirestype"), 2},
                              {QStringLiteral("userid"), c.userid}};
    // The refresh must work before the revocation; otherwise the refusal below might have another
    // cause than the revoked token.
    EXPECT_GT(t.callOpen(QStringLiteral("auth1"), QStringLiteral("refreshtoken"), refresh)
                  .json().value(QStringLiteral("expires")).toInteger(), 0);
    t.server().sessions().revoke(c.tokenid);
    EXPECT_EQ(userGet(c).errcode(), 401001);
    // A revoked token can't be brought back by refreshing it.
    EXPECT_EQ(t.callOpen(QStringLiteral("auth1"), QStringLiteral("refreshtoken"), refresh).errcode(), 401001);

    // A token is only good with the user id it was issued for.
    const Account bob = t.addAccount(QStringLiteral("bob"), QStringLiteral("pw-bob"));
    const Session d = t.signIn(QStringLiteral("alice"), QStringLiteral("Secret-1"));
    // Both halves are genuine, bob's id and alice's token; just the pairing is wrong.
    EXPECT_EQ(userGet({bob.userid, d.tokenid}).errcode(), 401001);
    EXPECT_EQ(userGet({d.userid, QString()}).errcode(), 401001);
    // The same token still works with its own user id, so the refused attempts above did not end
    // the session.
    EXPECT_EQ(userGet(d).status, 200);
}

TEST_F(AuthTest, ChangesThePasswordSentEncrypted)
{
    auto change = [&](const QByteArray& oldPassword, const QByteArray& newPassword) {
        return t.callOpen(QStringLiteral("auth1"), QStringLiteral("modifypassword"),
                          {{QStringLiteral("account"), QStringLiteral("alice")},
                           {QStringLiteral("oldpwd"), QString::fromLatin1(encryptPassword(t.server().publicKeyPath(), oldPassword))},
                           {QStringLiteral("newpwd"), QString::fromLatin1(encryptPassword(t.server().publicKeyPath(), newPassword))}});
    };
    // A wrong old password is refused, and the next line, which still succeeds with the real one,
    // shows that the refusal changed nothing.
    EXPECT_EQ(change("not-it", "New-Secret-2").errcode(), 401003);
    EXPECT_EQ(change("Secret-1", "New-Secret-2").status, 200);
    // The old password stops working at once. This is the second wrong password at most, below the
    // fixture's limit of three, so the sign-in after it can't run into the lock.
    EXPECT_EQ(t.signInRaw(QStringLiteral("alice"), QStringLiteral("Secret-1")).errcode(), 401003);
    EXPECT_EQ(t.signInRaw(QStringLiteral("alice"), QStringLiteral("New-Secret-2")).status, 200);
}

TEST_F(AuthTest, TicketsOfTheOutsideIdentityServiceSignInOnce)
{
    // A server of its own, because the one in the fixture has no identity service set; the last
    // check uses that one for the contrast.
    TestServer withIdentity([](DocServerOptions& o) {
        o.thirdPartyId = QStringLiteral("idp-1");
        o.thirdPartyAuthServer = QStringLiteral("https://idp.example/login?service=dorvane");
    });
    const Account carol = withIdentity.addAccount(QStringLiteral("carol"), QStringLiteral("pw"));
    const QJsonObject thirdAuth = withIdentity.callOpen(QStringLiteral("auth1"), QStringLiteral("getconfig"))
                                      .json().value(QStringLiteral("thirdauth")).toObject();
    EXPECT_EQ(thirdAuth.value(QStringLiteral("id")).toString(), QStringLiteral("idp-1"));
    EXPECT_FALSE(thirdAuth.value(QStringLiteral("config")).toObject().value(QStringLiteral("authServer")).toString().isEmpty());

    // The ticket is issued directly in the session store, so no identity service has to run for
    // the test.
    const QString ticket = withIdentity.server().sessions().issueTicket(carol.userid);
    // The parameter t hides the fixture's server of the same name: in here it is the ticket, and
    // the call goes to withIdentity.
    auto signIn = [&](const QString& id, const QString& t) {
        return withIdentity.callOpen(QStringLiteral("auth1"), QStringLiteral("getbythirdparty"),
                                     {{QStringLiteral("thirdpartyid"), id},
                                      {QStringLiteral("params"), QJsonObject{{QStringLiteral("ticket"), t}}}});
    };
    // The wrong id is tried first. The same ticket then works with the right id, so a refusal does
    // not use it up.
    EXPECT_EQ(signIn(QStringLiteral("other-idp"), ticket).errcode(), 401003);
    const Reply first = signIn(QStringLiteral("idp-1"), ticket);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.json().value(QStringLiteral("userid")).toString(), carol.userid);
    // The first success spent the ticket, so the identical request is now refused.
    EXPECT_EQ(signIn(QStringLiteral("idp-1"), ticket).errcode(), 401003);
    // Without an identity service configured, no ticket signs in.
    EXPECT_FALSE(t.callOpen(QStringLiteral("auth1"), QStringLiteral("getconfig")).json().contains(QStringLiteral("thirdauth")));
}

TEST_F(AuthTest, AnswersTheAccountAndConfigurationServices)
{
    const Session s = t.signIn(QStringLiteral("alice"), QStringLiteral("Secret-1"));
    const QJsonObject config = t.callOpen(QStringLiteral("auth1"), QStringLiteral("getconfig")).json();
    EXPECT_EQ(config.value(QStringLiteral("server_version")).toInt(), 6);
    EXPECT_TRUE(config.value(QStringLiteral("https")).toBool());
    EXPECT_FALSE(config.value(QStringLiteral("enable_strong_pwd")).toBool());

    const QJsonObject host = t.callOpen(QStringLiteral("redirect"), QStringLiteral("gethostinfo")).json();
    // The port comes as text in this answer, so it is compared with text; reading it as a number
    // would give 0.
    EXPECT_EQ(host.value(QStringLiteral("https_port")).toString(), QString::number(t.server().authPort()));

    EXPECT_TRUE(t.call(s, QStringLiteral("config"), QStringLiteral("getoemconfigbysection"),
                       {{QStringLiteral("section"), QStringLiteral("dorvane")}})
                    .json().contains(QStringLiteral("autoPopUserAgreement")));
    EXPECT_TRUE(t.call(s, QStringLiteral("perm1"), QStringLiteral("getsharedocconfig"))
                    .json().value(QStringLiteral("out_link")).toObject().value(QStringLiteral("enable_user_doc_out_link_share")).toBool());

    // The quota counts the files of the user's own library.
    const Document mine = t.addLibrary(QStringLiteral("userdoc"), QStringLiteral("Alice Liu"), {{alice, Rights::Full}});
    // One file lies in a subfolder and one at the top: 1000 + 234 = 1234 bytes, so the sum has to
    // reach down into folders.
    t.addFile(t.addFolder(mine, QStringLiteral("Notes")), QStringLiteral("a.txt"), QByteArray(1000, 'a'));
    t.addFile(mine, QStringLiteral("b.txt"), QByteArray(234, 'b'));
    const QJsonObject quota = t.call(s, QStringLiteral("quota"), QStringLiteral("getuserquota"))
                                  .json().value(QStringLiteral("quotainfos")).toArray().at(0).toObject();
    EXPECT_EQ(quota.value(QStringLiteral("used")).toInteger(), 1234);
    // 1 << 30 is 1073741824 bytes, or 1 GiB.
    EXPECT_EQ(quota.value(QStringLiteral("quota")).toInteger(), 1 << 30);

    // The flag is read before and after the call that sets it, so the order of these three steps
    // matters.
    EXPECT_FALSE(t.call(s, QStringLiteral("user"), QStringLiteral("get")).json().value(QStringLiteral("agreedtotermsofuse")).toBool());
    EXPECT_EQ(t.call(s, QStringLiteral("user"), QStringLiteral("agreedtotermsofuse")).status, 200);
    EXPECT_TRUE(t.call(s, QStringLiteral("user"), QStringLiteral("get")).json().value(QStringLiteral("agreedtotermsofuse")).toBool());
}

// Doesn't use the fixture, because each row needs a server started with options of its own.
TEST(Auth, TheVersionCheckNeedsNoSessionAndTellsOfNewerVersions)
{
    struct Case {
        QString latest;
        bool forced;
        QString version;
        QString result;
    };
    // The version parts are compared as numbers: 1.9.0 is older than 1.10.0, although as text it
    // would sort after it. With no latest version set, or an equal one, the answer is ok; the
    // forced flag turns optional into forced.
    const Case cases[] = {
        {{}, false, QStringLiteral("1.0.0"), QStringLiteral("ok")},
        {QStringLiteral("1.2.0"), false, QStringLiteral("1.2.0"), QStringLiteral("ok")},
        {QStringLiteral("1.2.0"), false, QStringLiteral("1.1.9"), QStringLiteral("optional")},
        {QStringLiteral("1.10.0"), true, QStringLiteral("1.9.0"), QStringLiteral("forced")},
    };
    for (const Case& c : cases) {
        TestServer t([&](DocServerOptions& o) {
            o.latestClientVersion = c.latest;
            o.forcedUpdate = c.forced;
        });
        // As the client sends it before anyone signed in: empty user id and token.
        const Reply reply = post(t.server().authBaseUrl(), QStringLiteral("/v1/update?method=check&userid=&tokenid="),
                                 R"({"version": ")" + c.version.toUtf8() + R"(", "platform": "mac"})", t.caFile());
        EXPECT_EQ(reply.json().value(QStringLiteral("result")).toString(), c.result) << c.version.toStdString();
    }
}

TEST_F(AuthTest, AnswersUnknownMethodsAndMethodsOfTheOtherPortAsUnknown)
{
    const Session s = t.signIn(QStringLiteral("alice"), QStringLiteral("Secret-1"));
    const Reply unknown = t.callOpen(QStringLiteral("auth1"), QStringLiteral("nosuchmethod"));
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.errcode(), 404000);
    // "dir" lives on the file port only.
    const Reply wrongPort = post(t.server().authBaseUrl(),
                                 QStringLiteral("/v1/dir?method=list&userid=%1&tokenid=%2").arg(s.userid, s.tokenid),
                                 "{}", t.caFile());
    EXPECT_EQ(wrongPort.errcode(), 404000);
    // A body that is no JSON object.
    EXPECT_EQ(post(t.server().authBaseUrl(), QStringLiteral("/v1/auth1?method=getnew"), "[1,2]", t.caFile()).errcode(), 400000);
}

TEST_F(AuthTest, KeepsItsKeysPrivateAndNoPasswordInTheClear)
{
    // The public key is handed out as a DER certificate, so it is parsed as one before the key
    // inside can be examined.
    QFile der(t.server().publicKeyPath());
    ASSERT_TRUE(der.open(QIODevice::ReadOnly));
    const QByteArray bytes = der.readAll();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    // p is moved forward by the parser; bytes keeps the data and must stay alive until then.
    X509* certificate = d2i_X509(nullptr, &p, long(bytes.size()));
    ASSERT_NE(certificate, nullptr);
    EVP_PKEY* key = X509_get_pubkey(certificate);
    EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
    EVP_PKEY_free(key);
    X509_free(certificate);

    // The fixture gives the server a subfolder named data inside its scratch folder, so the
    // server's own files lie one level down.
    const QString data = t.dataFolder() + QStringLiteral("/data");
    // 0600 lets the owner read and write and nobody else. As modeOf gives -1 for a missing file,
    // this also checks that each file exists under this name.
    for (const char* secret : {"password_key.pem", "object_signing_key", "admin_secret", "tls/ca.key", "tls/server.key"})
        EXPECT_EQ(modeOf(data + QLatin1Char('/') + QLatin1String(secret)), 0600) << secret;
    EXPECT_EQ(modeOf(data), 0700);

    // The server is stopped first, so that it doesn't write to the database files while they are
    // searched.
    t.server().stop();
    // SQLite keeps recent changes in the -wal file, so the password could stand there and not in
    // the main file. SQLite normally removes that file when the last connection closes, so one
    // that can't be opened is skipped.
    for (const char* file : {"docserver.sqlite", "docserver.sqlite-wal"}) {
        QFile f(data + QLatin1Char('/') + QLatin1String(file));
        if (f.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(f.readAll().contains("Secret-1")) << file;
        }
    }
}

TEST(Auth, SpeaksPlainHttpWhenAsked)
{
    // With https off, caFile() returns an empty path, so the helpers of the fixture send their
    // requests without a CA.
    TestServer t([](DocServerOptions& o) { o.https = false; });
    t.addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
    EXPECT_TRUE(t.server().authBaseUrl().startsWith(QStringLiteral("http://")));
    EXPECT_EQ(t.ping(false).status, 200);
    // The sign-in is the same as over HTTPS: the password is still encrypted with the server's
    // public key, which does not depend on TLS.
    EXPECT_EQ(t.signInRaw(QStringLiteral("alice"), QStringLiteral("pw")).status, 200);
    EXPECT_FALSE(t.callOpen(QStringLiteral("auth1"), QStringLiteral("getconfig")).json().value(QStringLiteral("https")).toBool());
}
