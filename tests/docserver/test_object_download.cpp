// Ranged download through "osdownload" and the ready-signed request it hands out.
#include "tests/docserver/docserver_fixture.h"

#include "docserver/DocumentStore.h"
#include "docserver/Identifiers.h"
#include "docserver/Rights.h"
#include "docserver/SampleContent.h"
#include "docserver/UrlSigner.h"

#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace DocServerTest;

namespace {

// The file's bytes follow from this seed, so the tests compute the expected bytes of a range with
// SampleContent::bytes() instead of keeping a copy.
constexpr quint64 seed = 42;
// Three full blocks take 196,608 bytes and leave 3,392 for the last. The range table spells these
// positions out as numbers, so a change here needs a change there.
constexpr qint64 fileSize = 200'000; // four blocks of 65,536 bytes, the last one short

// Two accounts share one library: alice with full rights for the downloads and viewer with the
// right to view only, for the refusal. The members depend on the ones declared above them, so
// their order has to stay.
class ObjectDownloadTest : public ::testing::Test {
protected:
    TestServer t;
    Account alice = t.addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
    Account viewer = t.addAccount(QStringLiteral("viewer"), QStringLiteral("pw"));
    Document library = t.addLibrary(QStringLiteral("groupdoc"), QStringLiteral("Media"), {{alice, Rights::Full}, {viewer, Rights::View}});
    Document file = t.addGeneratedFile(library, QStringLiteral("video.bin"), fileSize, seed);
    Session s = t.signIn(QStringLiteral("alice"), QStringLiteral("pw"));

    // Returns alice's signed request for the file as an array: the method, the URL, then header
    // lines of the form "name: value".
    QJsonArray handout(const QString& reqhost)
    {
        const Reply reply = t.call(s, QStringLiteral("file"), QStringLiteral("osdownload"),
                                   {{QStringLiteral("docid"), file.docid}, {QStringLiteral("reqhost"), reqhost}});
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.json().value(QStringLiteral("authrequest")).toArray();
    }
};

} // namespace

TEST_F(ObjectDownloadTest, HandsOutASignedRequestToTheServersOwnObjectEndpoint)
{
    const QJsonArray request = handout(QStringLiteral("localhost"));
    // Makes the reads of entries 0 to 2 below valid: method, URL and at least one header line.
    ASSERT_GE(request.size(), 3);
    EXPECT_EQ(request.at(0).toString(), QStringLiteral("GET"));
    const QUrl url(request.at(1).toString());
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.host(), QStringLiteral("localhost"));
    // Object requests go to the same port as the file calls.
    EXPECT_EQ(url.port(), t.server().filePort());
    EXPECT_TRUE(QUrlQuery(url).hasQueryItem(QStringLiteral("signature")));
    EXPECT_TRUE(request.at(2).toString().startsWith(QStringLiteral("x-dorvane-date: ")));
    // The request works as handed out, by either name of the host.
    EXPECT_EQ(t.fetch(request).status, 200);
    EXPECT_EQ(t.fetch(handout(QStringLiteral("127.0.0.1"))).status, 200);
    // A "reqhost" that is no plain host name does not shape the URL.
    EXPECT_EQ(QUrl(handout(QStringLiteral("evil.example/x?")).at(1).toString()).host(), QStringLiteral("127.0.0.1"));
}

TEST_F(ObjectDownloadTest, AnswersRangesAsObjectStorageDoes)
{
    struct Case {
        QByteArray range;
        int status;
        qint64 first;
        // Both ends are inclusive. The 416 rows hold 0 and -1 as fillers, which the loop never
        // reads.
        qint64 last;
    };
    // "bytes=-100" asks for the last 100 bytes, so it starts at 200,000 - 100 = 199,900.
    // "bytes=200000-" starts one past the last byte, 199,999, and so has nothing to give.
    const Case cases[] = {
        {{}, 200, 0, fileSize - 1},
        {"bytes=65536-131071", 206, 65536, 131071},
        {"bytes=0-0", 206, 0, 0},
        {"bytes=196608-199999", 206, 196608, 199999},
        {"bytes=199990-262143", 206, 199990, 199999}, // clipped at the end of the object
        {"bytes=150000-", 206, 150000, 199999},
        {"bytes=-100", 206, 199900, 199999},
        {"bytes=200000-", 416, 0, -1},
        {"bytes=500000-500010", 416, 0, -1},
    };
    // One signed request serves all the ranges, so the range is not bound to the signature.
    const QJsonArray request = handout(t.server().host());
    for (const Case& c : cases) {
        const Reply reply = t.fetch(request, c.range);
        ASSERT_TRUE(reply.transportOk) << c.range.toStdString();
        EXPECT_EQ(reply.status, c.status) << c.range.toStdString();
        if (c.status == 416) {
            EXPECT_EQ(reply.header("Content-Range"), QByteArray("bytes */200000"));
            // A refused range has no content to compare.
            continue;
        }
        // The + 1 comes from the inclusive ends: 65,536 to 131,071 is 65,536 bytes.
        EXPECT_EQ(reply.body, SampleContent::bytes(seed, c.first, c.last - c.first + 1)) << c.range.toStdString();
        if (c.status == 206) {
            EXPECT_EQ(reply.header("Content-Range"),
                      QStringLiteral("bytes %1-%2/%3").arg(c.first).arg(c.last).arg(fileSize).toLatin1());
        }
    }
}

