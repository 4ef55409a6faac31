// Seeded random sequences over the names of two server folders through the real volume, checked step
// by step against a model of names -> bytes (see NameEditRun): creates, writes, renames, moves, the
// saves of programs (a temporary file renamed over a document, a backup name), removals, refusals of
// the server, and the service quit or killed and mounted again. Each seed has two folders of its own,
// each with two server files to start from. The uploads run while the steps go on, each part answered
// late so that they are held running; each run ends with the server holding the model's names and bytes.
//
// A failure prints the seed and every step up to the failing one. To replay, or to try other seeds:
//   DORVANE_RANDOM_EDITS_SEED=17 ctest -R Diskmere.RandomNameEdits   (a list such as 17,18,19 runs each)
#include "tests/Diskmere/NameEditRun.h"
#include "tests/Diskmere/OfficeOpener.h"
#include "tests/Diskmere/RandomSeeds.h"
#include "tests/Diskmere/ServerFaults.h"
#include "tests/Diskmere/ServerDocuments.h"
#include "tests/Diskmere/ServiceFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/DocServerOptions.h"
#include "docserver/DocumentStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/LockStore.h"
#include "docserver/ServerContext.h"
#include "docserver/SampleContent.h"
#include "platform/MountTable.h"
#include "platform/RunningApplication.h"
#include "session/DVClearCacheInformation.h"
#include "session/DVGlobeInformation.h"

#include <csignal>
#include <iostream>

using TestSupport::waitUntil;

namespace {

const QString kLibrary = QStringLiteral("GroupDocuments.localized/Team");
const QList<quint64> kDefaultSeeds{1, 2, 3};
constexpr int kSteps = 30;
// The server files of each folder: within a block, across a few blocks.
constexpr qint64 kServerSizes[] = {5000, 3 * 65536 + 4321};
// Parts this small and answered this late keep an upload of a file the run writes running for a while.
constexpr qint64 kPartSize = 64 * 1024;
constexpr int kPartDelayMs = 250;

} // namespace

