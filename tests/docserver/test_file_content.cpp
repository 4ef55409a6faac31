// The whole-file requests of the file service (ranged read, part-by-part download, multipart upload),
// the multipart bodies they use, the fault kinds that answer pages and given replies, and a stop that
// does not wait for connections the clients keep open.
#include "tests/docserver/docserver_fixture.h"

#include "docserver/DocumentStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/FileContentHandlers.h"
#include "docserver/MultipartBody.h"
#include "docserver/ObjectStorage.h"
#include "docserver/Rights.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <curl/curl.h>
#include <gtest/gtest.h>

using namespace DocServerTest;

namespace {

// Sends whole files to a running server and compares bytes: what the store holds after an upload,
// and what a read or download returns. upload() builds a two-part body, content first and JSON
// description second, and posts it to a path carrying the session's userid and tokenid.
// contentOf() then finds the document's object and reads it straight from disk, so it does not
// depend on the download methods being tested. Alice has full rights and bob may only read, which
// the refusals use. The stop test makes its own server because it has to destroy it.
class FileContentTest : public ::testing::Test {
protected:
    TestServer t;
    Account alice = t.addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
    Account bob = t.addAccount(QStringLiteral("bob"), QStringLiteral("pw"));
    Document team = t.addLibrary(QStringLiteral("groupdoc"), QStringLiteral("Team"), {{alice, Rights::Full}, {bob, Rights::Read}});
    Session s = t.signIn(QStringLiteral("alice"), QStringLiteral("pw"));

    // For requests that post() sends with a body of their own; t.call() sends JSON, which the
    // upload method does not accept.
    QString signedPath(const Session& session, const char* method) const
    {
        return QStringLiteral("/v1/file?method=%1&userid=%2&tokenid=%3").arg(QLatin1String(method), session.userid, session.tokenid);
    }
    Reply upload(const Session& session, const QByteArray& content, const QJsonObject& description)
    {
        // The boundary is fixed, so content passed to upload() must not contain it.
        const QByteArray boundary = "Bx7Kq2";
        const QByteArray body = MultipartBody::build({content, QJsonDocument(description).toJson()}, boundary);
        return post(t.server().fileBaseUrl(), signedPath(session, "upload"), body, t.caFile(),
                    {{"Content-Type", "multipart/form-data;boundary=" + boundary}});
    }
    QByteArray contentOf(const QString& docid)
    {
        // The docid must name a stored file, as the result of find() is used directly. The object
        // is looked up anew on each call, so the content is the current one after a replacement.
        return readFile(t.server().objects().pathOf(t.server().documents().find(docid)->object));
    }
    static QByteArray readFile(const QString& path) { return TestSupport::readFile(path); }
};

} // namespace

TEST(MultipartBody, BuildsAndParsesTwoPartBodies)
{
    // The first part ends in a line break of its own. The body therefore has two in a row before
    // the delimiter, and parse() must take away just the last one. The blank line after each
    // "--B1" ends an empty header block.
    const QByteArray body = MultipartBody::build({"content\r\n", "{\"a\":1}"}, "B1");
    EXPECT_EQ(body, QByteArray("--B1\r\n\r\ncontent\r\n\r\n--B1\r\n\r\n{\"a\":1}\r\n--B1--"));
    EXPECT_EQ(MultipartBody::parse(body, "B1"), QList<QByteArray>({"content\r\n", "{\"a\":1}"}));
    // Parts with header lines of their own.
    const QByteArray withHeaders = "--B1\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nxyz\r\n--B1--";
    EXPECT_EQ(MultipartBody::parse(withHeaders, "B1"), QList<QByteArray>({"xyz"}));
    // Not multipart bodies.
    for (const QByteArray& bad : {QByteArray("plain"), QByteArray("--B1\r\n\r\nunterminated"), QByteArray("--B1xx")})
        EXPECT_FALSE(MultipartBody::parse(bad, "B1")) << bad.toStdString();
    // An empty boundary is refused even for a well-formed body. This matters because boundaryOf()
    // returns an empty one for other content types, as checked below.
    EXPECT_FALSE(MultipartBody::parse(body, ""));

    EXPECT_EQ(MultipartBody::boundaryOf("multipart/form-data;boundary=abc"), QByteArray("abc"));
    EXPECT_EQ(MultipartBody::boundaryOf("multipart/form-data; charset=x; boundary=\"q r\""), QByteArray("q r"));
    EXPECT_TRUE(MultipartBody::boundaryOf("application/json; boundary=abc").isEmpty());
    const QByteArray fresh = MultipartBody::freshBoundary({"abc"});
    // An empty result would fail here too, since every byte array contains the empty one.
    EXPECT_FALSE(QByteArray("abc").contains(fresh));
}

