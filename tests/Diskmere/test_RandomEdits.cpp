// Seeded random sequences of edits on server files through the real volume, checked step by step
// against a model of the bytes the file must hold (see RandomEditRun). Each seed runs on server files of
// three sizes (one block, a few blocks with a partial last one, about 1 MiB), each read not at all, in
// part or whole before the edits start: nine fresh files, since many faults show only in the first
// steps after a file was opened from the server. Every close hands the file to the upload, which runs
// while the edits go on; each run ends with the server's document holding the model's bytes.
//
// A failure prints the seed and every step up to the failing one. To replay, or to try other seeds:
//   DORVANE_RANDOM_EDITS_SEED=17 ctest -R Diskmere.RandomEdits   (a list such as 17,18,19 runs each)
#include "tests/Diskmere/RandomEditRun.h"
#include "tests/Diskmere/RandomSeeds.h"
#include "tests/Diskmere/ServerDocuments.h"
#include "tests/Diskmere/ServiceFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/SampleContent.h"

#include <QList>

namespace {

const QString kLibrary = QStringLiteral("GroupDocuments.localized/Team");
const QList<quint64> kDefaultSeeds{1, 2, 3};
constexpr int kStepsPerFile = 100;

struct ServerFile {
    const char* label;
    qint64 size;
};
const ServerFile kServerFiles[] = {
    {"block", 65536},
    {"blocks", 3 * 65536 + 4321},
    {"mebibyte", 1024 * 1024 + 12345},
};

const RandomEditRun::ReadBefore kReadBefore[] = {RandomEditRun::ReadBefore::Nothing, RandomEditRun::ReadBefore::Part,
                                                  RandomEditRun::ReadBefore::Whole};

QString itemName(quint64 seed, const ServerFile& file, RandomEditRun::ReadBefore readBefore)
{
    return QStringLiteral("edits-%1-%2-%3.bin").arg(seed).arg(QLatin1String(file.label)).arg(int(readBefore));
}

QByteArray serverBytes(quint64 seed, const ServerFile& file)
{
    return SampleContent::bytes(seed * 100 + quint64(file.size % 97), 0, file.size);
}

} // namespace

TEST_F(ServiceTest, RandomEditsKeepEveryByteTheModelExpects)
{
    const QList<quint64> seeds = RandomSeeds::toRun(kDefaultSeeds);
    ASSERT_FALSE(seeds.isEmpty()) << "DORVANE_RANDOM_EDITS_SEED must be whole numbers separated by commas";
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    for (const quint64 seed : seeds) {
        for (const ServerFile& file : kServerFiles) {
            for (const RandomEditRun::ReadBefore readBefore : kReadBefore)
                DirectSeed::addFile(server, *team, itemName(seed, file, readBefore), serverBytes(seed, file));
        }
    }
    ASSERT_TRUE(startShowing(kLibrary + QLatin1Char('/') + itemName(seeds.first(), kServerFiles[0], kReadBefore[0])));

    for (const quint64 seed : seeds) {
        for (const ServerFile& file : kServerFiles) {
            for (const RandomEditRun::ReadBefore readBefore : kReadBefore) {
                const QString name = itemName(seed, file, readBefore);
                SCOPED_TRACE(name.toStdString());
                const Document document = *server.documents().childNamed(team->docid, name);
                RandomEditRun run(mountPoint() + QLatin1Char('/') + kLibrary + QLatin1Char('/') + name, name,
                                  serverBytes(seed, file), readBefore, seed,
                                  [&server, document] { return ServerDocuments::contentOf(server, document.docid); });
                EXPECT_TRUE(run.run(kStepsPerFile));
            }
        }
    }
}
