// Renames, moves and removes of files whose upload waits or runs, through the real volume against the
// local server: never refused, and the server ends with the bytes under the new name and folder only;
// the folders' sync states follow what is pending below them; upload records follow their items whatever
// their status; and what rename(2) leaves when it replaces a folder or a file.
#include "tests/Diskmere/ServerFaults.h"
#include "tests/Diskmere/VolumeRecords.h"
#include "tests/Diskmere/VolumeUploadFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/SampleContent.h"
#include "platform/RunningApplication.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using TestSupport::waitUntil;

namespace {

constexpr qint64 kPartSize = 64 * 1024;
constexpr int kHeldMs = 3000;

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

int renameErrno(const QString& from, const QString& to)
{
    return ::rename(encoded(from).constData(), encoded(to).constData()) == 0 ? 0 : errno;
}

bool exists(const QString& path)
{
    struct stat status = {};
    return ::stat(encoded(path).constData(), &status) == 0;
}

} // namespace

class ChangesInUploadTest : public VolumeUploadTest {
protected:
    void SetUp() override
    {
        VolumeUploadTest::SetUp();
        // Several parts a file, so that an upload can be caught with a part in flight.
        setPartOptions(kPartSize, 10000);
    }
    // How many requests of the target (a "service.method", or "object.put") the server has seen.
    static int seen(const QString& target)
    {
        if (target == QLatin1String("object.put"))
            return int(partsPut().size());
        return int(requests(target).size());
    }
    // Waits until no upload record waits, runs or is paused.
    static bool uploadsSettled(int timeoutMs = 60000)
    {
        return waitUntil([] {
            return VolumeRecords::query(QStringLiteral("SELECT count(*) FROM DVFileUpload WHERE status IN (0, 1)")).value(0)
                   == QLatin1String("0");
        }, timeoutMs);
    }
    static QStringList serverNames(const Document& folder)
    {
        QStringList names;
        for (const Document& document : docServer().documents().children(folder.docid))
            names << document.name;
        names.sort();
        return names;
    }
    static QString teamPath() { return QLatin1Char('/') + library(); }
};

