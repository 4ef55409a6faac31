// The whole-file requests that no path of the client uses yet: the part-by-part download, the ranged
// read and the multipart uploads, against the local server over HTTPS.
#include "session/DVNetworking.h"
#include "tests/session/rest_fixture.h"

#include "docserver/DocumentStore.h"
#include "docserver/FileContentHandlers.h"
#include "docserver/ObjectStorage.h"
#include "docserver/RequestLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Moves whole files through DVNetworking in both directions and compares the bytes. Uploads are
// checked by reading the stored object on the server's side, downloads against content that was
// put there without the client. Random bytes and text that resembles multipart framing make a cut,
// shifted or altered part visible. The download and the ranged read share one method name: two
// arguments are a docid and the total size, three are a docid, a length and an offset.
DVNetworking& net()
{
    return DVNetworking::sharedNetworking();
}

// The array starts uninitialised because the loop writes every byte. The bound of 256 is
// exclusive, so values run from 0 to 255 and the content can include null bytes and line breaks.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

class RestFileContent : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.useForClient();
        lin = server.addAccount(QStringLiteral("lin"), QStringLiteral("secret"));
        library = server.addLibrary(QStringLiteral("userdoc"), QStringLiteral("Lin"), {{lin, 0x540}});
        ASSERT_EQ(RestTest::signInThroughClient(QStringLiteral("lin"), QStringLiteral("secret")), std::nullopt);
    }

    // Reads the object file directly, so an upload is checked without relying on the client's own
    // download. An unknown docid gives an empty array, so only a comparison with content that is
    // not empty proves anything.
    QByteArray contentOf(const QString& docid)
    {
        const auto document = server.server().documents().find(docid);
        return document ? TestSupport::readFile(server.server().objects().pathOf(document->object)) : QByteArray();
    }

    RestTest::LocalServer server;
    Account lin;
    Document library;
};

} // namespace

TEST_F(RestFileContent, CreateAnEmptyFileAndUploadItsContent)
{
    std::optional<DVError> error;
    const auto made = net().requestCreateFileWithParentDocID(library.docid, QStringLiteral("notes.txt"), &error);
    ASSERT_TRUE(made);
    // A body comes back for a refused creation too, so the error has to be checked as well. The
    // message is evaluated only when the check fails, which is when the error holds a value to
    // read.
    ASSERT_FALSE(error) << error->debugDescription().toStdString() << made->toStdString();
    const QString docid = QJsonDocument::fromJson(*made).object().value(QStringLiteral("docid")).toString();
    ASSERT_FALSE(docid.isEmpty());
    EXPECT_EQ(server.server().documents().find(docid)->size, 0);

    // Content with line breaks and bytes that look like the body's own separators.
    const QByteArray content = "first line\r\n--not-a-boundary\r\n\r\n" + randomBytes(5000);
    const auto uploaded = net().requestUploadFileWithDocID(docid, content);
    ASSERT_TRUE(uploaded);
    // The text is 32 bytes long and 5000 random ones follow, so the size must be 5032, with
    // nothing of the multipart framing counted in.
    EXPECT_EQ(QJsonDocument::fromJson(*uploaded).object().value(QStringLiteral("size")).toInteger(), content.size());
    EXPECT_EQ(contentOf(docid), content);

    // The same name again ("ondup" 3): the existing file, not a second one.
    const auto again = net().requestCreateFileWithParentDocID(library.docid, QStringLiteral("notes.txt"), &error);
    ASSERT_TRUE(again);
    EXPECT_FALSE(error);
    EXPECT_EQ(QJsonDocument::fromJson(*again).object().value(QStringLiteral("docid")).toString(), docid);
    EXPECT_EQ(server.server().documents().children(library.docid).size(), 1);
}

TEST_F(RestFileContent, ARefusedCreationCarriesOnlyTheServersCodeAndText)
{
    std::optional<DVError> error;
    const auto refused = net().requestCreateFileWithParentDocID(library.docid, QStringLiteral("bad:name"), &error);
    ASSERT_TRUE(refused);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("com.valcrest"));
    EXPECT_EQ(error->code(), 400012);
    EXPECT_FALSE(error->localizedDescription().isEmpty());
    // Nothing beyond code and text is attached, so callers must not count on extra keys for this
    // kind of refusal.
    EXPECT_TRUE(error->userInfo().isEmpty());
}

TEST_F(RestFileContent, WholeFileDownloadPartByPart)
{
    const QByteArray content = randomBytes(FileContentHandlers::DownloadChunkSize * 2 + 12345);
    const Document file = server.addFile(library, QStringLiteral("big.bin"), content);
    EXPECT_EQ(net().requestFileDataWithDocID(file.docid, content.size()), content);
    // Two full chunks and a rest of 12345 bytes take three requests, the last one short.
    EXPECT_EQ(server.requestCount(QStringLiteral("file.download")), 3);

    const Document small = server.addFile(library, QStringLiteral("small.txt"), "hello");
    EXPECT_EQ(net().requestFileDataWithDocID(small.docid, 5), QByteArray("hello"));
    // A total of 0 is answered like a failure and not with empty content.
    EXPECT_FALSE(net().requestFileDataWithDocID(small.docid, 0));
    // A total larger than the file: the server refuses the part after the end, and nothing is answered.
    EXPECT_FALSE(net().requestFileDataWithDocID(small.docid, 50));
    EXPECT_FALSE(net().requestFileDataWithDocID(QStringLiteral("gone"), 5));
}

TEST_F(RestFileContent, RangedRead)
{
    const Document file = server.addFile(library, QStringLiteral("letters.txt"), "abcdefghij");
    // The length comes before the offset: 4 bytes from position 3 of "abcdefghij" are "defg".
    EXPECT_EQ(net().requestFileDataWithDocID(file.docid, 4, 3), QByteArray("defg"));
    // Only two bytes are left from position 8, so a length of 100 gives a short result and no
    // error. The log check below shows that the client sends the 100 unchanged.
    EXPECT_EQ(net().requestFileDataWithDocID(file.docid, 100, 8), QByteArray("ij"));
    const QJsonObject body = QJsonDocument::fromJson(server.server().requestLog().entriesFor(QStringLiteral("file.read")).last().body).object();
    EXPECT_EQ(body.value(QStringLiteral("offset")).toInteger(), 8);
    EXPECT_EQ(body.value(QStringLiteral("length")).toInteger(), 100);
}
