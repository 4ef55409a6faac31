// Real programs on the real volume against the local server: git, rsync and SQLite write files and
// then rename or remove them, as every program that saves safely does. Each must succeed, and once the
// uploads are done the server must hold exactly the tree the program left, byte for byte, with none of
// its temporary names.
#include "tests/Diskmere/ServerDocuments.h"
#include "tests/Diskmere/VolumeRecords.h"
#include "tests/Diskmere/VolumeUploadFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/SampleContent.h"
#include "platform/RunningApplication.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using TestSupport::waitUntil;

namespace {

// A program's whole run may take this long under load; it only guards against a hang.
constexpr int kProgramMs = 240000;
// The wait ends as soon as the uploads are done; when this limit is reached, uploadsSettled()
// returns false.
constexpr int kSettleMs = 180000;

struct ProgramRun {
    // Is -1 for a process that did not end normally, so that succeeds() cannot take a killed
    // program for a good run.
    int exitCode = -1;
    QString output;
};

// Starts the program without a shell, so each argument arrives as it stands, and blocks until the
// process has ended or was killed.
ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& folder, const QByteArray& input = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Error messages land in the same text as the normal output: a failure is printed with its
    // reason, and a check for empty output covers warnings too.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The inherited environment is kept, with PATH among the rest. An identity is added so that
    // git can commit on a machine where none is configured.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
        environment.insert(QLatin1String(name), QStringLiteral("Tester"));
    for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
        environment.insert(QLatin1String(name), QStringLiteral("tester@example.com"));
    // Keeps git from reading the machine's system-wide configuration, whose settings could change
    // what the commands do.
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!input.isEmpty()) {
        process.write(input);
        // Without an end of input sqlite3 would wait for more statements until the time limit.
        // What was handed to write() is still delivered before the channel closes.
        process.closeWriteChannel();
    }
    ProgramRun run;
    if (!process.waitForFinished(kProgramMs)) {
        process.kill();
        // Collects the killed process, so that the rest of its output can be read and its exit
        // status is known below.
        process.waitForFinished();
        run.output = QStringLiteral("(did not end in time) ");
    }
    run.output += QString::fromLocal8Bit(process.readAll());
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

::testing::AssertionResult succeeds(const ProgramRun& run)
{
    if (run.exitCode == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "exit " << run.exitCode << ": " << run.output.right(3000).toStdString();
}

// Every file below the folder by its relative path, with its bytes.
QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    // The map sorts by path, so two trees compare equal whatever order their folders list the
    // entries in.
    QMap<QString, QByteArray> files;
    // Hidden brings in names such as .git and leftover temporary files. Only files are collected:
    // an empty folder leaves no entry, here or in serverFilesBelow().
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), TestSupport::readFile(path));
    }
    return files;
}

} // namespace

