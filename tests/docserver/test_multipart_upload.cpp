// Fast and multi-part uploads: "predupload" and "dupload" against stored contents, "osoption", and the
// multi-part road ("osinitmultiupload", "osuploadpart" with the signed part PUTs, "oscompleteupload" with
// the signed completion POST, "osendupload"), with what the server refuses and the faults it can inject.
#include "tests/docserver/docserver_fixture.h"

#include "docserver/DocumentStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/MultipartBody.h"
#include "docserver/Rights.h"
#include "docserver/ServerContext.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace DocServerTest;

namespace {

// Gives 32 upper-case hex digits, the form the tests send as "md5" and "slice_md5". Part tags are
// not built with it: they are lower-case hex inside double quotes, so those tests hash the bytes
// themselves.
QString md5Upper(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// Gives the CRC-32 as exactly eight upper-case hex digits. Short values are filled with zeros on
// the left: 0x1a2b becomes "00001A2B".
QString crcUpper(const QByteArray& bytes)
{
    // The running checksum starts from 0, zlib's initial value. The length is narrowed to 32 bits,
    // which is ample for contents of a few hundred kilobytes.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    return QStringLiteral("%1").arg(qulonglong(crc), 8, 16, QLatin1Char('0')).toUpper();
}

// Byte i is the seed plus (i * 7) % 251, cut to one byte. The run repeats after 251 bytes, and two
// neighbouring seeds differ at every position, so parts joined in the wrong order or from the
// wrong offset show up in a comparison. With 'x', bytes 0 to 2 are 'x', 'x' + 7 and 'x' + 14.
QByteArray patterned(qsizetype size, char seed)
{
    // Left uninitialised because the loop below writes each byte before anything reads one.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + (i * 7) % 251);
    return bytes;
}

// The members are built in the order they are declared, and each needs the ones above it: the
// server, then the account, the library that grants it full rights, the file in that library, and
// last the session. Moving one up would use something not yet made. GoogleTest builds a new
// fixture for each test, so no test sees another's documents.
class MultipartUploadTest : public ::testing::Test {
protected:
    TestServer t;
    Account alice = t.addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
    Document library = t.addLibrary(QStringLiteral("groupdoc"), QStringLiteral("Team"), {{alice, Rights::Full}});
    // Being longer than the slice matters to the "predupload" probes: only then do the digest of
    // the slice and the digest of the whole content differ.
    QByteArray stored = patterned(300000, 'a'); // longer than the 204,800-byte slice
    Document file = t.addFile(library, QStringLiteral("plan.bin"), stored);
    Session s = t.signIn(QStringLiteral("alice"), QStringLiteral("pw"));

    // Sends with whatever session "s" holds at that moment, so a test that restarts the server
    // assigns "s" again before it calls this.
    Reply call(const QString& method, const QJsonObject& body = {})
    {
        return t.call(s, QStringLiteral("file"), method, body);
    }
    // Reads the content back through a download as alice, so the comparisons see what a client
    // receives and not what the store records. The status is not looked at here; a refused
    // download shows up as a wrong body.
    QByteArray contentOf(const QString& docid) { return t.download(s, docid).body; }

    // "osinitmultiupload" of a new file "big.bin" in the library.
    QJsonObject init(qint64 length, const QString& name = QStringLiteral("big.bin"), int ondup = 1)
    {
        // The length is that of the whole upload, not of one part. The default "ondup" of 1
        // refuses a taken name, so a test that aims at an existing file passes 3.
        const Reply reply = call(QStringLiteral("osinitmultiupload"),
                                 {{"docid", library.docid}, {"length", length}, {"name", name}, {"ondup", ondup}, {"client_mtime", 1}});
        // An EXPECT and not an ASSERT, because GoogleTest's fatal checks return without a value
        // and so cannot stand in a function that returns one. The other helpers here do the same.
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        return reply.json();
    }
    // The three values that name an open upload to "osuploadpart" and "oscompleteupload".
    // "osendupload" is called with the docid and the revision alone.
    QJsonObject ids(const QJsonObject& upload)
    {
        return {{"docid", upload.value("docid")}, {"rev", upload.value("rev")}, {"uploadid", upload.value("uploadid")}};
    }
    // "osuploadpart" of the part, then its PUT; the reply of the PUT.
    Reply sendPart(const QJsonObject& upload, int number, const QByteArray& bytes)
    {
        QJsonObject body = ids(upload);
        // The part number travels as a string, and the reply files the signed request under the
        // same string: part 2 is asked for as "2" and read from "authrequests" under "2".
        body.insert("parts", QString::number(number));
        body.insert("reqhost", "127.0.0.1");
        const Reply handed = call(QStringLiteral("osuploadpart"), body);
        EXPECT_EQ(handed.status, 200) << handed.body.toStdString();
        return t.send(handed.json().value("authrequests").toObject().value(QString::number(number)).toArray(), bytes);
    }
    // "oscompleteupload" with the part record, split as the client splits it: completion body and request.
    std::pair<QByteArray, QJsonArray> complete(const QJsonObject& upload, const QJsonObject& partinfo)
    {
        QJsonObject body = ids(upload);
        body.insert("partinfo", partinfo);
        body.insert("reqhost", "127.0.0.1");
        const Reply reply = call(QStringLiteral("oscompleteupload"), body);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        // The reply is a small multi-part text of five lines: boundary, completion body, boundary,
        // JSON with the signed request, closing boundary. The split relies on the completion body
        // being a single line.
        const QList<QByteArray> lines = reply.body.split('\n');
        EXPECT_EQ(lines.size(), 5);
        // The EXPECT above does not stop the function, so this return keeps the at() calls below
        // from reaching past the end of a shorter reply.
        if (lines.size() != 5)
            return {};
        EXPECT_EQ(lines.at(4), lines.at(0) + "--");
        EXPECT_EQ(lines.at(2), lines.at(0));
        // The body comes first and the request second, while send() takes the request first.
        return {lines.at(1), QJsonDocument::fromJson(lines.at(3)).object().value("authrequest").toArray()};
    }
};

} // namespace

TEST_F(MultipartUploadTest, FastUploadMatchesStoredContentsByLengthAndDigests)
{
    // predupload: the length and the MD5 of the first 204,800 bytes.
    struct Probe {
        qint64 length;
        QString slice;
        // Hex digits match in either case. A length of 300,001 does not match, and neither does
        // the digest of all 300,000 bytes given in place of the slice's.
        bool match;
    } probes[] = {
        {stored.size(), md5Upper(stored.left(204800)), true},
        {stored.size(), md5Upper(stored.left(204800)).toLower(), true},
        {stored.size() + 1, md5Upper(stored.left(204800)), false},
        {stored.size(), md5Upper(stored), false},
    };
    for (const Probe& probe : probes) {
        // A miss is no error: each probe is answered with 200, and only "match" in the body tells
        // the outcome.
        const Reply reply = call(QStringLiteral("predupload"), {{"length", probe.length}, {"slice_md5", probe.slice}});
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        EXPECT_EQ(reply.json().value("match").toBool(), probe.match) << probe.length;
    }

    // dupload: a new document in the folder takes the stored content without a byte sent.
    const QJsonObject known{{"docid", library.docid}, {"length", stored.size()}, {"name", "copy.bin"}, {"ondup", 1},
                            {"client_mtime", 5}, {"md5", md5Upper(stored)}, {"crc32", crcUpper(stored)}};
    const Reply made = call(QStringLiteral("dupload"), known);
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    EXPECT_TRUE(made.json().value("success").toBool());
    const QString copy = made.json().value("docid").toString();
    EXPECT_EQ(contentOf(copy), stored);
    // The revision in the reply has to be the one the store now holds for the new document.
    EXPECT_EQ(t.server().documents().find(copy)->rev, made.json().value("rev").toString());
    // The name is now taken: ondup 1 refuses.
    EXPECT_EQ(call(QStringLiteral("dupload"), known).errcode(), 403039);

    // A new revision of a file (docid of the file, no name).
    const Document other = t.addFile(library, QStringLiteral("other.bin"), "small");
    // The same content goes to an existing file under "ondup" 3. The docid stays and the revision
    // changes.
    const Reply revised = call(QStringLiteral("dupload"), {{"docid", other.docid}, {"length", stored.size()}, {"ondup", 3},
                                                           {"md5", md5Upper(stored)}, {"crc32", crcUpper(stored)}});
    ASSERT_EQ(revised.status, 200) << revised.body.toStdString();
    EXPECT_TRUE(revised.json().value("success").toBool());
    EXPECT_NE(revised.json().value("rev").toString(), other.rev);
    EXPECT_EQ(contentOf(other.docid), stored);

    // The copies share the stored content: new content for the original, or its removal, leaves theirs.
    const QByteArray boundary = "Bq7x";
    // A plain upload in one request: the content "new" and a JSON part that names the file and its
    // length of 3. It moves the original away from the shared content.
    const Reply replaced = post(t.server().fileBaseUrl(),
                                QStringLiteral("/v1/file?method=upload&userid=%1&tokenid=%2").arg(s.userid, s.tokenid),
                                MultipartBody::build({"new", R"({"docid": ")" + file.docid.toUtf8() + R"(", "length": 3})"}, boundary),
                                t.caFile(), {{"Content-Type", "multipart/form-data;boundary=" + boundary}});
    ASSERT_EQ(replaced.status, 200) << replaced.body.toStdString();
    EXPECT_EQ(contentOf(file.docid), QByteArray("new"));
    // With the original replaced and this file deleted, "copy" is the one document of the three
    // still showing the shared content, so the read below fails if either step took the bytes
    // away.
    ASSERT_EQ(call(QStringLiteral("delete"), {{"docid", other.docid}}).status, 200);
    EXPECT_EQ(contentOf(copy), stored);

    // One digest off: no match, nothing changes.
    QJsonObject wrongCrc = known;
    // A free name is needed: "copy.bin" is taken by now and would be refused for that reason,
    // hiding what the wrong checksum does.
    wrongCrc["name"] = "third.bin";
    wrongCrc["crc32"] = crcUpper("something else");
    const Reply missed = call(QStringLiteral("dupload"), wrongCrc);
    EXPECT_EQ(missed.status, 200);
    // The default of true makes a reply without "success" fail the check instead of passing as a
    // miss.
    EXPECT_FALSE(missed.json().value("success").toBool(true));
    EXPECT_FALSE(t.server().documents().childNamed(library.docid, QStringLiteral("third.bin")));
}

TEST_F(MultipartUploadTest, PartOptionsAreSettableAndCanBeSwitchedOff)
{
    Reply reply = call(QStringLiteral("osoption"));
    // The defaults: 4,194,304 bytes is 4 * 1024 * 1024.
    EXPECT_EQ(reply.json().value("partminsize").toInteger(), 4194304);
    EXPECT_EQ(reply.json().value("partmaxnum").toInteger(), 10000);

    t.restart([](DocServerOptions& o) {
        o.partMinSize = 1024;
        o.partMaxNum = 3;
    });
    // The calls below go out with "s", so it is renewed after the restart. The second restart
    // needs the same.
    s = t.signIn(QStringLiteral("alice"), QStringLiteral("pw"));
    reply = call(QStringLiteral("osoption"));
    EXPECT_EQ(reply.json().value("partminsize").toInteger(), 1024);
    EXPECT_EQ(reply.json().value("partmaxnum").toInteger(), 3);

    t.restart([](DocServerOptions& o) { o.multipartUnsupported = true; });
    s = t.signIn(QStringLiteral("alice"), QStringLiteral("pw"));
    reply = call(QStringLiteral("osoption"));
    EXPECT_EQ(reply.status, 200);
    // The refusal arrives with status 200 and shows only in the error code, so a check of the
    // status alone would miss it.
    EXPECT_EQ(reply.errcode(), 501002);
}

TEST_F(MultipartUploadTest, PartsAreJoinedInOrderAndTheEndedUploadAnswers403014)
{
    // 5,000 and 1,234 bytes make the 6,234 declared at the start. Both parts are far below the
    // default "partminsize" of 4,194,304 and are still expected to be taken.
    const QByteArray first = patterned(5000, 'x'), second = patterned(1234, 'y');
    const QJsonObject upload = init(first.size() + second.size());
    EXPECT_EQ(upload.value("name").toString(), QStringLiteral("big.bin"));
    // Parts may come in any order; each PUT answers the quoted MD5 of its bytes.
    const Reply two = sendPart(upload, 2, second);
    const Reply one = sendPart(upload, 1, first);
    ASSERT_EQ(one.status, 200) << one.body.toStdString();
    ASSERT_EQ(two.status, 200);
    // The quotes belong to the tag's value. They go back unchanged in the part record below.
    EXPECT_EQ(one.header("etag"), '"' + QCryptographicHash::hash(first, QCryptographicHash::Md5).toHex() + '"');

    // This only fetches the completion body and its signed request. The parts are joined by the
    // POST sent further down, which is why an end tried in between is refused.
    const auto [completion, request] = complete(
        upload, {{"1", QJsonArray{QString::fromLatin1(one.header("etag")), first.size()}},
                 {"2", QJsonArray{QString::fromLatin1(two.header("etag")), second.size()}}});
    ASSERT_EQ(request.at(0).toString(), QStringLiteral("POST"));
    // Before the completion POST the content has not arrived: the end is refused.
    EXPECT_EQ(call(QStringLiteral("osendupload"), {{"docid", upload.value("docid")}, {"rev", upload.value("rev")}}).errcode(),
              400000);
    const Reply joined = t.send(request, completion);
    ASSERT_EQ(joined.status, 200) << joined.body.toStdString();
    EXPECT_EQ(joined.json().value("length").toInteger(), first.size() + second.size());

    const Reply ended = call(QStringLiteral("osendupload"), {{"docid", upload.value("docid")}, {"rev", upload.value("rev")}});
    ASSERT_EQ(ended.status, 200) << ended.body.toStdString();
    const QString docid = upload.value("docid").toString();
    EXPECT_EQ(contentOf(docid), first + second);
    // The revision told when the upload began becomes the file's revision at the end.
    EXPECT_EQ(t.server().documents().find(docid)->rev, upload.value("rev").toString());

    // Every later call on the ended upload.
    QJsonObject part = ids(upload);
    part.insert("parts", "1");
    EXPECT_EQ(call(QStringLiteral("osuploadpart"), part).errcode(), 403014);
    QJsonObject completeAgain = ids(upload);
    // The record is deliberately wrong. The answer is still 403014, so the ended state is reported
    // ahead of a tag that does not match.
    completeAgain.insert("partinfo", QJsonObject{{"1", QJsonArray{"x", 1}}});
    EXPECT_EQ(call(QStringLiteral("oscompleteupload"), completeAgain).errcode(), 403014);
    EXPECT_EQ(call(QStringLiteral("osendupload"), {{"docid", upload.value("docid")}, {"rev", upload.value("rev")}}).errcode(),
              403014);
    EXPECT_EQ(t.send(request, completion).errcode(), 403014);
}

TEST_F(MultipartUploadTest, TheTargetFollowsTheNameAndOndup)
{
    // Called directly, because init() expects a 200.
    EXPECT_EQ(call(QStringLiteral("osinitmultiupload"), {{"docid", library.docid}, {"length", 3}, {"name", "plan.bin"}, {"ondup", 1}})
                  .errcode(),
              403039);
    // With "ondup" 3 the taken name selects the existing file: its docid comes back with a new
    // revision.
    const QJsonObject revision = init(3, QStringLiteral("plan.bin"), 3);
    EXPECT_EQ(revision.value("docid").toString(), file.docid);
    EXPECT_NE(revision.value("rev").toString(), file.rev);
    // The upload begun above is still open on this file, and a second one may begin beside it. A
    // file's own docid needs no name.
    const Reply byDocid = call(QStringLiteral("osinitmultiupload"), {{"docid", file.docid}, {"length", 3}});
    EXPECT_EQ(byDocid.json().value("docid").toString(), file.docid);
    EXPECT_FALSE(byDocid.json().value("uploadid").toString().isEmpty());
}

TEST_F(MultipartUploadTest, RefusesForgedPartsAndCompletionsThatDoNotMatch)
{
    const QByteArray bytes = patterned(100, 'q');
    const QJsonObject upload = init(bytes.size());
    QJsonObject body = ids(upload);
    body.insert("parts", "1");
    const QJsonArray request = call(QStringLiteral("osuploadpart"), body).json().value("authrequests").toObject().value("1").toArray();
    ASSERT_GE(request.size(), 3);
    // Guards the forgeries below: if the URL lacked this text, the replacement would change
    // nothing and the part-number case would test an unforged request.
    EXPECT_TRUE(request.at(1).toString().contains(QStringLiteral("partnumber=1")));

    struct Forgery {
        const char* what;
        // The text to find in the URL and what replaces it. The first and third cases put one more
        // digit in front of the value, so an expiry of 1700 would become 11700: later, not past,
        // which leaves the broken signature as the reason for the refusal.
        QString from, to;
    } forgeries[] = {
        {"signature", QStringLiteral("signature="), QStringLiteral("signature=0")},
        {"part number", QStringLiteral("partnumber=1"), QStringLiteral("partnumber=2")},
        {"expiry changed", QStringLiteral("expires="), QStringLiteral("expires=1")},
    };
    for (const Forgery& forgery : forgeries) {
        // Each round starts from a fresh copy, so one forgery does not carry over into the next.
        QJsonArray forged = request;
        forged[1] = request.at(1).toString().replace(forgery.from, forgery.to);
        EXPECT_EQ(t.send(forged, bytes).status, 403) << forgery.what;
    }
    // A part longer than the whole upload.
    EXPECT_EQ(t.send(request, bytes + "more").status, 400);
    // The same signed request works after the refusals: a refused PUT does not use it up.
    const Reply sent = t.send(request, bytes);
    ASSERT_EQ(sent.status, 200);

    // A wrong tag, a missing part, and the injected refusal: 409, and the upload can still complete.
    const QString tag = QString::fromLatin1(sent.header("etag"));
    // "oscompleteupload" accepts the wrong tag and still hands out a signed request, as complete()
    // expects a 200. The mismatch is found when the POST arrives.
    const auto [wrong, wrongRequest] = complete(upload, {{"1", QJsonArray{"\"0000\"", bytes.size()}}});
    EXPECT_EQ(t.send(wrongRequest, wrong).status, 409);
    // The tag is a real one, but part 2 was never sent.
    const auto [gap, gapRequest] = complete(upload, {{"2", QJsonArray{tag, bytes.size()}}});
    EXPECT_EQ(t.send(gapRequest, gap).status, 409);
    const auto [right, rightRequest] = complete(upload, {{"1", QJsonArray{tag, bytes.size()}}});
    Fault refusal;
    refusal.target = QStringLiteral("object.post");
    refusal.kind = Fault::Kind::RefuseCompletion;
    // Added only now, so that the two failing POSTs above cannot use it up. It strikes once: the
    // first POST below gets 409 and the same request then succeeds.
    t.server().faults().add(refusal);
    EXPECT_EQ(t.send(rightRequest, right).status, 409);
    EXPECT_EQ(t.send(rightRequest, right).status, 200);
}

TEST_F(MultipartUploadTest, PartTagFaultsStoreThePartAndChangeOnlyTheHeader)
{
    const QByteArray bytes = patterned(64, 'e');
    // Three parts of 64 bytes, one for each case, so 192 in all.
    const QJsonObject upload = init(bytes.size() * 3);
    const QByteArray tag = '"' + QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex() + '"';
    struct Case {
        Fault::Kind kind;
        const char* label;
        QByteArray expected; // the tag's value; empty: no tag header at all
    } cases[] = {
        {Fault::Kind::NoEtag, "no tag", {}},
        {Fault::Kind::LowerCaseEtag, "lower-case header name", tag},
        {Fault::Kind::Delay, "slow reply", tag},
    };
    int number = 1;
    for (const Case& c : cases) {
        Fault fault;
        fault.target = QStringLiteral("object.put");
        fault.kind = c.kind;
        // The target is the PUT alone, so the "osuploadpart" call inside sendPart() is answered as
        // usual.
        t.server().faults().add(fault);
        const Reply reply = sendPart(upload, number++, bytes);
        EXPECT_EQ(reply.status, 200) << c.label;
        bool named = false;
        // Walking the list tells a tag that is absent from one that is present with an empty
        // value.
        for (const auto& [name, value] : reply.headers) {
            if (name == "etag") {
                named = true;
                EXPECT_EQ(value, c.expected);
            }
        }
        EXPECT_EQ(named, !c.expected.isEmpty()) << c.label;
    }
}
