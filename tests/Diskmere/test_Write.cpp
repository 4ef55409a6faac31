// Editing a server file never read before, through the real volume: the partly covered blocks are the
// server's bytes around the edit, the written ones are the user's, and the file is handed to the upload
// path at close.
#include "tests/Diskmere/ServiceFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "platform/Paths.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

const QString kLibrary = QStringLiteral("GroupDocuments.localized/Team");

QByteArray sampleBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

bool writeAt(const QString& path, qint64 offset, const QByteArray& bytes, int flags)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags);
    if (descriptor < 0)
        return false;
    const bool ok = ::pwrite(descriptor, bytes.constData(), size_t(bytes.size()), offset) == bytes.size();
    return ::close(descriptor) == 0 && ok;
}

// The files under the folder whose content is the given bytes.
QStringList filesHolding(const QString& folder, const QByteArray& bytes)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).size() == bytes.size() && TestSupport::readFile(path) == bytes)
            found << path;
    }
    return found;
}

qint64 uploadRecords()
{
    QDirIterator it(Paths::dataHome(), {QStringLiteral("*.sqlite")}, QDir::Files, QDirIterator::Subdirectories);
    qint64 count = 0;
    while (it.hasNext()) {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {it.next(), QStringLiteral("SELECT count(*) FROM DVFileUpload")});
        if (sqlite.waitForFinished(10000) && sqlite.exitCode() == 0)
            count += sqlite.readAllStandardOutput().trimmed().toLongLong();
    }
    return count;
}

} // namespace

TEST_F(ServiceTest, PartialOverwriteAndAppendKeepTheServerBytesAround)
{
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    const QByteArray content = sampleBytes(3 * 65536 + 5000, 11);
    DirectSeed::addFile(server, *team, QStringLiteral("edit.bin"), content);

    ASSERT_TRUE(startShowing(QStringLiteral("GroupDocuments.localized/Team/edit.bin")));
    const QString file = mountPoint() + QLatin1Char('/') + kLibrary + QStringLiteral("/edit.bin");
    const qint64 recordsBefore = uploadRecords();

    // Inside block 1 only, then across the border of blocks 2 and 3, then past the end.
    QByteArray expected = content;
    const QByteArray inside("the user's bytes");
    ASSERT_TRUE(writeAt(file, 70000, inside, O_WRONLY));
    expected.replace(70000, inside.size(), inside);
    const QByteArray across(3000, 'x');
    ASSERT_TRUE(writeAt(file, 3 * 65536 - 1000, across, O_RDWR));
    expected.replace(3 * 65536 - 1000, across.size(), across);
    const QByteArray tail("appended at the end\n");
    ASSERT_TRUE(writeAt(file, content.size(), tail, O_WRONLY | O_APPEND));
    expected.append(tail);

    // The cache file itself holds the server's bytes plus the edits, before anything else read the file.
    EXPECT_FALSE(filesHolding(Paths::dataHome(), expected).isEmpty() && filesHolding(Paths::cacheHome(), expected).isEmpty());
    // Reading it back through the volume gives the same: no block is fetched again over the edits.
    EXPECT_EQ(TestSupport::readFile(file), expected);
    EXPECT_GT(uploadRecords(), recordsBefore);
}

// A truncation is a write: what stays is the server's bytes, the size shows at once, and a file emptied
// through the shell still goes back to the server.
TEST_F(ServiceTest, TruncationKeepsServerBytesAndIsHandedOver)
{
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    const QByteArray content = sampleBytes(3 * 65536 + 700, 13);
    DirectSeed::addFile(server, *team, QStringLiteral("cut.bin"), content);
    DirectSeed::addFile(server, *team, QStringLiteral("empty.bin"), content);
    DirectSeed::addFile(server, *team, QStringLiteral("short.bin"), content);

    ASSERT_TRUE(startShowing(QStringLiteral("GroupDocuments.localized/Team/cut.bin")));
    const QString folder = mountPoint() + QLatin1Char('/') + kLibrary;

    // Cut inside a block of a file never read.
    const QString cut = folder + QStringLiteral("/cut.bin");
    const int descriptor = ::open(QFile::encodeName(cut).constData(), O_RDWR);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(::ftruncate(descriptor, 100000), 0);
    ::close(descriptor);
    EXPECT_EQ(QFileInfo(cut).size(), 100000);
    EXPECT_EQ(TestSupport::readFile(cut), content.left(100000));

    // Emptied by the shell (an open with O_TRUNC): size 0 at once, and handed over at close.
    const qint64 recordsBefore = uploadRecords();
    QProcess shell;
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral(": > \"$1\""), QStringLiteral("sh"), folder + QStringLiteral("/empty.bin")});
    ASSERT_TRUE(shell.waitForFinished(20000));
    EXPECT_EQ(shell.exitCode(), 0);
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/empty.bin")).constData(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_TRUE(TestSupport::readFile(folder + QStringLiteral("/empty.bin")).isEmpty());
    EXPECT_GT(uploadRecords(), recordsBefore);

    // Cut by path while no program has it open (truncate(1)): no close follows, so it goes back at once.
    const qint64 recordsBeforeCut = uploadRecords();
    const QString shortened = folder + QStringLiteral("/short.bin");
    ASSERT_EQ(::truncate(QFile::encodeName(shortened).constData(), 65536 + 10), 0);
    EXPECT_EQ(QFileInfo(shortened).size(), 65536 + 10);
    EXPECT_EQ(uploadRecords(), recordsBeforeCut + 1);
    EXPECT_EQ(TestSupport::readFile(shortened), content.left(65536 + 10));
}