// Each change meets an upload held at one of its steps: before anything was sent, with a part in
// flight, and in the call that makes the document. It answers at once, and once the uploads are done the
// server holds the bytes under the name and folder the change left, in one document, and nothing under
// the old name; a document of the server keeps its id; no folder stays in transfer.
TEST_F(ChangesInUploadTest, EachChangeOfAFileInUploadEndsWithTheServerHoldingItWhereItWent)
{
    enum class Change { Remove, Rename, Move, RenameOverAFile, SaveOverIt };
    struct Case {
        const char* what;
        Change change;
        bool serverFile; // an edit of a document the server has, else a new file
        QString heldStep;
    };
    const QList<QString> steps{QStringLiteral("file.predupload"), QStringLiteral("object.put"), QStringLiteral("file.osendupload")};
    QList<Case> cases;
    for (const QString& step : steps) {
        cases << Case{"remove a new file", Change::Remove, false, step} << Case{"rename a new file", Change::Rename, false, step}
              << Case{"move a new file", Change::Move, false, step}
              << Case{"rename a new file over a server file", Change::RenameOverAFile, false, step}
              << Case{"rename another file over a new file", Change::SaveOverIt, false, step};
    }
    for (const Change change : {Change::Remove, Change::Rename, Change::Move})
        cases << Case{"change an edited server file", change, true, QStringLiteral("object.put")};

    const Document other = DirectSeed::addFolder(docServer(), team(), QStringLiteral("Other"));
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/Other")));
    int number = 0;
    for (const Case& c : cases) {
        ++number;
        SCOPED_TRACE(QStringLiteral("%1 while %2 is held (case %3)").arg(QLatin1String(c.what), c.heldStep).arg(number).toStdString());
        const QString name = QStringLiteral("held-%1.bin").arg(number);
        const QString renamed = QStringLiteral("renamed-%1.bin").arg(number);
        const QByteArray bytes = SampleContent::bytes(quint64(number), 0, 3 * kPartSize + 777);
        std::optional<Document> original;
        if (c.serverFile) {
            original = DirectSeed::addFile(docServer(), team(), name, QByteArrayLiteral("the server's bytes"));
            ASSERT_TRUE(startShowing(library() + QLatin1Char('/') + name));
        }
        std::optional<Document> target;
        if (c.change == Change::RenameOverAFile) {
            target = DirectSeed::addFile(docServer(), team(), renamed, QByteArrayLiteral("saved over"));
            ASSERT_TRUE(startShowing(library() + QLatin1Char('/') + renamed));
        }
        const int before = seen(c.heldStep);
        docServer().faults().add(delayFault(c.heldStep, kHeldMs));
        ASSERT_TRUE(writeThroughVolume(name, bytes));
        ASSERT_TRUE(waitUntil([&] { return seen(c.heldStep) > before; }, 30000));

        const QString from = inTeam(name);
        QByteArray expected = bytes;
        switch (c.change) {
        case Change::SaveOverIt:
            // A program's save of the file: its new content, written under a temporary name, put over it.
            expected = SampleContent::bytes(quint64(number) + 1000, 0, kPartSize + 99);
            ASSERT_TRUE(writeThroughVolume(name + QStringLiteral(".saving"), expected));
            EXPECT_EQ(renameErrno(inTeam(name + QStringLiteral(".saving")), from), 0);
            break;
        case Change::Remove:
            EXPECT_EQ(::unlink(encoded(from).constData()) == 0 ? 0 : errno, 0);
            break;
        case Change::Rename:
        case Change::RenameOverAFile:
            EXPECT_EQ(renameErrno(from, inTeam(renamed)), 0);
            break;
        case Change::Move:
            EXPECT_EQ(renameErrno(from, inTeam(QStringLiteral("Other/") + name)), 0);
            break;
        }
        EXPECT_EQ(exists(from), c.change == Change::SaveOverIt);
        ASSERT_TRUE(uploadsSettled());
        // The last call of an upload that is let finish may still be on its way back.
        QThread::msleep(200);

        const QStringList teamNames = serverNames(team());
        EXPECT_EQ(teamNames.contains(name), c.change == Change::SaveOverIt) << teamNames.join(QLatin1Char(',')).toStdString();
        switch (c.change) {
        case Change::SaveOverIt:
            EXPECT_TRUE(waitForServerContent(name, expected, 30000));
            EXPECT_EQ(teamNames.count(name), 1);
            EXPECT_FALSE(teamNames.contains(name + QStringLiteral(".saving")));
            EXPECT_EQ(TestSupport::readFile(from), expected);
            break;
        case Change::Remove:
            EXPECT_FALSE(teamNames.contains(renamed));
            if (original) {
                EXPECT_FALSE(docServer().documents().find(original->docid).has_value());
            }
            break;
        case Change::Rename:
        case Change::RenameOverAFile:
            EXPECT_TRUE(waitForServerContent(renamed, bytes, 30000));
            EXPECT_EQ(teamNames.count(renamed), 1);
            if (original) {
                EXPECT_EQ(serverDocument(renamed)->docid, original->docid);
            }
            if (target) {
                EXPECT_EQ(serverDocument(renamed)->docid, target->docid);
            }
            EXPECT_EQ(TestSupport::readFile(inTeam(renamed)), bytes);
            break;
        case Change::Move:
            EXPECT_TRUE(waitForServerContent(QStringLiteral("Other/") + name, bytes, 30000));
            if (original) {
                EXPECT_EQ(serverDocument(QStringLiteral("Other/") + name)->docid, original->docid);
            }
            break;
        }
        EXPECT_NE(syncStateAt(teamPath()), QStringLiteral("2"));
        EXPECT_NE(syncStateAt(teamPath() + QStringLiteral("/Other")), QStringLiteral("2"));
        // Nothing was refused nor failed.
        for (const QString& row : VolumeRecords::logRowsNamed(name))
            EXPECT_TRUE(row.endsWith(QLatin1Char('|'))) << row.toStdString();
        docServer().faults().clear();
    }
    EXPECT_EQ(serverNames(other).size(), 4); // the moved files, no other
}