TEST_F(FileContentTest, UploadMakesAFileOrReplacesTheContent)
{
    // The docid is a library, so the name is needed and a new file is made in it. Nothing is
    // called a.txt yet, so ondup 3 has nothing to replace.
    const Reply made = upload(s, "hello", {{QStringLiteral("docid"), team.docid},
                                           {QStringLiteral("name"), QStringLiteral("a.txt")},
                                           {QStringLiteral("ondup"), 3},
                                           {QStringLiteral("length"), 5}});
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    const QString docid = made.json().value(QStringLiteral("docid")).toString();
    const QString rev = made.json().value(QStringLiteral("rev")).toString();
    EXPECT_EQ(contentOf(docid), QByteArray("hello"));

    // Here the docid is the file itself and no name is given: the content changes and the document
    // stays, with a new rev.
    const Reply replaced = upload(s, "hello again", {{QStringLiteral("docid"), docid}, {QStringLiteral("length"), 11}});
    ASSERT_EQ(replaced.status, 200) << replaced.body.toStdString();
    EXPECT_EQ(replaced.json().value(QStringLiteral("docid")).toString(), docid);
    EXPECT_NE(replaced.json().value(QStringLiteral("rev")).toString(), rev);
    EXPECT_EQ(contentOf(docid), QByteArray("hello again"));

    // ondup 1 refuses the taken name, 2 takes a free one, 3 replaces that file's content.
    const QJsonObject named{{QStringLiteral("docid"), team.docid}, {QStringLiteral("name"), QStringLiteral("a.txt")},
                            {QStringLiteral("length"), 1}};
    QJsonObject refuse = named;
    refuse.insert(QStringLiteral("ondup"), 1);
    EXPECT_EQ(upload(s, "x", refuse).errcode(), 403039);
    QJsonObject other = named;
    other.insert(QStringLiteral("ondup"), 2);
    const Reply second = upload(s, "x", other);
    EXPECT_NE(second.json().value(QStringLiteral("name")).toString(), QStringLiteral("a.txt"));
    QJsonObject replace = named;
    replace.insert(QStringLiteral("ondup"), 3);
    // The request names the library, but the reply gives the docid of the existing file, not of a
    // new one.
    EXPECT_EQ(upload(s, "y", replace).json().value(QStringLiteral("docid")).toString(), docid);
    EXPECT_EQ(contentOf(docid), QByteArray("y"));
    // The two are a.txt and the file stored under the free name; the refused and the replacing
    // uploads added none.
    EXPECT_EQ(t.server().documents().children(team.docid).size(), 2);
}

TEST_F(FileContentTest, UploadRefusals)
{
    const Document file = t.addFile(team, QStringLiteral("b.txt"), "old");
    // A length that is not the content's, a body that is not multipart, a reader without the change right.
    EXPECT_EQ(upload(s, "abc", {{QStringLiteral("docid"), file.docid}, {QStringLiteral("length"), 4}}).errcode(), 400000);
    EXPECT_EQ(t.call(s, QStringLiteral("file"), QStringLiteral("upload"), {{QStringLiteral("docid"), file.docid}}).errcode(), 400000);
    const Session bobs = t.signIn(QStringLiteral("bob"), QStringLiteral("pw"));
    // Length and body are right this time, so the missing right is what refuses it.
    EXPECT_EQ(upload(bobs, "abc", {{QStringLiteral("docid"), file.docid}, {QStringLiteral("length"), 3}}).errcode(), 403002);
    EXPECT_EQ(upload(s, "abc", {{QStringLiteral("docid"), team.docid}, {QStringLiteral("name"), QStringLiteral("a:b")},
                                {QStringLiteral("length"), 3}})
                  .errcode(),
              400012);
    // None of the refusals may have touched the stored content.
    EXPECT_EQ(contentOf(file.docid), QByteArray("old"));
}

