// Edits the server does not have yet, on the real volume: a file still open when the service quits keeps
// its edit and goes to the upload path, whether the quit clears the cache or not, and the server ends with
// it; and a waiting edit keeps the user's bytes when a listing brings a new revision of the file. Where an
// upload must stay waiting to show its case, the server's blocks it needs first are held back by a fault.
#include "tests/Diskmere/ServerDocuments.h"
#include "tests/Diskmere/ServerFaults.h"
#include "tests/Diskmere/ServiceFixture.h"

#include "cache/DVFileCacheManager.h"
#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/ObjectStorage.h"
#include "platform/Paths.h"
#include "platform/RunningApplication.h"
#include "session/DVClearCacheInformation.h"
#include "session/DVGlobeInformation.h"
#include "store/DVItemManager.h"
#include "store/FileSystem/DVItem.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::waitUntil;

namespace {

constexpr qint64 kBlock = 65536;
const QString kLibrary = QStringLiteral("GroupDocuments.localized/Team");

// The first column of the first row the statement gives on the service's item store; empty when none.
QString storeValue(const QString& statement)
{
    QDirIterator it(Paths::dataHome(), {QStringLiteral("*.sqlite")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {it.next(), statement});
        if (!sqlite.waitForFinished(10000) || sqlite.exitCode() != 0)
            continue;
        const QString answer = QString::fromUtf8(sqlite.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
        if (!answer.isEmpty())
            return answer;
    }
    return {};
}

QString uploadRecordOf(const QString& name)
{
    return storeValue(QStringLiteral("SELECT status || ' ' || needUpload FROM DVFileUpload WHERE docName = '%1'").arg(name));
}

QString cacheFileOf(const QString& name)
{
    return storeValue(QStringLiteral("SELECT backupPath FROM DVItem WHERE name = '%1'").arg(name));
}

QByteArray bytesAt(const QString& path, qint64 offset, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    return file.read(size);
}

QByteArray sample(qint64 size, char first)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(first + (i / kBlock) * 7 + i % 13);
    return bytes;
}

} // namespace

