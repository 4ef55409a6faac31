// The URLs and bodies of the REST client: the scheme rule, the checked address and port, the
// percent-encoded query values, and the sign-in bodies with the device description.
#include "session/DVApiManager.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "session/DeviceInfo.h"
#include "session/RestUrl.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Writes the ports into the shared record. The URL builders and the isHttpsServer without
// arguments take the scheme from there, so each test stores the pair it needs and does not count
// on an earlier one.
void storePorts(const QString& authPort, const QString& filePort)
{
    DVGlobeInformation& record = DVNetworking::sharedNetworking().globeInfo();
    record.setServer(DVGlobeServer(QStringLiteral("docs.example.com"), authPort, filePort));
}

// A missing body and one that does not parse both become an empty object, so a lookup in it fails
// the expectation instead of crashing the test.
QJsonObject json(const std::optional<QByteArray>& body)
{
    return body ? QJsonDocument::fromJson(*body).object() : QJsonObject();
}

} // namespace

TEST(RestUrl, PlainHttpOnlyForThePortPair9998And9123)
{
    struct Case {
        const char* authPort;
        const char* filePort;
        bool https;
    };
    // One matching port is not enough, and the order counts: 9123 as auth port with 9998 as file
    // port stays on HTTPS. So do two empty ports.
    const Case cases[] = {
        {"9998", "9123", false}, {"9998", "9124", true}, {"9999", "9123", true},
        {"9999", "9124", true},  {"9123", "9998", true}, {"", "", true},
    };
    for (const Case& c : cases) {
        const QString auth = QString::fromLatin1(c.authPort), file = QString::fromLatin1(c.filePort);
        // The rule is checked twice, once with the ports passed in and once through the stored
        // record, since both forms must agree.
        EXPECT_EQ(DVNetworking::isHttpsServer(auth, file), c.https) << c.authPort << "/" << c.filePort;
        storePorts(auth, file);
        EXPECT_EQ(DVNetworking::sharedNetworking().isHttpsServer(), c.https) << c.authPort << "/" << c.filePort;
    }
    // The scheme is decided from the ports stored at the moment of the request.
    storePorts(QStringLiteral("9998"), QStringLiteral("9123"));
    // Both calls pass the same address and the same port 9998. Only the stored file port changes,
    // 9123 and then 9124, and that alone turns http into https, although the file port does not
    // appear in the URL.
    EXPECT_EQ(DVApiManager::urlLoginWithServerID(QStringLiteral("docs.example.com"), QStringLiteral("9998")),
              QStringLiteral("http://docs.example.com:9998/v1/auth1?method=getnew"));
    storePorts(QStringLiteral("9998"), QStringLiteral("9124"));
    EXPECT_EQ(DVApiManager::urlLoginWithServerID(QStringLiteral("docs.example.com"), QStringLiteral("9998")),
              QStringLiteral("https://docs.example.com:9998/v1/auth1?method=getnew"));
}

TEST(RestUrl, BuildersAnswerTheirFormsAndNothingForAnEmptyArgument)
{
    // This pair is not the plain HTTP one, so each URL below must start with https.
    storePorts(QStringLiteral("9999"), QStringLiteral("9124"));
    const QString s = QStringLiteral("10.0.0.5"), p = QStringLiteral("9999"), u = QStringLiteral("u1"), t = QStringLiteral("t1");
    EXPECT_EQ(DVApiManager::urlThirdLoginWithServerID(s, p), QStringLiteral("https://10.0.0.5:9999/v1/auth1?method=getbythirdparty"));
    EXPECT_EQ(DVApiManager::urlRefreshTokenWithServerID(s, p), QStringLiteral("https://10.0.0.5:9999/v1/auth1?method=refreshtoken"));
    EXPECT_EQ(DVApiManager::urlGetUserInfo(s, p, u, t), QStringLiteral("https://10.0.0.5:9999/v1/user?method=get&userid=u1&tokenid=t1"));
    EXPECT_EQ(DVApiManager::urlQuotaWithServerID(s, p, u, t),
              QStringLiteral("https://10.0.0.5:9999/v1/quota?method=getuserquota&userid=u1&tokenid=t1"));
    EXPECT_EQ(DVApiManager::urlLogoutWithServerID(s, p, u, t),
              QStringLiteral("https://10.0.0.5:9999/v1/auth1?method=logout&userid=u1&tokenid=t1"));
    // The directory list goes to the file port, 9124 here, while the requests above go to the auth
    // port.
    EXPECT_EQ(DVApiManager::urlDirectoryListWithServerID(s, QStringLiteral("9124"), u, t),
              QStringLiteral("https://10.0.0.5:9124/v1/dir?method=list&userid=u1&tokenid=t1"));

    // An empty server, port, user ID or token gives a null string, so a caller can test for it and
    // never gets a URL with a gap in it.
    EXPECT_TRUE(DVApiManager::urlLoginWithServerID({}, p).isNull());
    EXPECT_TRUE(DVApiManager::urlLoginWithServerID(s, {}).isNull());
    EXPECT_TRUE(DVApiManager::urlGetUserInfo(s, p, u, {}).isNull());
    EXPECT_TRUE(DVApiManager::urlLogoutWithServerID(s, p, {}, t).isNull());
}

