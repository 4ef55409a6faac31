// Files saved into the real volume reach the local server: each case is checked by the server's MD5 of
// the document. The part size follows the server's option reply, a file the server holds already goes
// by digest, an archive library never asks for a digest match, an interrupted upload resumes after its
// last recorded part, a file saved or cut again during its upload ends with its last content, a partial
// edit of a file never read whole takes the server's bytes around it, and the folders above an uploaded
// file are released up to the category folder.
#include "tests/Diskmere/VolumeUploadFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/FaultInjector.h"
#include "platform/RunningApplication.h"
#include "tests/Diskmere/ExtensionClient.h"
#include "tests/Diskmere/VolumeRecords.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

using TestSupport::sampleBytes;
using TestSupport::waitUntil;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// The content lengths of the part PUTs in the server's log, in order.
QList<qint64> partLengths(const QList<LoggedRequest>& objects)
{
    QList<qint64> lengths;
    for (const LoggedRequest& request : objects) {
        if (request.method == QLatin1String("PUT"))
            lengths << request.contentLength;
    }
    return lengths;
}

// The paths of the "local" badges the service pushed to the extension until it went quiet.
QStringList localBadgesPushed(ExtensionClient& extension)
{
    QStringList paths;
    while (const std::optional<QVariantMap> message = extension.next(1500)) {
        if (message->value(QStringLiteral("param")).toString() == QLatin1String("local"))
            paths << message->value(QStringLiteral("path")).toString();
    }
    return paths;
}

} // namespace

TEST_F(VolumeUploadTest, PartSizesFollowTheServersOptionReply)
{
    struct Case {
        const char* what;
        qint64 partMinSize;
        int partMaxNum;
        bool unsupported;
        qint64 size;
        QList<qint64> parts;
    };
    const Case cases[] = {
        {"a smaller offer keeps 4 MiB", 1 * kMiB, 10000, false, 10 * kMiB, {4 * kMiB, 4 * kMiB, 2 * kMiB}},
        {"a larger offer is taken", 8 * kMiB, 10000, false, 10 * kMiB, {8 * kMiB, 2 * kMiB}},
        {"the part limit enlarges the parts", 4 * kMiB, 3, false, 12 * kMiB, {8 * kMiB, 4 * kMiB}},
        {"no multi-part settings: 4 MiB", 8 * kMiB, 10000, true, 5 * kMiB, {4 * kMiB, 1 * kMiB}},
        {"a whole multiple ends with an empty part", 4 * kMiB, 10000, false, 8 * kMiB, {4 * kMiB, 4 * kMiB, 0}},
        {"one part under the part size", 4 * kMiB, 10000, false, 300000, {300000}},
    };
    ASSERT_TRUE(startShowing(library()));
    quint32 seed = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setPartOptions(c.partMinSize, c.partMaxNum, c.unsupported);
        docServer().requestLog().clear();
        const QString name = QStringLiteral("parts-%1.bin").arg(seed);
        const QByteArray bytes = sampleBytes(c.size, seed++);
        ASSERT_TRUE(writeThroughVolume(name, bytes));
        EXPECT_TRUE(waitForServerContent(name, bytes));
        EXPECT_TRUE(waitForDone(name));
        EXPECT_EQ(partLengths(requests(QStringLiteral("object"))), c.parts);
        EXPECT_EQ(requests(QStringLiteral("file.osinitmultiupload")).size(), 1);
        EXPECT_EQ(VolumeRecords::successRowsAt(displayPathOf(name)), QStringList{QStringLiteral("0")});
    }
}

TEST_F(VolumeUploadTest, AnEmptyFileReachesTheServer)
{
    ASSERT_TRUE(startShowing(library()));
    const QString name = QStringLiteral("empty.txt");
    // Some content first, so the empty save is a real change of the document.
    const QByteArray first = sampleBytes(5000, 7);
    ASSERT_TRUE(uploadedWithAFreshLog(name, first));
    ASSERT_TRUE(writeThroughVolume(name, {}));
    EXPECT_TRUE(waitForServerContent(name, {}));
    EXPECT_EQ(serverDocument(name)->size, 0);
    // The server holds no empty content to match: the file goes as one empty part.
    EXPECT_EQ(requests(QStringLiteral("file.osinitmultiupload")).size(), 1);
    EXPECT_EQ(partLengths(requests(QStringLiteral("object"))), QList<qint64>{0});
}

