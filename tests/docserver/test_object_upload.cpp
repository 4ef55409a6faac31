// Whole-file uploads through object storage: "osbeginupload", the signed PUT of the content and
// "osendupload", for new content of a file and for a new file, with what the server refuses.
#include "tests/docserver/docserver_fixture.h"

#include "docserver/DocumentStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/Rights.h"
#include "docserver/ServerContext.h"

#include <QCryptographicHash>
#include <QUrl>
#include <gtest/gtest.h>
#include <httplib.h>

using namespace DocServerTest;

namespace {

// "plan.txt" starts as "old content", which the tests read back to show that an unfinished or
// refused upload changed nothing. The reader account may read the library but not write to it.
// Members are built in declaration order and use the ones above them.
class ObjectUploadTest : public ::testing::Test {
protected:
    TestServer t;
    Account alice = t.addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
    Account reader = t.addAccount(QStringLiteral("reader"), QStringLiteral("pw"));
    Document library = t.addLibrary(QStringLiteral("groupdoc"), QStringLiteral("Team"),
                                    {{alice, Rights::Full}, {reader, Rights::Read}});
    Document file = t.addFile(library, QStringLiteral("plan.txt"), "old content");
    Session s = t.signIn(QStringLiteral("alice"), QStringLiteral("pw"));

    // Takes the session as a parameter so that the refusals can be tried as the reader.
    Reply begin(const QJsonObject& body, const Session& who)
    {
        return t.call(who, QStringLiteral("file"), QStringLiteral("osbeginupload"), body);
    }
    // Always ends the upload as alice. The test where another user tries it calls the server
    // directly.
    Reply end(const QString& docid, const QString& rev)
    {
        return t.call(s, QStringLiteral("file"), QStringLiteral("osendupload"), {{"docid", docid}, {"rev", rev}});
    }

    // The PUT of the content with the ready-signed request.
    Reply put(const QJsonArray& authRequest, const QByteArray& content)
    {
        const QUrl url(authRequest.at(1).toString());
        // The client gets only scheme, host and port. Path and query, which carry the signature,
        // go into the PUT itself.
        httplib::Client client(url.toString(QUrl::RemovePath | QUrl::RemoveQuery).toStdString());
        client.set_ca_cert_path(t.caFile().toStdString());
        // The certificate is checked against the test server's own CA file set above, so a
        // connection that fails this check yields no result.
        client.enable_server_certificate_verification(true);
        httplib::Headers headers;
        // Entries 0 and 1 are the method and the URL; the header lines start at 2.
        for (int i = 2; i < authRequest.size(); ++i) {
            const QString line = authRequest.at(i).toString();
            // Splits at the first ": ", so a value with colons of its own stays whole. In
            // "x-dorvane-date: " the colon is at 14 and the value starts at 16.
            const int colon = line.indexOf(QStringLiteral(": "));
            headers.emplace(line.left(colon).toStdString(), line.mid(colon + 2).toStdString());
        }
        const auto result = client.Put(url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString(), headers,
                                       content.toStdString(), "application/octet-stream");
        Reply reply;
        // When the request fails in transport there is no status to copy, and the reply goes back
        // as it was created.
        if (!result)
            return reply;
        reply.transportOk = true;
        reply.status = result->status;
        reply.body = QByteArray::fromStdString(result->body);
        for (const auto& [name, value] : result->headers)
            reply.headers.append({QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value)});
        return reply;
    }

    QByteArray contentOf(const QString& docid) { return t.download(s, docid).body; }
};

} // namespace

TEST_F(ObjectUploadTest, TellsTheSmallestPartSize)
{
    const Reply reply = t.call(s, QStringLiteral("file"), QStringLiteral("ospartminsize"));
    EXPECT_EQ(reply.status, 200);
    // 5,242,880 bytes. This is a separate figure from the "partminsize" of "osoption", which is
    // 4,194,304 by default.
    EXPECT_EQ(reply.json().value("size").toInteger(), 5 * 1024 * 1024);
}

TEST_F(ObjectUploadTest, NewContentOfAFileTakesTheRevisionToldAtTheBegin)
{
    const QByteArray content("new content, longer than the old one");
    // The declared length binds the PUT that follows: content of any other size is refused. The
    // revision in the reply is set aside for this upload and becomes the file's own only at the
    // end.
    const Reply begun = begin({{"docid", file.docid}, {"length", content.size()}, {"ondup", 3}, {"reqhost", "127.0.0.1"}}, s);
    ASSERT_EQ(begun.status, 200) << begun.body.toStdString();
    const QJsonObject reply = begun.json();
    EXPECT_EQ(reply.value("docid").toString(), file.docid);
    const QString rev = reply.value("rev").toString();
    EXPECT_NE(rev, file.rev);
    const QJsonArray request = reply.value("authrequest").toArray();
    ASSERT_GE(request.size(), 3);
    EXPECT_EQ(request.at(0).toString(), QStringLiteral("PUT"));

    // Before the end the file is unchanged.
    const Reply stored = put(request, content);
    ASSERT_EQ(stored.status, 200) << stored.body.toStdString();
    // The tag is the MD5 in lower-case hex, with the quotes as part of the value.
    EXPECT_EQ(stored.header("etag"), '"' + QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex() + '"');
    // The content is already stored at this point, yet a download still gives the old one. Only
    // "osendupload" switches the file over.
    EXPECT_EQ(contentOf(file.docid), QByteArray("old content"));

    const Reply ended = end(file.docid, rev);
    ASSERT_EQ(ended.status, 200) << ended.body.toStdString();
    EXPECT_EQ(ended.json().value("rev").toString(), rev);
    EXPECT_EQ(t.server().documents().find(file.docid)->rev, rev);
    EXPECT_EQ(t.server().documents().find(file.docid)->size, content.size());
    EXPECT_EQ(contentOf(file.docid), content);
    // Ended once: a second end finds no upload.
    EXPECT_EQ(end(file.docid, rev).errcode(), 404006);
}