TEST_F(ObjectDownloadTest, RefusesChangedMissingOrExpiredSignatures)
{
    const QJsonArray request = handout(t.server().host());
    // Swaps the URL in a copy and keeps the method and header lines, so the URL is the only thing
    // that differs from a working request.
    auto withUrl = [&](QString url) {
        QJsonArray changed = request;
        changed.replace(1, url);
        return changed;
    };
    const QString url = request.at(1).toString();
    // 10 is the length of "signature=", so this is the position of the signature's first
    // character.
    const int signatureAt = url.indexOf(QStringLiteral("signature=")) + 10;
    QString tampered = url;
    // Picks '1' if the character is '0' and '0' otherwise, so the signature differs whatever it
    // was and keeps its length.
    tampered[signatureAt] = tampered[signatureAt] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    EXPECT_EQ(t.fetch(withUrl(tampered)).status, 403);
    QString later = url;
    // A 9 in front of the number moves the expiry far ahead. The request has not run out, so the
    // refusal comes from the signature no longer fitting.
    later.replace(QStringLiteral("expires="), QStringLiteral("expires=9"));
    EXPECT_EQ(t.fetch(withUrl(later)).status, 403);
    // The header lines are part of the request: without them it is refused.
    EXPECT_EQ(t.fetch(QJsonArray{request.at(0), request.at(1)}).status, 403);

    // A request whose time is up.
    const auto expired = t.server().signer().sign(QStringLiteral("GET"), file.object, Identifiers::nowSeconds() - 1,
                                                  t.server().fileBaseUrl());
    QJsonArray old{expired.method, expired.url};
    for (const QString& line : expired.headerLines)
        old.append(line);
    const Reply reply = t.fetch(old);
    EXPECT_EQ(reply.status, 403);
    // A bad signature gives 403 too. The text is what tells the two apart.
    EXPECT_TRUE(reply.body.contains("expired"));
}

TEST_F(ObjectDownloadTest, NeedsTheDownloadRightAndAFile)
{
    const Session v = t.signIn(QStringLiteral("viewer"), QStringLiteral("pw"));
    EXPECT_EQ(t.call(v, QStringLiteral("file"), QStringLiteral("osdownload"), {{QStringLiteral("docid"), file.docid}}).errcode(), 403002);
    // The library is a folder, and alice has full rights on it, so the refusal is about the kind
    // of document and not about rights.
    EXPECT_EQ(t.call(s, QStringLiteral("file"), QStringLiteral("osdownload"), {{QStringLiteral("docid"), library.docid}}).errcode(), 404006);
    // Without "reqhost" (as the web-page window asks) the URL names the server's own host.
    const Reply reply = t.call(s, QStringLiteral("file"), QStringLiteral("osdownload"), {{QStringLiteral("docid"), file.docid}});
    EXPECT_EQ(QUrl(reply.json().value(QStringLiteral("authrequest")).toArray().at(1).toString()).host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(reply.json().value(QStringLiteral("size")).toInteger(), fileSize);
}

TEST_F(ObjectDownloadTest, StreamsLargeObjectsAndForgetsDeletedOnes)
{
    // 48 * 1,048,576 = 50,331,648 bytes.
    constexpr qint64 large = 48LL << 20;
    const Document big = t.addGeneratedFile(library, QStringLiteral("large.bin"), large, 7);
    // The last 70,000 bytes are more than one block of 65,536, so the reply has to cross a block
    // boundary.
    const QByteArray range = QStringLiteral("bytes=%1-%2").arg(large - 70000).arg(large - 1).toLatin1();
    const Reply tail = t.download(s, big.docid, range);
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, SampleContent::bytes(7, large - 70000, 70000));
    const Reply whole = t.download(s, big.docid);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), large);
    // Compares 1,000 bytes from inside the object at an offset that is no multiple of the block
    // size; the size check above covers the rest of the length.
    EXPECT_EQ(whole.body.mid(12'345'678, 1000), SampleContent::bytes(7, 12'345'678, 1000));

    const Reply handoutReply = t.call(s, QStringLiteral("file"), QStringLiteral("osdownload"), {{QStringLiteral("docid"), file.docid}});
    // Taken before the file is deleted. The signature still holds afterwards, so the 404 says that
    // the object is gone.
    const QJsonArray request = handoutReply.json().value(QStringLiteral("authrequest")).toArray();
    EXPECT_EQ(t.call(s, QStringLiteral("file"), QStringLiteral("delete"), {{QStringLiteral("docid"), file.docid}}).status, 200);
    EXPECT_EQ(t.fetch(request).status, 404);
}