// Sets two views of one folder against each other: the files a program sees through the mounted
// volume, and the documents the server holds. Each test makes its folder on the server first,
// which gives it the docid to walk from, and then mounts the volume and works in that folder.
class RealProgramsTest : public VolumeUploadTest {
protected:
    // Every file document below the server folder by its relative path, with its bytes.
    static void serverFilesBelow(const QString& docid, const QString& prefix, QMap<QString, QByteArray>* files)
    {
        for (const Document& document : docServer().documents().children(docid)) {
            // Builds the same keys as filesBelow(): "added.txt" at the top, "repo/added.txt" one
            // level down.
            const QString relative = prefix.isEmpty() ? document.name : prefix + QLatin1Char('/') + document.name;
            // A folder adds only what lies in it. A document without content gets a marker text,
            // so that it counts as a difference even where the volume's file is empty.
            if (document.isFolder())
                serverFilesBelow(document.docid, relative, files);
            else
                files->insert(relative, ServerDocuments::contentOf(docServer(), document.docid).value_or("(no content)"));
        }
    }
    static bool uploadsSettled()
    {
        // Counts the records of the whole volume, not of one folder. A query that returns nothing
        // gives an empty string, not "0", and so counts as not settled. That the right bytes
        // arrived is for the tree comparison to show.
        return waitUntil([] {
            return VolumeRecords::query(QStringLiteral("SELECT count(*) FROM DVFileUpload WHERE status IN (0, 1)")).value(0)
                   == QLatin1String("0");
        }, kSettleMs);
    }
    // The server's tree below the folder equals the volume's, name for name and byte for byte.
    static ::testing::AssertionResult serverHoldsTheVolumesTree(const Document& folder, const QString& relative)
    {
        // The trees can be compared only when no upload is pending; a file still on its way would
        // look like a missing one.
        if (!uploadsSettled()) {
            // The LEFT JOIN keeps uploads that have no matching item, and ifnull is needed because
            // joining a NULL with || makes the whole line NULL.
            const QStringList waiting = VolumeRecords::query(QStringLiteral(
                "SELECT u.docName || '|' || u.status || '|' || u.needUpload || '|' || ifnull(i.syncState, '') FROM DVFileUpload u "
                "LEFT JOIN DVItem i ON u.dvItem = i.id WHERE u.status IN (0, 1)"));
            return ::testing::AssertionFailure() << waiting.size() << " uploads still wait (name|status|needUpload|state): "
                                                 << waiting.mid(0, 20).join(QStringLiteral(", ")).toStdString();
        }
        const QMap<QString, QByteArray> volume = filesBelow(inTeam(relative));
        QMap<QString, QByteArray> server;
        serverFilesBelow(folder.docid, QString(), &server);
        QStringList differences;
        for (auto it = volume.cbegin(); it != volume.cend(); ++it) {
            // contains() has to come first: value() gives an empty array for a name the server
            // lacks, which would pass for an empty file.
            if (!server.contains(it.key()))
                differences << QStringLiteral("missing on the server: ") + it.key();
            else if (server.value(it.key()) != it.value())
                differences << QStringLiteral("other bytes on the server: ") + it.key();
        }
        // The second pass finds names that only the server has, such as a temporary file whose
        // removal never reached it.
        for (auto it = server.cbegin(); it != server.cend(); ++it) {
            if (!volume.contains(it.key()))
                differences << QStringLiteral("only on the server: ") + it.key();
        }
        if (differences.isEmpty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << differences.size() << " differences (of " << volume.size() << " files): "
                                             << differences.mid(0, 30).join(QStringLiteral("; ")).toStdString();
    }
    // A small source tree outside the volume: files of a few hundred bytes to a few blocks.
    static void makeTree(const QString& root, int files, int perFolder, quint64 seed)
    {
        for (int i = 0; i < files; ++i) {
            // Integer division fills the folders in order: with 30 files in each, file 29 goes to
            // dir0 and file 299 to dir9.
            const QString folder = root + QStringLiteral("/dir%1").arg(i / perFolder);
            QDir().mkpath(folder);
            // Sizes follow from the seed and the index alone and lie between 100 and 9099 bytes:
            // seed 1 gives 8019 for file 0 and 4748 for file 1.
            const qint64 size = 100 + qint64((seed * 7919 + quint64(i) * 104729) % 9000);
            TestSupport::writeFile(folder + QStringLiteral("/file%1.txt").arg(i), SampleContent::bytes(seed + quint64(i), 0, size));
        }
    }
};

TEST_F(RealProgramsTest, GitClonesCommitsCollectsAndChecksARepositoryOnTheVolume)
{
    QTemporaryDir origin;
    ASSERT_TRUE(origin.isValid());
    makeTree(origin.path(), 300, 30, 1);
    ASSERT_TRUE(succeeds(runProgram(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q")}, origin.path())));
    ASSERT_TRUE(succeeds(runProgram(QStringLiteral("git"), {QStringLiteral("add"), QStringLiteral("-A")}, origin.path())));
    ASSERT_TRUE(succeeds(runProgram(QStringLiteral("git"), {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("first")}, origin.path())));
    ASSERT_TRUE(succeeds(runProgram(QStringLiteral("git"), {QStringLiteral("tag"), QStringLiteral("v1")}, origin.path())));

    const Document folder = DirectSeed::addFolder(docServer(), team(), QStringLiteral("Code"));
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/Code")));
    const QString code = inTeam(QStringLiteral("Code"));
    // With --no-local git uses its normal transport even for a source on the same machine, instead
    // of copying or linking the object files, so the clone writes a pack of its own on the volume.
    ASSERT_TRUE(succeeds(runProgram(QStringLiteral("git"), {QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("--no-local"),
                                                           origin.path(), QStringLiteral("repo")}, code)));
    const QString repo = code + QStringLiteral("/repo");
    // git status can also refresh the index, which git writes as index.lock and renames over the
    // old one.
    ASSERT_TRUE(succeeds(runProgram(QStringLiteral("git"), {QStringLiteral("status"), QStringLiteral("--short")}, repo)));
    // All twenty files lie in dir0, as i / 30 is 0 for each of them.
    for (int i = 0; i < 20; ++i)
        TestSupport::writeFile(repo + QStringLiteral("/dir%1/file%2.txt").arg(i / 30).arg(i), QByteArrayLiteral("changed ") + QByteArray::number(i));
    TestSupport::writeFile(repo + QStringLiteral("/added.txt"), QByteArrayLiteral("a new file\n"));
    ASSERT_TRUE(QFile::remove(repo + QStringLiteral("/dir9/file299.txt")));
    ASSERT_TRUE(succeeds(runProgram(QStringLiteral("git"), {QStringLiteral("add"), QStringLiteral("-A")}, repo)));
    ASSERT_TRUE(succeeds(runProgram(QStringLiteral("git"), {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("second")}, repo)));
    // gc packs the loose objects and removes what the new pack replaces, a burst of new files,
    // renames and removals. fsck then reads the objects back and checks them against their hashes.
    ASSERT_TRUE(succeeds(runProgram(QStringLiteral("git"), {QStringLiteral("gc"), QStringLiteral("-q")}, repo)));
    ASSERT_TRUE(succeeds(runProgram(QStringLiteral("git"), {QStringLiteral("fsck"), QStringLiteral("--full")}, repo)));
    const ProgramRun status = runProgram(QStringLiteral("git"), {QStringLiteral("status"), QStringLiteral("--porcelain")}, repo);
    ASSERT_TRUE(succeeds(status));
    EXPECT_TRUE(status.output.trimmed().isEmpty()) << status.output.toStdString();

    EXPECT_TRUE(serverHoldsTheVolumesTree(folder, QStringLiteral("Code")));
    QMap<QString, QByteArray> server;
    serverFilesBelow(folder.docid, QString(), &server);
    // The comparison above would accept a lock file left on both sides, so the names are checked
    // on their own.
    for (const QString& name : server.keys()) {
        EXPECT_FALSE(name.endsWith(QLatin1String(".lock")) || name.endsWith(QLatin1String(".new"))) << name.toStdString();
    }
    EXPECT_TRUE(server.contains(QStringLiteral("repo/.git/HEAD")));
    EXPECT_TRUE(server.contains(QStringLiteral("repo/added.txt")));
    EXPECT_FALSE(server.contains(QStringLiteral("repo/dir9/file299.txt")));
}

TEST_F(RealProgramsTest, RsyncCopiesATreeOnceAndThenSendsNothing)
{
    QTemporaryDir source;
    ASSERT_TRUE(source.isValid());
    makeTree(source.path(), 2000, 100, 2);
    const Document folder = DirectSeed::addFolder(docServer(), team(), QStringLiteral("Copy"));
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/Copy")));
    const QString target = inTeam(QStringLiteral("Copy"));
    // The trailing slash copies what is in the source folder, not the folder itself; without it
    // every path would gain a folder name and the comparison below would fail.
    ASSERT_TRUE(succeeds(runProgram(QStringLiteral("rsync"), {QStringLiteral("-a"), source.path() + QLatin1Char('/'), target}, target)));
    EXPECT_EQ(filesBelow(target), filesBelow(source.path()));
    EXPECT_TRUE(serverHoldsTheVolumesTree(folder, QStringLiteral("Copy")));

    // By default rsync skips a file whose size and modification time match. Zero transfers
    // therefore need the volume to keep the times that -a set, also after the uploads.
    const ProgramRun again = runProgram(QStringLiteral("rsync"), {QStringLiteral("-a"), QStringLiteral("--stats"), source.path() + QLatin1Char('/'), target}, target);
    ASSERT_TRUE(succeeds(again));
    EXPECT_TRUE(again.output.contains(QStringLiteral("Number of regular files transferred: 0"))) << again.output.toStdString();
}

TEST_F(RealProgramsTest, SQLiteKeepsEveryCommittedTransactionInBothJournalModes)
{
    const Document folder = DirectSeed::addFolder(docServer(), team(), QStringLiteral("Data"));
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/Data")));
    const QString data = inTeam(QStringLiteral("Data"));
    constexpr int kTransactions = 2000;
    // In delete mode a commit ends by removing the journal file; in wal mode commits are appended
    // to a -wal file, with a shared-memory file beside it.
    for (const QString& mode : {QStringLiteral("delete"), QStringLiteral("wal")}) {
        SCOPED_TRACE(mode.toStdString());
        // ".bail on" stops sqlite3 at the first error with an exit code other than 0, which
        // succeeds() then reports.
        QByteArray script = ".bail on\nPRAGMA journal_mode=" + mode.toUtf8() + ";\nCREATE TABLE t(i INTEGER PRIMARY KEY, v TEXT);\n";
        // Each transaction is checked: the count must be the number committed so far.
        for (int i = 1; i <= kTransactions; ++i) {
            script += "BEGIN; INSERT INTO t VALUES(" + QByteArray::number(i) + ", hex(randomblob(40))); COMMIT;\n";
            // The count is read after every hundredth commit, from i = 100 to i = 2000, which
            // gives twenty answers.
            if (i % 100 == 0)
                script += "SELECT CASE WHEN count(*) = " + QByteArray::number(i) + " THEN 'ok' ELSE 'lost' END FROM t;\n";
        }
        script += "PRAGMA integrity_check;\n";
        const ProgramRun run = runProgram(QStringLiteral("sqlite3"), {mode + QStringLiteral(".db")}, data, script);
        ASSERT_TRUE(succeeds(run));
        EXPECT_FALSE(run.output.contains(QStringLiteral("lost"))) << run.output.toStdString();
        // Twenty counts and the integrity check make 21 times "ok". The number also exposes a run
        // that left out some answers without printing "lost".
        EXPECT_EQ(run.output.count(QStringLiteral("ok")), kTransactions / 100 + 1) << run.output.right(2000).toStdString();
    }

    // Every committed row is there after a restart of the disk service.
    ASSERT_TRUE(uploadsSettled());
    ASSERT_TRUE(RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere")));
    // The old service must have ended before the volume is mounted again, and with 0, so that the
    // check below starts from an orderly quit.
    ASSERT_EQ(waitForExit(), 0);
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/Data")));
    for (const QString& mode : {QStringLiteral("delete"), QStringLiteral("wal")}) {
        SCOPED_TRACE(mode.toStdString());
        const ProgramRun check = runProgram(QStringLiteral("sqlite3"), {mode + QStringLiteral(".db")}, data,
                                     ".bail on\nPRAGMA integrity_check;\nSELECT count(*) FROM t;\n");
        ASSERT_TRUE(succeeds(check));
        // The whole output is compared, not searched: an intact database and all 2000 rows, with
        // no further message.
        EXPECT_EQ(check.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  (QStringList{QStringLiteral("ok"), QString::number(kTransactions)}));
    }
    // Compared after the databases were opened again: in wal mode opening one can create its side
    // files, which the last connection removes when it closes.
    EXPECT_TRUE(serverHoldsTheVolumesTree(folder, QStringLiteral("Data")));
}

// A file written and removed at once, and a file written and renamed over another, 500 times each:
// never a failed call, and nothing left on the server but the last content under the last name.
TEST_F(RealProgramsTest, WriteThenUnlinkAndWriteThenRenameLoopsNeverFail)
{
    const Document folder = DirectSeed::addFolder(docServer(), team(), QStringLiteral("Loops"));
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/Loops")));
    const QString loops = inTeam(QStringLiteral("Loops"));
    constexpr int kRounds = 500;
    QStringList failures;
    QByteArray last;
    for (int round = 0; round < kRounds; ++round) {
        const QByteArray bytes = SampleContent::bytes(quint64(round), 0, 200 + round);
        // Seven names are used in turn, so the name unlinked in round 0 is created anew in round
        // 7, when work on the earlier file may still be going on.
        const QString scratch = loops + QStringLiteral("/scratch.tmp.%1").arg(round % 7);
        if (!TestSupport::writeFile(scratch, bytes))
            failures << QStringLiteral("write %1").arg(round);
        // Failures are collected, not asserted, so that the loop goes on and the report shows
        // whether one round failed or many.
        if (::unlink(QFile::encodeName(scratch).constData()) != 0)
            failures << QStringLiteral("unlink %1: %2").arg(round).arg(QString::fromLocal8Bit(std::strerror(errno)));
        // Each temporary name is used once but the target stays the same, so from round 1 on the
        // rename replaces an existing file.
        const QString temporary = loops + QStringLiteral("/.saved.%1").arg(round);
        if (!TestSupport::writeFile(temporary, bytes))
            failures << QStringLiteral("write %1").arg(temporary);
        if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(loops + QStringLiteral("/saved.txt")).constData()) != 0)
            failures << QStringLiteral("rename %1: %2").arg(round).arg(QString::fromLocal8Bit(std::strerror(errno)));
        last = bytes;
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.mid(0, 20).join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(QDir(loops).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("saved.txt")});
    EXPECT_TRUE(serverHoldsTheVolumesTree(folder, QStringLiteral("Loops")));
    // The tree comparison would also accept an older version held by both sides; this demands the
    // 699 bytes of round 499.
    EXPECT_TRUE(waitForServerContent(QStringLiteral("Loops/saved.txt"), last));
}