TEST_F(ObjectUploadTest, ANewFileAppearsOnlyWhenTheUploadEnds)
{
    const QByteArray content("fresh");
    // "plan.txt" is taken, and "ondup" 2 finds a free name instead of refusing, which gives
    // "plan(1).txt". No "reqhost" is sent here.
    const Reply begun = begin({{"docid", library.docid}, {"name", "plan.txt"}, {"length", content.size()}, {"ondup", 2}}, s);
    ASSERT_EQ(begun.status, 200) << begun.body.toStdString();
    const QString docid = begun.json().value("docid").toString();
    const QString rev = begun.json().value("rev").toString();
    EXPECT_EQ(begun.json().value("name").toString(), QStringLiteral("plan(1).txt"));
    // The docid is handed out at the start, but the store knows no such document until the end.
    EXPECT_FALSE(t.server().documents().find(docid));
    ASSERT_EQ(put(begun.json().value("authrequest").toArray(), content).status, 200);
    const Reply ended = end(docid, rev);
    ASSERT_EQ(ended.status, 200) << ended.body.toStdString();
    const auto made = t.server().documents().find(docid);
    // Has to stop the test on failure, because the lines below read through the result.
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, QStringLiteral("plan(1).txt"));
    EXPECT_EQ(made->rev, rev);
    EXPECT_EQ(contentOf(docid), content);
    EXPECT_EQ(contentOf(file.docid), QByteArray("old content"));

    // "ondup" 3 with a taken name gives that file the content.
    const Reply replacing = begin({{"docid", library.docid}, {"name", "plan.txt"}, {"length", 3}, {"ondup", 3}}, s);
    EXPECT_EQ(replacing.json().value("docid").toString(), file.docid);
    // "ondup" 1 refuses it.
    EXPECT_EQ(begin({{"docid", library.docid}, {"name", "plan.txt"}, {"length", 3}, {"ondup", 1}}, s).errcode(), 403039);
}

TEST_F(ObjectUploadTest, RefusesWhatTheCallerMayNotDoOrDidNotSend)
{
    const Session readerSession = t.signIn(QStringLiteral("reader"), QStringLiteral("pw"));
    // The right to read covers neither new content for a file nor a new file in the folder.
    EXPECT_EQ(begin({{"docid", file.docid}, {"length", 3}}, readerSession).errcode(), 403002);
    EXPECT_EQ(begin({{"docid", library.docid}, {"name", "x.txt"}, {"length", 3}}, readerSession).errcode(), 403002);
    // A slash is not allowed in a name and has its own error code.
    EXPECT_EQ(begin({{"docid", library.docid}, {"name", "a/b"}, {"length", 3}}, s).errcode(), 400012);
    // The length is required. Without it the call is refused before any upload starts.
    EXPECT_EQ(begin({{"docid", file.docid}}, s).errcode(), 400000);

    const Reply begun = begin({{"docid", file.docid}, {"length", 5}}, s);
    const QJsonArray request = begun.json().value("authrequest").toArray();
    const QString rev = begun.json().value("rev").toString();
    // A body of another length is refused and nothing is stored.
    EXPECT_EQ(put(request, "toolong").status, 400);
    EXPECT_EQ(end(file.docid, rev).errcode(), 400000);
    // A changed signature, and the end of an upload whose content never came.
    QJsonArray forged = request;
    // Puts one more digit in front of the signature in a copy, so the original request stays as it
    // was handed out.
    forged[1] = request.at(1).toString().replace(QStringLiteral("signature="), QStringLiteral("signature=0"));
    EXPECT_EQ(put(forged, "12345").status, 403);
    EXPECT_EQ(contentOf(file.docid), QByteArray("old content"));
    // Another user cannot end it.
    EXPECT_EQ(t.call(readerSession, QStringLiteral("file"), QStringLiteral("osendupload"), {{"docid", file.docid}, {"rev", rev}}).errcode(),
              404006);

    // An expired request.
    t.server().context().options.objectUrlLifetimeSeconds = -60;
    const Reply stale = begin({{"docid", file.docid}, {"length", 5}}, s);
    EXPECT_EQ(put(stale.json().value("authrequest").toArray(), "12345").status, 403);
}

TEST_F(ObjectUploadTest, PutFaultsCanBeInjected)
{
    const Reply begun = begin({{"docid", file.docid}, {"length", 5}}, s);
    Fault fault;
    fault.target = QStringLiteral("object.put");
    // Limits the fault to PUTs for this file.
    fault.docid = file.docid;
    // The code decides the status as well: 503000 comes back as HTTP 503, with the full number in
    // the JSON body.
    fault.errcode = 503000;
    t.server().faults().add(fault);
    const Reply failed = put(begun.json().value("authrequest").toArray(), "12345");
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(failed.json().value("errcode").toInteger(), 503000);
    // The fault is used up by one PUT, and the same signed request then succeeds, as a client's
    // retry would.
    EXPECT_EQ(put(begun.json().value("authrequest").toArray(), "12345").status, 200);
}