// The folder states follow what is pending below: a file removed before its upload ran, an upload the
// server refused, an empty file beside one that uploads. None leaves a folder in transfer, and rmdir of
// the emptied folder always works.
TEST_F(ChangesInUploadTest, NoFolderStaysInTransferOnceNothingBelowIsPending)
{
    ASSERT_TRUE(startShowing(library()));
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const QString folder = inTeam(QStringLiteral("d%1").arg(round));
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_TRUE(writeFileAt(folder + QStringLiteral("/f"), QByteArrayLiteral("x\n")));
        EXPECT_EQ(::unlink(encoded(folder + QStringLiteral("/f")).constData()) == 0 ? 0 : errno, 0);
        EXPECT_EQ(::rmdir(encoded(folder).constData()) == 0 ? 0 : errno, 0);
    }

    // A refused upload: the file stays failed, its folder is no longer in transfer.
    ASSERT_TRUE(QDir().mkdir(inTeam(QStringLiteral("refused"))));
    docServer().faults().add(errorFault(QStringLiteral("file.predupload"), 403002));
    ASSERT_TRUE(writeThroughVolume(QStringLiteral("refused/f.txt"), QByteArrayLiteral("refused")));
    EXPECT_TRUE(waitUntil([&] { return uploadStatusOf(QStringLiteral("f.txt")) == QLatin1String("3"); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return syncStateAt(teamPath() + QStringLiteral("/refused")) == QLatin1String("3"); }, 10000));
    EXPECT_EQ(::unlink(encoded(inTeam(QStringLiteral("refused/f.txt"))).constData()), 0);
    EXPECT_EQ(::rmdir(encoded(inTeam(QStringLiteral("refused"))).constData()) == 0 ? 0 : errno, 0);

    // An empty file beside one that uploads.
    ASSERT_TRUE(QDir().mkdir(inTeam(QStringLiteral("pkg"))));
    ASSERT_TRUE(writeThroughVolume(QStringLiteral("pkg/__init__.py"), QByteArray()));
    ASSERT_TRUE(writeThroughVolume(QStringLiteral("pkg/mod.py"), QByteArrayLiteral("x = 1\n")));
    ASSERT_TRUE(waitForServerContent(QStringLiteral("pkg/mod.py"), QByteArrayLiteral("x = 1\n")));
    ASSERT_TRUE(uploadsSettled());
    EXPECT_TRUE(waitUntil([&] { return syncStateAt(teamPath() + QStringLiteral("/pkg")) != QLatin1String("2"); }, 10000));
    EXPECT_EQ(renameErrno(inTeam(QStringLiteral("pkg")), inTeam(QStringLiteral("pkg2"))), 0);
}