class RandomNameEditsTest : public ServiceTest {
protected:
    // Ends the service and mounts the volume again, showing both folders as a file manager would.
    bool restart(bool kill, bool clearCache, const std::vector<NameEditRun::Folder>& folders)
    {
        // The settings the quit follows, asked of nobody: the edits waiting for upload stay either way.
        const QString userID = DVGlobeInformation::defaultGlobeInformation().snapshot().userID;
        DVClearCacheInformation& flags = DVClearCacheInformation::defaultClearCacheInformation();
        flags.updateClearCacheSettingWindowFlag(clearCache, userID);
        flags.updateClearCacheShowFlag(true, userID);
        if (kill) {
            ::kill(pid_t(diskmere->processId()), SIGKILL);
            if (!diskmere->waitForFinished(10000))
                return false;
            // The unmount helper detaches the volume; a dead mount left behind is taken away.
            if (!waitUntil([] { return !somethingMounted(); }, 10000))
                MountTable::fusermountUnmount(mountPoint(), true);
        } else {
            // Under load a quit that saves and clears the cache may take a while; the wait only guards a hang.
            if (!RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere")))
                return false;
            if (const int status = waitForExit(60000); status != 0) {
                std::cerr << "the service ended its quit with " << status << " (-1: not at all)\n";
                return false;
            }
        }
        if (!startShowing(folders.front().relative))
            return false;
        for (const NameEditRun::Folder& folder : folders) {
            if (namesInVolume(folder.relative).isEmpty() && !namesInVolume(kLibrary).contains(folder.relative.section(QLatin1Char('/'), -1)))
                return false;
        }
        return true;
    }
};

TEST_F(RandomNameEditsTest, RandomNameEditsKeepEveryNameAndByteTheModelExpects)
{
    const QList<quint64> seeds = RandomSeeds::toRun(kDefaultSeeds);
    ASSERT_FALSE(seeds.isEmpty()) << "DORVANE_RANDOM_EDITS_SEED must be whole numbers separated by commas";
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    struct SeedSetUp {
        std::vector<NameEditRun::Folder> folders;
        std::vector<NameEditRun::ServerFile> files;
    };
    std::vector<SeedSetUp> setUps;
    for (const quint64 seed : seeds) {
        SeedSetUp setUp;
        for (const char* letter : {"a", "b"}) {
            const QString name = QStringLiteral("names-%1-%2").arg(seed).arg(QLatin1String(letter));
            const Document folder = DirectSeed::addFolder(server, *team, name);
            setUp.folders.push_back({kLibrary + QLatin1Char('/') + name, folder.docid});
            for (const qint64 size : kServerSizes) {
                const QString fileName = QStringLiteral("r%1-s%2.txt").arg(seed).arg(setUp.files.size() + 1);
                const QByteArray bytes = SampleContent::bytes(seed * 10 + setUp.files.size(), 0, size);
                const Document file = DirectSeed::addFile(server, folder, fileName, bytes);
                setUp.files.push_back({int(setUp.folders.size()) - 1, fileName, file.docid, bytes});
            }
        }
        setUps.push_back(setUp);
    }
    ASSERT_TRUE(startShowing(setUps.front().folders.front().relative));
    server.context().options.partMinSize = kPartSize;
    const auto slowParts = [&server] {
        Fault slow = delayFault(QStringLiteral("object.put"), kPartDelayMs);
        slow.times = 0; // every part
        server.faults().add(slow);
    };
    slowParts();
    const auto refuseNext = [&server](const Fault& fault) { server.faults().add(fault); };
    const auto officeEditUnlockFails = [&server](const QString& path, const QString& ownerPath,
                                                 const QString& docid) -> std::optional<QString> {
        OfficeOpener office(path, ownerPath);
        if (!office.ready())
            return QStringLiteral("the office program could not open the document and make its owner file");
        if (!waitUntil([&] { return server.locks().lockOf(docid).has_value(); }, 30000))
            return QStringLiteral("the document open in the office program is not locked on the server");
        Fault dropped;
        dropped.target = QStringLiteral("autolock.unlock");
        dropped.kind = Fault::Kind::Drop;
        dropped.times = 0; // every try, also the one the HTTP layer makes again on a new connection
        server.faults().add(dropped);
        const auto failedUnlocks = [] {
            return TestSupport::logLines().filter(QStringLiteral("error (sent again at the next refresh)")).size();
        };
        const qsizetype before = failedUnlocks();
        if (!office.close())
            return QStringLiteral("the office program could not remove its owner file and close the document");
        // The unlock waits for the document's upload to end; the wait only guards against a hang.
        if (!waitUntil([&] { return failedUnlocks() > before; }, 60000))
            return QStringLiteral("no unlock was tried once the office program closed the document");
        if (!server.locks().lockOf(docid))
            return QStringLiteral("the lock went although its unlock failed");
        return std::nullopt;
    };
    const auto clearRefusals = [&server, slowParts] {
        server.faults().clear();
        slowParts();
    };

    const auto serverPlace = [&server](const QString& docid) -> std::optional<std::pair<QString, QString>> {
        const std::optional<Document> document = server.documents().find(docid);
        if (!document)
            return std::nullopt;
        return std::make_pair(document->name, document->parent);
    };
    const auto serverFile = [&server](const QString& folder, const QString& name) -> std::optional<std::pair<QString, QByteArray>> {
        const std::optional<Document> document = server.documents().childNamed(folder, name);
        const std::optional<QByteArray> bytes = document ? ServerDocuments::contentOf(server, document->docid) : std::nullopt;
        if (!bytes)
            return std::nullopt;
        return std::make_pair(document->docid, *bytes);
    };
    const auto serverNames = [&server](const QString& folder) {
        QStringList names;
        for (const Document& document : server.documents().children(folder))
            names << document.name;
        return names;
    };
    for (std::size_t i = 0; i < setUps.size(); ++i) {
        const SeedSetUp& setUp = setUps[i];
        SCOPED_TRACE(QStringLiteral("seed %1").arg(seeds[qsizetype(i)]).toStdString());
        for (const NameEditRun::Folder& folder : setUp.folders)
            ASSERT_FALSE(namesInVolume(folder.relative).isEmpty());
        NameEditRun run(mountPoint(), setUp.folders, setUp.files, seeds[qsizetype(i)],
                        {[&](bool kill, bool clearCache) { return restart(kill, clearCache, setUp.folders); }, serverPlace,
                         [](const QString& relative) { return namesInVolume(relative); }, serverFile, serverNames,
                         refuseNext, officeEditUnlockFails, clearRefusals});
        EXPECT_TRUE(run.run(kSteps));
    }
}