TEST_F(FileContentTest, ReadAndDownload)
{
    // One full chunk and 100 bytes more, so the download takes exactly two parts: sn 0 with a
    // whole chunk and sn 1 with 100 bytes. Taking the size from the constant keeps this true if
    // the chunk size changes.
    const qint64 size = FileContentHandlers::DownloadChunkSize + 100;
    const Document file = t.addGeneratedFile(team, QStringLiteral("big.bin"), size, 9);
    const QByteArray whole = contentOf(file.docid);

    const Reply range = t.call(s, QStringLiteral("file"), QStringLiteral("read"),
                               {{QStringLiteral("docid"), file.docid}, {QStringLiteral("offset"), 10}, {QStringLiteral("length"), 20}});
    ASSERT_EQ(range.status, 200);
    // Bytes 10 to 29, sent as the plain body without a multipart wrapping.
    EXPECT_EQ(range.body, whole.mid(10, 20));
    // Leaving out offset and length is an error, not a request for the whole file.
    EXPECT_EQ(t.call(s, QStringLiteral("file"), QStringLiteral("read"), {{QStringLiteral("docid"), file.docid}}).errcode(), 400000);

    QByteArray joined;
    for (int sn = 0; sn < 2; ++sn) {
        const Reply part = t.call(s, QStringLiteral("file"), QStringLiteral("download"),
                                  {{QStringLiteral("docid"), file.docid}, {QStringLiteral("sn"), sn}});
        ASSERT_EQ(part.status, 200);
        // Parts have the layout of an upload, content first and JSON second, but the boundary is
        // the server's choice and has to come from the reply's header.
        const auto parts = MultipartBody::parse(part.body, MultipartBody::boundaryOf(part.header("content-type")));
        ASSERT_TRUE(parts);
        ASSERT_EQ(parts->size(), 2);
        EXPECT_EQ(QJsonDocument::fromJson(parts->at(1)).object().value(QStringLiteral("sn")).toInt(), sn);
        joined += parts->at(0);
    }
    EXPECT_EQ(joined, whole);
    // Part 2 would start at twice the chunk size, past the end of the file. That is an error and
    // not an empty part, so a client must stop by size.
    EXPECT_EQ(t.call(s, QStringLiteral("file"), QStringLiteral("download"),
                     {{QStringLiteral("docid"), file.docid}, {QStringLiteral("sn"), 2}})
                  .errcode(),
              400000);
}

TEST_F(FileContentTest, PagesAndGivenRepliesAsFaults)
{
    Fault page;
    page.target = QStringLiteral("dir.list");
    page.kind = Fault::Kind::NotJson;
    // Replaces the 200 that such a page otherwise comes with.
    page.httpStatus = 503;
    t.server().faults().add(page);
    const Reply unavailable = t.call(s, QStringLiteral("dir"), QStringLiteral("list"), {{QStringLiteral("docid"), team.docid}});
    EXPECT_EQ(unavailable.status, 503);
    EXPECT_TRUE(unavailable.body.startsWith("<html>"));

    Fault given;
    given.target = QStringLiteral("user.get");
    given.kind = Fault::Kind::Reply;
    given.reply = {{QStringLiteral("pwdcontrol"), QStringLiteral("1")}};
    t.server().faults().add(given);
    const Reply replied = t.call(s, QStringLiteral("user"), QStringLiteral("get"));
    EXPECT_EQ(replied.status, 200);
    EXPECT_EQ(replied.json(), given.reply);

    // Both travel through the admin endpoint's JSON form.
    QString error;
    // fromJson() gives no value on failure and puts the reason in error, so the result is asserted
    // before it is used.
    const auto back = Fault::fromJson(given.toJson(), &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->kind, Fault::Kind::Reply);
    EXPECT_EQ(back->reply, given.reply);
    EXPECT_EQ(Fault::fromJson(page.toJson(), &error)->httpStatus, 503);
}

TEST(DocServerStop, DoesNotWaitForConnectionsClientsKeepOpen)
{
    // Held by pointer so that reset() below runs the destructor, and with it the stop, at a moment
    // that can be timed.
    auto server = std::make_unique<TestServer>();
    CURL* curl = curl_easy_init();
    const QByteArray url = (server->server().authBaseUrl() + QStringLiteral("/v1/ping")).toUtf8();
    const QByteArray ca = server->caFile().toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // An empty body still makes this a POST. Curl does not copy this string, which is fine for a
    // literal.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    // Returning the full size tells curl the data was taken; anything less would fail the
    // transfer. The plus turns the lambda into a plain function pointer, which curl's variadic
    // setopt needs.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    // The connection stays open in the handle's cache while the server stops.
    QElapsedTimer clock;
    clock.start();
    server.reset();
    EXPECT_LT(clock.elapsed(), 5000);
    // Cleaning up closes the cached connection, so it must wait until the stop has been timed;
    // done earlier, there would be no open connection to test with.
    curl_easy_cleanup(curl);
}