// A folder left in transfer by an earlier run with nothing pending below it is settled at start.
TEST_F(ChangesInUploadTest, AFolderLeftInTransferIsSettledAtStart)
{
    DirectSeed::addFolder(docServer(), team(), QStringLiteral("Stuck"));
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/Stuck")));
    ASSERT_TRUE(RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere")));
    ASSERT_EQ(waitForExit(), 0);
    VolumeRecords::query(QStringLiteral("UPDATE DVItem SET syncState = 2 WHERE name IN ('Stuck', 'Team')"));
    ASSERT_EQ(syncStateAt(teamPath() + QStringLiteral("/Stuck")), QStringLiteral("2"));
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/Stuck")));
    EXPECT_EQ(syncStateAt(teamPath() + QStringLiteral("/Stuck")), QStringLiteral("3"));
    EXPECT_EQ(syncStateAt(teamPath()), QStringLiteral("3"));
    EXPECT_EQ(::rmdir(encoded(inTeam(QStringLiteral("Stuck"))).constData()) == 0 ? 0 : errno, 0);
}

// Every upload record follows its item's name and folder: a failed upload revived by a later save goes
// to where the file is now, and a name the server refused is tried again once the file has another.
TEST_F(ChangesInUploadTest, AFailedUploadFollowsItsFileWhereverItGoes)
{
    const Document other = DirectSeed::addFolder(docServer(), team(), QStringLiteral("Elsewhere"));
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/Elsewhere")));
    docServer().faults().add(errorFault(QStringLiteral("file.predupload"), 403002));
    ASSERT_TRUE(writeThroughVolume(QStringLiteral("draft.txt"), QByteArrayLiteral("first")));
    ASSERT_TRUE(waitUntil([&] { return uploadStatusOf(QStringLiteral("draft.txt")) == QLatin1String("3"); }, 30000));
    ASSERT_EQ(renameErrno(inTeam(QStringLiteral("draft.txt")), inTeam(QStringLiteral("Elsewhere/final.txt"))), 0);
    ASSERT_TRUE(writeThroughVolume(QStringLiteral("Elsewhere/final.txt"), QByteArrayLiteral("second")));
    EXPECT_TRUE(waitForServerContent(QStringLiteral("Elsewhere/final.txt"), QByteArrayLiteral("second")));
    ASSERT_TRUE(uploadsSettled());
    EXPECT_FALSE(serverNames(team()).contains(QStringLiteral("draft.txt")));
    EXPECT_FALSE(serverNames(team()).contains(QStringLiteral("final.txt")));
    EXPECT_EQ(serverNames(other), QStringList{QStringLiteral("final.txt")});
    EXPECT_TRUE(namesInVolume(library()).contains(QStringLiteral("Elsewhere")));
    EXPECT_FALSE(namesInVolume(library()).contains(QStringLiteral("draft.txt")));

    // The server refuses the name; under another one the file goes up without another save.
    docServer().faults().add(errorFault(QStringLiteral("file.predupload"), 400012));
    ASSERT_TRUE(writeThroughVolume(QStringLiteral("refused name.txt"), QByteArrayLiteral("named")));
    ASSERT_TRUE(waitUntil([&] { return uploadStatusOf(QStringLiteral("refused name.txt")) == QLatin1String("3"); }, 30000));
    ASSERT_EQ(renameErrno(inTeam(QStringLiteral("refused name.txt")), inTeam(QStringLiteral("accepted.txt"))), 0);
    EXPECT_TRUE(waitForServerContent(QStringLiteral("accepted.txt"), QByteArrayLiteral("named")));
    EXPECT_FALSE(serverNames(team()).contains(QStringLiteral("refused name.txt")));
}

// What rename(2) leaves when it replaces: a folder put over an empty folder takes its name, in the
// same folder and in another; a file put over a file replaces it and its own name is gone, on the
// server too, so nothing comes back at the next listing.
TEST_F(ChangesInUploadTest, ARenameThatReplacesLeavesWhatRenameLeaves)
{
    const Document box = DirectSeed::addFolder(docServer(), team(), QStringLiteral("Box"));
    const Document into = DirectSeed::addFolder(docServer(), box, QStringLiteral("Into"));
    const Document source = DirectSeed::addFolder(docServer(), box, QStringLiteral("source"));
    DirectSeed::addFile(docServer(), source, QStringLiteral("inside.txt"), QByteArrayLiteral("inside"));
    DirectSeed::addFolder(docServer(), box, QStringLiteral("empty"));
    const Document second = DirectSeed::addFolder(docServer(), box, QStringLiteral("second"));
    DirectSeed::addFolder(docServer(), into, QStringLiteral("vacant"));
    const Document a = DirectSeed::addFile(docServer(), box, QStringLiteral("a.txt"), QByteArrayLiteral("the bytes of a"));
    const Document b = DirectSeed::addFile(docServer(), box, QStringLiteral("b.txt"), QByteArrayLiteral("the bytes of b"));
    const Document c = DirectSeed::addFile(docServer(), box, QStringLiteral("c.txt"), QByteArrayLiteral("the bytes of c"));
    DirectSeed::addFile(docServer(), into, QStringLiteral("d.txt"), QByteArrayLiteral("the bytes of d"));
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/Box/Into/vacant")));
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/Box/empty")));

    struct Case {
        const char* what;
        QString from;
        QString to;
    };
    const Case cases[] = {
        {"mv -T folder emptyfolder", QStringLiteral("source"), QStringLiteral("empty")},
        {"mv -T folder other/emptyfolder", QStringLiteral("second"), QStringLiteral("Into/vacant")},
        {"mv a b", QStringLiteral("a.txt"), QStringLiteral("b.txt")},
        {"mv c other/d", QStringLiteral("c.txt"), QStringLiteral("Into/d.txt")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(renameErrno(inTeam(QStringLiteral("Box/") + k.from), inTeam(QStringLiteral("Box/") + k.to)), 0);
        EXPECT_FALSE(exists(inTeam(QStringLiteral("Box/") + k.from)));
        EXPECT_TRUE(exists(inTeam(QStringLiteral("Box/") + k.to)));
    }
    ASSERT_TRUE(uploadsSettled());
    const QStringList left{QStringLiteral("Into"), QStringLiteral("b.txt"), QStringLiteral("empty")};
    EXPECT_EQ(serverNames(box), left);
    EXPECT_EQ(serverNames(into), (QStringList{QStringLiteral("d.txt"), QStringLiteral("vacant")}));
    EXPECT_EQ(serverDocument(QStringLiteral("Box/empty"))->docid, source.docid);
    EXPECT_TRUE(serverDocument(QStringLiteral("Box/empty/inside.txt")).has_value());
    EXPECT_EQ(serverDocument(QStringLiteral("Box/Into/vacant"))->docid, second.docid);
    EXPECT_EQ(serverDocument(QStringLiteral("Box/b.txt"))->docid, b.docid);
    EXPECT_TRUE(waitForServerContent(QStringLiteral("Box/b.txt"), QByteArrayLiteral("the bytes of a")));
    EXPECT_TRUE(waitForServerContent(QStringLiteral("Box/Into/d.txt"), QByteArrayLiteral("the bytes of c")));
    EXPECT_FALSE(docServer().documents().find(a.docid).has_value());
    EXPECT_FALSE(docServer().documents().find(c.docid).has_value());
    // The next listings show the same.
    QStringList names = namesInVolume(library() + QStringLiteral("/Box"));
    names.sort();
    EXPECT_EQ(names, left);
    EXPECT_EQ(TestSupport::readFile(inTeam(QStringLiteral("Box/empty/inside.txt"))), QByteArrayLiteral("inside"));
}

// A save put over a server file whose upload has opened the old cache file and is still fetching the
// server's blocks it lacks (held): the save hands the record its new cache file before the upload goes
// on. The upload then sends the old bytes; its end must leave the record waiting, so the server ends
// with the save's content.
TEST_F(ChangesInUploadTest, ASavePutOverAFileWhoseUploadIsFetchingItsBlocksIsSentAfterIt)
{
    const QByteArray original = SampleContent::bytes(77, 0, 3 * kPartSize + 500);
    const Document document = DirectSeed::addFile(docServer(), team(), QStringLiteral("saved.txt"), original);
    ASSERT_TRUE(startShowing(library() + QStringLiteral("/saved.txt")));
    const QString file = inTeam(QStringLiteral("saved.txt"));

    // An edit of the first block only: its upload must fetch the rest of the file first.
    const int descriptor = ::open(encoded(file).constData(), O_RDWR);
    ASSERT_GE(descriptor, 0);
    const QByteArray edit("an edit of the first block");
    ASSERT_EQ(::pwrite(descriptor, edit.constData(), size_t(edit.size()), 0), edit.size());
    Fault held = delayFault(QStringLiteral("object"), kHeldMs);
    held.docid = document.docid;
    held.times = 0;
    docServer().faults().add(held);
    const auto fetches = [] { return TestSupport::logLines().filter(QStringLiteral("downloading file -- ")).size(); };
    const qsizetype before = fetches();
    ASSERT_EQ(::close(descriptor), 0);
    ASSERT_TRUE(waitUntil([&] { return fetches() > before; }, 30000));

    const QByteArray saved = SampleContent::bytes(78, 0, kPartSize + 321);
    ASSERT_TRUE(writeThroughVolume(QStringLiteral(".saved.tmp"), saved));
    ASSERT_EQ(renameErrno(inTeam(QStringLiteral(".saved.tmp")), file), 0);
    docServer().faults().clear();

    ASSERT_TRUE(uploadsSettled());
    EXPECT_TRUE(waitForServerContent(QStringLiteral("saved.txt"), saved, 30000));
    EXPECT_EQ(serverDocument(QStringLiteral("saved.txt"))->docid, document.docid);
    EXPECT_EQ(TestSupport::readFile(file), saved);
}