TEST_F(VolumeUploadTest, AFileEmptiedByItsOpenGoesOnlyOnceItIsClosed)
{
    // A program that opens the document with truncation and takes its time writing: the server never
    // sees the empty file in between, only the new content after the close.
    ASSERT_TRUE(startShowing(library()));
    const QString name = QStringLiteral("rewritten.txt");
    const QByteArray first = sampleBytes(5000, 8);
    ASSERT_TRUE(uploadedWithAFreshLog(name, first));
    const QByteArray later = sampleBytes(7000, 9);
    const int fd = ::open(QFile::encodeName(inTeam(name)).constData(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ::usleep(1500 * 1000);
    EXPECT_TRUE(requests(QStringLiteral("file.predupload")).isEmpty()) << "sent while still open";
    EXPECT_EQ(serverDocument(name)->size, first.size());
    ASSERT_EQ(::write(fd, later.constData(), size_t(later.size())), later.size());
    ASSERT_EQ(::close(fd), 0);
    EXPECT_TRUE(waitForServerContent(name, later));
    EXPECT_TRUE(waitForDone(name));
    EXPECT_EQ(bodyValues(QStringLiteral("file.predupload"), QStringLiteral("length")), QStringList{QString::number(later.size())});
}

TEST_F(VolumeUploadTest, ContentTheServerHoldsGoesByDigest)
{
    const QByteArray bytes = sampleBytes(6 * kMiB, 11);
    DirectSeed::addFile(docServer(), team(), QStringLiteral("original.bin"), bytes);
    ASSERT_TRUE(startShowing(library()));
    docServer().requestLog().clear();
    const QString name = QStringLiteral("copy.bin");
    ASSERT_TRUE(writeThroughVolume(name, bytes));
    EXPECT_TRUE(waitForServerContent(name, bytes));
    EXPECT_TRUE(waitForDone(name));
    EXPECT_EQ(requests(QStringLiteral("file.dupload")).size(), 1);
    EXPECT_TRUE(requests(QStringLiteral("file.osinitmultiupload")).isEmpty());
    EXPECT_TRUE(partsPut().isEmpty());
    EXPECT_EQ(VolumeRecords::successRowsAt(displayPathOf(name)), QStringList{QStringLiteral("3")});
}

TEST_F(VolumeUploadTest, AnArchiveLibraryNeverAsksForADigestMatch)
{
    const Account alice = DirectSeed::addAccount(docServer(), QStringLiteral("alice"), QStringLiteral("alice-password"));
    const Document archive = DirectSeed::addLibrary(docServer(), QStringLiteral("archivedoc"), QStringLiteral("Records"),
                                                    {{alice, 0x540}});
    // The server holds the same bytes elsewhere: only the library's kind keeps the digest out.
    const QByteArray bytes = sampleBytes(300000, 12);
    DirectSeed::addFile(docServer(), team(), QStringLiteral("held.bin"), bytes);
    const QString folder = QStringLiteral("ArchiveLibraries.localized/Records");
    ASSERT_TRUE(startShowing(folder));
    docServer().requestLog().clear();
    ASSERT_TRUE(writeFileAt(mountPoint() + QLatin1Char('/') + folder + QStringLiteral("/filed.bin"), bytes));
    EXPECT_TRUE(waitUntil(
        [&] { return contentMd5(docServer().documents().childNamed(archive.docid, QStringLiteral("filed.bin"))) == md5Of(bytes); },
        60000));
    EXPECT_TRUE(requests(QStringLiteral("file.predupload")).isEmpty());
    EXPECT_EQ(requests(QStringLiteral("file.osinitmultiupload")).size(), 1);
}

// Interrupted after part 3 of 5 (the connection of the fourth part drops), the upload resumes at the
// service's next start with parts 4 and 5 only.
TEST_F(VolumeUploadTest, AResumeSendsOnlyTheMissingParts)
{
    const QString name = QStringLiteral("resumed.bin");
    const QByteArray bytes = sampleBytes(16 * kMiB + 1000, 13);
    ASSERT_TRUE(startShowing(library()));
    docServer().requestLog().clear();
    Fault drop;
    drop.target = QStringLiteral("object.put");
    drop.kind = Fault::Kind::Drop;
    drop.skip = 3;
    docServer().faults().add(drop);
    ASSERT_TRUE(writeThroughVolume(name, bytes));
    ASSERT_TRUE(waitUntil([] { return partsPut().size() == 4; }, 60000));
    ASSERT_TRUE(waitUntil(
        [&] {
            return VolumeRecords::query(QStringLiteral("SELECT status || ' ' || uploadPartIndex FROM DVFileUpload WHERE docName = '%1'")
                                            .arg(name))
                       .value(0)
                == QLatin1String("0 3");
        },
        10000));
    const QString uploadId = bodyValues(QStringLiteral("file.osuploadpart"), QStringLiteral("uploadid")).value(0);
    ASSERT_TRUE(RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere")));
    ASSERT_EQ(waitForExit(), 0);

    docServer().requestLog().clear();
    startDiskmere();
    EXPECT_TRUE(waitForServerContent(name, bytes));
    EXPECT_TRUE(waitForDone(name));
    EXPECT_EQ(bodyValues(QStringLiteral("file.osuploadpart"), QStringLiteral("parts")), (QStringList{"4", "5"}));
    EXPECT_EQ(bodyValues(QStringLiteral("file.osuploadpart"), QStringLiteral("uploadid")), (QStringList{uploadId, uploadId}));
    EXPECT_TRUE(requests(QStringLiteral("file.osinitmultiupload")).isEmpty());
}

TEST_F(VolumeUploadTest, AFileSavedAgainDuringItsUploadEndsWithTheLastContent)
{
    const QString name = QStringLiteral("saved-twice.bin");
    const QByteArray first = sampleBytes(10 * kMiB, 14);
    const QByteArray last = sampleBytes(9 * kMiB, 15);
    ASSERT_TRUE(startShowing(library()));
    slowPartsBy(500);
    ASSERT_TRUE(writeThroughVolume(name, first));
    ASSERT_TRUE(waitUntil([] { return !partsPut().isEmpty(); }, 30000));
    ASSERT_TRUE(writeThroughVolume(name, last));
    docServer().faults().clear();
    EXPECT_TRUE(waitForServerContent(name, last));
    EXPECT_TRUE(waitForDone(name));
    EXPECT_EQ(syncStateAt(displayPathOf(name)), QStringLiteral("3"));
    EXPECT_EQ(TestSupport::readFile(inTeam(name)), last);
}

TEST_F(VolumeUploadTest, AFileCutShortDuringItsUploadLeavesTheServiceRunning)
{
    const QString name = QStringLiteral("cut.bin");
    const QByteArray whole = sampleBytes(12 * kMiB, 16);
    ASSERT_TRUE(startShowing(library()));
    slowPartsBy(500);
    ASSERT_TRUE(writeThroughVolume(name, whole));
    ASSERT_TRUE(waitUntil([] { return !partsPut().isEmpty(); }, 30000));
    // Cut in place, as a program truncating the file it saves does.
    ASSERT_EQ(::truncate(QFile::encodeName(inTeam(name)).constData(), 100), 0);
    docServer().faults().clear();
    EXPECT_TRUE(waitForServerContent(name, whole.left(100)));
    EXPECT_EQ(diskmere->state(), QProcess::Running);
    EXPECT_TRUE(volumeAnswers());
}

TEST_F(VolumeUploadTest, AnEditOfAFileNeverReadWholeUploadsTheServersBytesAroundIt)
{
    const QString name = QStringLiteral("partly-read.bin");
    const QByteArray original = sampleBytes(3 * kMiB + 12345, 17);
    DirectSeed::addFile(docServer(), team(), name, original);
    ASSERT_TRUE(startShowing(library() + QLatin1Char('/') + name));
    const QByteArray edit("the user's few bytes");
    const qint64 at = kMiB + 100;
    const int descriptor = ::open(QFile::encodeName(inTeam(name)).constData(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::pwrite(descriptor, edit.constData(), size_t(edit.size()), at), edit.size());
    ASSERT_EQ(::close(descriptor), 0);
    QByteArray expected = original;
    expected.replace(at, edit.size(), edit);
    EXPECT_TRUE(waitForServerContent(name, expected));
    EXPECT_TRUE(waitForDone(name));
}

// After a file's upload the folders above it become 3 with the "local" badge, from the bottom up to the
// category folder, until one still holds a file waiting for its upload; the root never changes.
TEST_F(VolumeUploadTest, TheFoldersAboveAnUploadAreReleasedUpToTheCategory)
{
    const Document walk = DirectSeed::addFolder(docServer(), team(), QStringLiteral("walk"));
    DirectSeed::addFolder(docServer(), walk, QStringLiteral("inner"));
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/walk/inner")));
    const QString rootBefore = syncStateAt(QStringLiteral("/"));
    // As the file manager's extension: the service pushes badges to the client that spoke last.
    ExtensionClient extension;
    ASSERT_TRUE(waitUntil([&] { return extension.connect(); }, 5000));
    ASSERT_TRUE(extension.write(ExtensionClient::message(
        {{QStringLiteral("method"), QStringLiteral("Icon")}, {QStringLiteral("path"), inTeam(QStringLiteral("walk"))}})));
    localBadgesPushed(extension);

    // A new file of the folder still being written: it waits for its first upload (state 4).
    QFile held(inTeam(QStringLiteral("walk/held.txt")));
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    ASSERT_EQ(held.write("still being written"), 19);
    ASSERT_TRUE(held.flush());
    EXPECT_EQ(syncStateAt(displayPathOf(QStringLiteral("walk/held.txt"))), QStringLiteral("4"));

    const QByteArray bytes = sampleBytes(200000, 18);
    ASSERT_TRUE(writeThroughVolume(QStringLiteral("walk/inner/deep.bin"), bytes));
    ASSERT_TRUE(waitForServerContent(QStringLiteral("walk/inner/deep.bin"), bytes));
    ASSERT_TRUE(waitForDone(QStringLiteral("deep.bin")));
    EXPECT_EQ(syncStateAt(displayPathOf(QStringLiteral("walk/inner/deep.bin"))), QStringLiteral("3"));
    EXPECT_EQ(syncStateAt(displayPathOf(QStringLiteral("walk/inner"))), QStringLiteral("3"));
    // The waiting sibling holds its folder and everything above it.
    EXPECT_NE(syncStateAt(displayPathOf(QStringLiteral("walk"))), QStringLiteral("3"));
    EXPECT_NE(syncStateAt(QLatin1Char('/') + library()), QStringLiteral("3"));
    const QStringList firstBadges = localBadgesPushed(extension);
    EXPECT_TRUE(firstBadges.contains(inTeam(QStringLiteral("walk/inner/deep.bin"))));
    EXPECT_TRUE(firstBadges.contains(inTeam(QStringLiteral("walk/inner"))));
    EXPECT_FALSE(firstBadges.contains(inTeam(QStringLiteral("walk"))));

    held.close();
    ASSERT_TRUE(waitForServerContent(QStringLiteral("walk/held.txt"), "still being written"));
    ASSERT_TRUE(waitForDone(QStringLiteral("held.txt")));
    const QStringList released{displayPathOf(QStringLiteral("walk")), QLatin1Char('/') + library(), QStringLiteral("/GroupDocuments.localized")};
    for (const QString& folder : released) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_TRUE(waitUntil([&] { return syncStateAt(folder) == QLatin1String("3"); }, 5000));
    }
    EXPECT_EQ(syncStateAt(QStringLiteral("/")), rootBefore);
    const QStringList lastBadges = localBadgesPushed(extension);
    EXPECT_TRUE(lastBadges.contains(inTeam(QStringLiteral("walk/held.txt"))));
    for (const QString& folder : released)
        EXPECT_TRUE(lastBadges.contains(mountPoint() + folder)) << folder.toStdString();
    EXPECT_FALSE(lastBadges.contains(mountPoint()) || lastBadges.contains(mountPoint() + QLatin1Char('/')));
}