TEST(RestUrl, QueryValuesArePercentEncoded)
{
    // The values hold the characters that would cut or bend a query: & and = split items, # ends
    // the query, % starts an escape, and + is often read as a space. The é must turn into its two
    // UTF-8 bytes, %C3%A9.
    const QString userID = QStringLiteral("a&b=c d/é");
    const QString tokenID = QStringLiteral("x+y?z#w%");
    const QString url = RestUrl::makeSigned(true, QStringLiteral("docs.example.com"), QStringLiteral("9124"),
                                            QStringLiteral("dir"), QStringLiteral("list"), userID, tokenID);
    EXPECT_EQ(url, QStringLiteral("https://docs.example.com:9124/v1/dir?method=list&userid=a%26b%3Dc%20d%2F%C3%A9"
                                  "&tokenid=x%2By%3Fz%23w%25"));
    // Read back by a URL parser, the query holds exactly the three values.
    const QUrlQuery query{QUrl(url)};
    // The three items are method, userid and tokenid. An & left unencoded in the user ID would
    // show up here as a fourth.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 3);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("userid"), QUrl::FullyDecoded), userID);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("tokenid"), QUrl::FullyDecoded), tokenID);
}

TEST(RestUrl, TypedAddressesAndPortsAreCheckedNotPasted)
{
    struct Case {
        const char* address;
        const char* port;
        const char* base; // empty: refused
    };
    // A bare IPv6 address gets its brackets and one that has them keeps them; a name with an
    // umlaut becomes its ASCII form. Addresses that bring a path, a fragment, a user, a port or a
    // space are refused. For ports, 0 and 65536 lie just outside the valid range of 1 to 65535.
    const Case cases[] = {
        {"docs.example.com", "9999", "https://docs.example.com:9999"},
        {"127.0.0.1", "9124", "https://127.0.0.1:9124"},
        {"::1", "9124", "https://[::1]:9124"},
        {"[fe80::1]", "9124", "https://[fe80::1]:9124"},
        {"bücher.example", "443", "https://xn--bcher-kva.example:443"},
        {"docs.example.com/evil?x=", "9999", ""},
        {"evil.com#", "9999", ""},
        {"user@docs.example.com", "9999", ""},
        {"docs.example.com:80", "9999", ""},
        {" docs.example.com", "9999", ""},
        {"", "9999", ""},
        {"docs.example.com", "99/../x", ""},
        {"docs.example.com", "0", ""},
        {"docs.example.com", "65536", ""},
        {"docs.example.com", "-1", ""},
    };
    for (const Case& c : cases) {
        // The address is read as UTF-8 because of the ü in one of the cases; the ports are plain
        // ASCII.
        const QString base = RestUrl::base(true, QString::fromUtf8(c.address), QString::fromLatin1(c.port));
        if (*c.base) {
            EXPECT_EQ(base, QString::fromLatin1(c.base)) << c.address << " " << c.port;
        } else {
            // A refusal must be a null string. The part accepted so far must not come back, or a
            // caller could build a request from it.
            EXPECT_TRUE(base.isNull()) << c.address << " " << c.port << " gave " << base.toStdString();
        }
    }
}