class UnsentEditsTest : public ServiceTest {
protected:
    void holdUploadOf(const Document& document) { docServer().faults().add(downloadsFailFault(document.docid)); }
    // Waits until the upload is done and the server's document holds the bytes.
    ::testing::AssertionResult serverEndsWith(const Document& document, const QByteArray& bytes)
    {
        QString record;
        const bool done = waitUntil([&] {
            record = uploadRecordOf(document.name);
            return record == QLatin1String("2 0") && ServerDocuments::contentOf(docServer(), document.docid) == bytes;
        }, 20000);
        if (done)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "upload record \"" << record.toStdString() << "\", the server holds "
                                             << ServerDocuments::contentOf(docServer(), document.docid).value_or("(none)").size() << " bytes";
    }
    Document seed(const QString& name, const QByteArray& content)
    {
        const std::optional<Document> team = docServer().documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
        EXPECT_TRUE(team.has_value());
        return DirectSeed::addFile(docServer(), *team, name, content);
    }
    QString onVolume(const QString& name) const { return mountPoint() + QLatin1Char('/') + kLibrary + QLatin1Char('/') + name; }
    void quit()
    {
        ASSERT_TRUE(RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere")));
        EXPECT_EQ(waitForExit(), 0);
    }
};

TEST_F(UnsentEditsTest, AFileHeldOpenAtQuitKeepsItsEditAndGoesToTheUploadPath)
{
    const QString userID = DVGlobeInformation::defaultGlobeInformation().snapshot().userID;
    ASSERT_FALSE(userID.isEmpty());
    for (const bool clearing : {true, false}) {
        SCOPED_TRACE(clearing ? "the cache is cleared at quit" : "the cache is kept at quit");
        DVClearCacheInformation& flags = DVClearCacheInformation::defaultClearCacheInformation();
        flags.updateClearCacheSettingWindowFlag(clearing, userID);
        flags.updateClearCacheShowFlag(true, userID); // no question at quit

        const QString name = clearing ? QStringLiteral("open-clear.bin") : QStringLiteral("open-keep.bin");
        const QByteArray original = sample(3 * kBlock + 300, 'a');
        const Document document = seed(name, original);
        ASSERT_TRUE(startShowing(kLibrary + QLatin1Char('/') + name));

        // A program edits the file and still holds it open when the service quits; its upload cannot run
        // before the quit.
        const int descriptor = ::open(QFile::encodeName(onVolume(name)).constData(), O_RDWR);
        ASSERT_GE(descriptor, 0);
        const QByteArray edit("the user's unsaved work");
        ASSERT_EQ(::pwrite(descriptor, edit.constData(), size_t(edit.size()), kBlock + 5), edit.size());
        holdUploadOf(document);
        quit();
        ::close(descriptor); // the volume has gone: the close only lets go of the descriptor

        // The open file was released as a close would: its upload record waits, its cache file stays.
        EXPECT_EQ(uploadRecordOf(name), QStringLiteral("0 1"));
        const QString cacheFile = cacheFileOf(name);
        ASSERT_FALSE(cacheFile.isEmpty());
        EXPECT_EQ(bytesAt(cacheFile, kBlock + 5, edit.size()), edit);

        // The next start finds both, and the volume shows the edit.
        ASSERT_TRUE(startShowing(kLibrary + QLatin1Char('/') + name));
        EXPECT_EQ(uploadRecordOf(name), QStringLiteral("0 1"));
        EXPECT_EQ(bytesAt(onVolume(name), kBlock + 5, edit.size()), edit);
        quit();
        EXPECT_EQ(bytesAt(cacheFileOf(name), kBlock + 5, edit.size()), edit);

        // Once the server answers again, the next start sends the edit with the server's bytes around it.
        docServer().faults().clear();
        ASSERT_TRUE(startShowing(kLibrary));
        QByteArray expected = original;
        expected.replace(kBlock + 5, edit.size(), edit);
        EXPECT_TRUE(serverEndsWith(document, expected));
        quit();
    }
}

// An edit recorded at its first write whose file never reached its close (the service was killed) is
// handed to the upload path when the service starts again.
TEST_F(UnsentEditsTest, AnEditNeverHandedOffIsHandedOffAtTheNextStart)
{
    const QString name = QStringLiteral("crashed.bin");
    const QByteArray original = sample(2 * kBlock, 'c');
    const Document document = seed(name, original);
    ASSERT_TRUE(startShowing(kLibrary + QLatin1Char('/') + name));
    ASSERT_EQ(TestSupport::readFile(onVolume(name)).size(), 2 * kBlock);
    quit();

    // What the volume leaves behind when it dies between a write and the close.
    const QByteArray edit("written, never closed");
    {
        DVItemManager store(DVGlobeInformation::sharedGlobeInformation().identifier());
        ASSERT_TRUE(store.isReady());
        const std::shared_ptr<DVItem> file = store.itemWithDisplayPath(QLatin1Char('/') + kLibrary + QLatin1Char('/') + name);
        ASSERT_TRUE(file);
        QFile cache(file->backupPath());
        ASSERT_TRUE(cache.open(QIODevice::ReadWrite) && cache.seek(100) && cache.write(edit) == edit.size());
        cache.close();
        ASSERT_TRUE(DVFileCacheManager::recordPendingEdit(file));
    }
    ASSERT_EQ(uploadRecordOf(name), QStringLiteral("0 0"));

    ASSERT_TRUE(startShowing(kLibrary + QLatin1Char('/') + name));
    EXPECT_EQ(bytesAt(onVolume(name), 100, edit.size()), edit);
    QByteArray expected = original;
    expected.replace(100, edit.size(), edit);
    EXPECT_TRUE(serverEndsWith(document, expected));
}

// An upload that ends while a program still writes through a descriptor it opened during the upload:
// the record stays the edit's (waiting for that close), the volume shows the file as written, and the
// close sends the last content.
TEST_F(UnsentEditsTest, AnEditWrittenDuringAnUploadWaitsForItsClose)
{
    const QString name = QStringLiteral("during.bin");
    const Document document = seed(name, sample(kBlock + 10, 'd'));
    ASSERT_TRUE(startShowing(kLibrary + QLatin1Char('/') + name));
    // Saved over in place (no truncation, which would go back at once); the upload then starts, held at
    // its first step.
    const QByteArray saved = sample(2 * kBlock + 3, 's');
    docServer().faults().add(delayFault(QStringLiteral("file.predupload"), 1500));
    const int writer = ::open(QFile::encodeName(onVolume(name)).constData(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::pwrite(writer, saved.constData(), size_t(saved.size()), 0), saved.size());
    ASSERT_EQ(::close(writer), 0);
    ASSERT_TRUE(waitUntil([&] { return TestSupport::logContains(QStringLiteral("预秒传 total length is %1,").arg(saved.size())); }, 10000));

    // Opened and written while that upload is held; the upload then ends with the saved bytes.
    const int descriptor = ::open(QFile::encodeName(onVolume(name)).constData(), O_RDWR);
    ASSERT_GE(descriptor, 0);
    const QByteArray more("written while the upload ran");
    ASSERT_EQ(::pwrite(descriptor, more.constData(), size_t(more.size()), saved.size()), more.size());
    ASSERT_TRUE(waitUntil([&] { return ServerDocuments::contentOf(docServer(), document.docid) == saved; }, 10000));
    // The end of that upload's bookkeeping sets the file's state; its record stays the open edit's.
    ASSERT_TRUE(waitUntil([&] { return storeValue(QStringLiteral("SELECT syncState FROM DVItem WHERE name = '%1'").arg(name)) == QLatin1String("3"); }));
    EXPECT_EQ(uploadRecordOf(name), QStringLiteral("0 0"));
    struct stat st = {};
    ASSERT_EQ(::fstat(descriptor, &st), 0);
    EXPECT_EQ(st.st_size, saved.size() + more.size());

    ASSERT_EQ(::close(descriptor), 0);
    EXPECT_TRUE(serverEndsWith(document, saved + more));
}

TEST_F(UnsentEditsTest, AWaitingEditKeepsTheUsersBytesWhenTheServerHasANewRevision)
{
    const QString name = QStringLiteral("waiting.bin");
    const QByteArray original = sample(4 * kBlock + 100, 'k');
    const Document document = seed(name, original);
    ASSERT_TRUE(startShowing(kLibrary + QLatin1Char('/') + name));

    // Partly read, then edited past its end and closed: its upload record waits (the blocks it needs
    // first cannot be fetched).
    EXPECT_EQ(bytesAt(onVolume(name), 0, 100), original.left(100));
    const QByteArray edit(2000, 'U');
    QFile file(onVolume(name));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(10));
    ASSERT_EQ(file.write(edit), edit.size());
    ASSERT_TRUE(file.seek(original.size()));
    ASSERT_EQ(file.write(edit), edit.size());
    ASSERT_TRUE(file.flush());
    holdUploadOf(document);
    const qsizetype held = uploadsHeldBack();
    file.close();
    ASSERT_TRUE(waitUntil([&] { return uploadsHeldBack() > held; }, 10000));
    const qint64 usersSize = original.size() + edit.size();
    ASSERT_EQ(uploadRecordOf(name), QStringLiteral("0 1"));
    const QString stateBefore = storeValue(QStringLiteral("SELECT syncState FROM DVItem WHERE name = '%1'").arg(name));

    // Someone else saves a new revision; the folder is listed again.
    const QByteArray second = sample(kBlock + 7, 'z');
    docServer().documents().replaceContent(document.docid, docServer().objects().putData(second), second.size(),
                                           document.clientMtime + 1000000);
    EXPECT_TRUE(namesInVolume(kLibrary).contains(name));

    // The user's bytes, size, state and record stay.
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(onVolume(name)).constData(), &st), 0);
    EXPECT_EQ(st.st_size, usersSize);
    EXPECT_EQ(bytesAt(onVolume(name), 10, edit.size()), edit);
    EXPECT_EQ(bytesAt(onVolume(name), original.size(), edit.size()), edit);
    EXPECT_EQ(storeValue(QStringLiteral("SELECT syncState FROM DVItem WHERE name = '%1'").arg(name)), stateBefore);
    EXPECT_EQ(uploadRecordOf(name), QStringLiteral("0 1"));
    docServer().faults().clear();

    // A block never fetched is not filled from the new revision: its read fails. (Where the write fetched
    // the whole file first, every block is the user's and reads as the old revision with the edit.)
    const QString bitmap = storeValue(
        QStringLiteral("SELECT c.bitmap FROM DVFileCache c JOIN DVItem i ON c.dvItem = i.id WHERE i.name = '%1'").arg(name));
    const QByteArray present = bitmap.isEmpty() ? QByteArray() : TestSupport::readFile(bitmap);
    const int descriptor = ::open(QFile::encodeName(onVolume(name)).constData(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    char block[100];
    const ssize_t count = ::pread(descriptor, block, sizeof block, 3 * kBlock);
    const int readError = errno;
    ::close(descriptor);
    if (present.size() > 3 && present.at(3) == '0') {
        EXPECT_EQ(count, -1);
        EXPECT_EQ(readError, EIO);
    } else {
        ASSERT_EQ(count, ssize_t(sizeof block));
        EXPECT_EQ(QByteArray(block, sizeof block), original.mid(3 * kBlock, sizeof block));
    }
}