TEST(RestUrl, SignInBodiesCarryTheDeviceDescription)
{
    // The builder puts the password text into the body as it gets it; encrypting is the job of the
    // sign-in that calls it.
    const QJsonObject password = json(DVApiManager::bodyLoginWithAccount(QStringLiteral("lin"), QStringLiteral("c2VjcmV0")));
    EXPECT_EQ(password.value(QStringLiteral("account")).toString(), QStringLiteral("lin"));
    EXPECT_EQ(password.value(QStringLiteral("password")).toString(), QStringLiteral("c2VjcmV0"));
    const QJsonObject device = password.value(QStringLiteral("deviceinfo")).toObject();
    EXPECT_EQ(device.value(QStringLiteral("ostype")).toInt(), 5);
    EXPECT_EQ(device.value(QStringLiteral("devicetype")).toString(), QStringLiteral("Mac"));
    EXPECT_EQ(device.value(QStringLiteral("name")).toString(), QStringLiteral("Macintosh"));
    // The expected value is asked from the same function, so this also holds on a machine where
    // the hardware address is empty.
    EXPECT_EQ(device.value(QStringLiteral("udid")).toString(), DVApiManager::macAddress());

    const QJsonObject ticket = json(DVApiManager::bodyLoginWithTicket(QStringLiteral("T-1"), QStringLiteral("sso")));
    EXPECT_EQ(ticket.value(QStringLiteral("thirdpartyid")).toString(), QStringLiteral("sso"));
    EXPECT_EQ(ticket.value(QStringLiteral("params")).toObject().value(QStringLiteral("ticket")).toString(), QStringLiteral("T-1"));
    // The whole object is compared, so the ticket sign-in must describe the device exactly as the
    // password sign-in does.
    EXPECT_EQ(ticket.value(QStringLiteral("deviceinfo")).toObject(), device);

    const QJsonObject web = json(DVApiManager::bodyLoginWebWithAccount(QStringLiteral("lin"), QStringLiteral("pw")));
    // Comparing the complete object also shows what is absent: the web sign-in sends ostype 6 and
    // no name, type or udid.
    EXPECT_EQ(web.value(QStringLiteral("deviceinfo")).toObject(), QJsonObject({{QStringLiteral("ostype"), 6}}));
    EXPECT_EQ(json(DVApiManager::bodyLogout()), QJsonObject({{QStringLiteral("ostype"), 5}}));

    const QJsonObject refresh = json(DVApiManager::bodyRefreshTokenWithID(QStringLiteral("t"), 2, QStringLiteral("u")));
    EXPECT_EQ(refresh, QJsonObject({{QStringLiteral("tokenid"), QStringLiteral("t")},
                                    {QStringLiteral("expirestype"), 2},
                                    {QStringLiteral("userid"), QStringLiteral("u")}}));
    // Indented, as the server's own client writes them.
    EXPECT_TRUE(DVApiManager::bodyLogout().contains('\n'));

    // An empty account, password or ticket gives no body at all instead of one with a blank field,
    // so the caller can stop before sending.
    EXPECT_FALSE(DVApiManager::bodyLoginWithAccount({}, QStringLiteral("pw")));
    EXPECT_FALSE(DVApiManager::bodyLoginWithAccount(QStringLiteral("lin"), {}));
    EXPECT_FALSE(DVApiManager::bodyLoginWithTicket({}, QStringLiteral("sso")));
    // Only 1 and 2 are accepted as expiry type. 3 and 0 are the neighbours on either side, and the
    // other arguments are valid, so the type alone causes the refusal.
    EXPECT_FALSE(DVApiManager::bodyRefreshTokenWithID(QStringLiteral("t"), 3, QStringLiteral("u")));
    EXPECT_FALSE(DVApiManager::bodyRefreshTokenWithID(QStringLiteral("t"), 0, QStringLiteral("u")));
    EXPECT_TRUE(DVApiManager::bodyRefreshTokenWithID(QStringLiteral("t"), 1, QStringLiteral("u")));
}

TEST(RestUrl, HardwareAddressIsSixUpperCasePairs)
{
    // The bytes 0x00 and 0x0A check that each one is padded to two digits, giving 00 and 0A and
    // not 0 and A.
    const unsigned char bytes[] = {0x00, 0x1C, 0x42, 0x0A, 0xBB, 0xCC};
    EXPECT_EQ(DeviceInfo::formatHardwareAddress(bytes, 6), QStringLiteral("00-1C-42-0A-BB-CC"));
    // The dashes belong to the six-byte form. Four bytes are written without any, as 001C420A.
    EXPECT_EQ(DeviceInfo::formatHardwareAddress(bytes, 4), QStringLiteral("001C420A"));

    // The machine's own answer is the address of its first interface by name that has one.
    const QString udid = DVApiManager::macAddress();
    // An empty answer is allowed on a machine without such an interface, a container for example,
    // so the test is skipped there and does not fail.
    if (udid.isEmpty())
        GTEST_SKIP() << "no network interface with a hardware address";
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{2}-){5}[0-9A-F]{2}$")).match(udid).hasMatch()) << udid.toStdString();
}

TEST(RestUrl, RandomBoundaryUsesLettersAndDigits)
{
    const QString boundary = DVApiManager::randomBoundaryWithLength(16);
    EXPECT_EQ(boundary.size(), 16);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{16}$")).match(boundary).hasMatch());
    // Two draws of 16 characters out of 62 are practically never equal, so a match would mean that
    // the boundary is not random.
    EXPECT_NE(boundary, DVApiManager::randomBoundaryWithLength(16));
    EXPECT_TRUE(DVApiManager::randomBoundaryWithLength(0).isEmpty());
    // The name comes back as it was given and not as a numeric address, so the host in a URL stays
    // the one the user entered.
    EXPECT_EQ(DVApiManager::ipAddressFromDomain(QStringLiteral("docs.example.com")), QStringLiteral("docs.example.com"));
}

TEST(RestUrl, DocumentTypesHaveTheirCategoryFolders)
{
    EXPECT_EQ(DVNetworking::getDocTypePath(QStringLiteral("userdoc")), QStringLiteral("MyDocuments.localized"));
    EXPECT_EQ(DVNetworking::getDocTypePath(QStringLiteral("groupdoc")), QStringLiteral("GroupDocuments.localized"));
    EXPECT_EQ(DVNetworking::getDocTypePath(QStringLiteral("customdoc")), QStringLiteral("Libraries.localized"));
    EXPECT_EQ(DVNetworking::getDocTypePath(QStringLiteral("sharedoc")), QStringLiteral("SharedDocuments.localized"));
    EXPECT_EQ(DVNetworking::getDocTypePath(QStringLiteral("archivedoc")), QStringLiteral("ArchiveLibraries.localized"));
    // An unknown type gives a null string and no default folder, so a caller has to handle that
    // before it builds a path.
    EXPECT_TRUE(DVNetworking::getDocTypePath(QStringLiteral("otherdoc")).isNull());
}
