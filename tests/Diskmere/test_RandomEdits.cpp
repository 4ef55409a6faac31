// Seeded random sequences of edits on server files through the real volume, checked step by step
// against a model of the bytes the file must hold (see RandomEditRun). Each seed runs on three server
// files of different sizes (one block, a few blocks with a partial last one, about 1 MiB), read not at
// all, in part or whole before the edits start; which file gets which depends on the seed.
//
// A failure prints the seed and every step up to the failing one. To replay, or to try other seeds:
//   DORVANE_RANDOM_EDITS_SEED=17 ctest -R Diskmere.RandomEdits   (a list such as 17,18,19 runs each)
#include "tests/Diskmere/RandomEditRun.h"
#include "tests/Diskmere/ServiceFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/SampleContent.h"

#include <QList>

namespace {

const QString kLibrary = QStringLiteral("GroupDocuments.localized/Team");
const QList<quint64> kDefaultSeeds{1, 2, 3};
constexpr int kStepsPerFile = 120;

struct ServerFile {
    const char* label;
    qint64 size;
};
const ServerFile kServerFiles[] = {
    {"block", 65536},
    {"blocks", 3 * 65536 + 4321},
    {"mebibyte", 1024 * 1024 + 12345},
};

QList<quint64> seedsToRun()
{
    const QByteArray chosen = qgetenv("DORVANE_RANDOM_EDITS_SEED");
    if (chosen.isEmpty())
        return kDefaultSeeds;
    QList<quint64> seeds;
    for (const QByteArray& part : chosen.split(',')) {
        bool ok = false;
        const quint64 seed = part.trimmed().toULongLong(&ok);
        if (ok)
            seeds << seed;
    }
    return seeds;
}

QString itemName(quint64 seed, const ServerFile& file)
{
    return QStringLiteral("edits-%1-%2.bin").arg(seed).arg(QLatin1String(file.label));
}

QByteArray serverBytes(quint64 seed, const ServerFile& file)
{
    return SampleContent::bytes(seed * 100 + quint64(file.size % 97), 0, file.size);
}

} // namespace

TEST_F(ServiceTest, RandomEditsKeepEveryByteTheModelExpects)
{
    const QList<quint64> seeds = seedsToRun();
    ASSERT_FALSE(seeds.isEmpty()) << "DORVANE_RANDOM_EDITS_SEED names no seed";
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    for (const quint64 seed : seeds) {
        for (const ServerFile& file : kServerFiles)
            DirectSeed::addFile(server, *team, itemName(seed, file), serverBytes(seed, file));
    }
    ASSERT_TRUE(startShowing(kLibrary + QLatin1Char('/') + itemName(seeds.first(), kServerFiles[0])));

    for (const quint64 seed : seeds) {
        for (std::size_t i = 0; i < std::size(kServerFiles); ++i) {
            const ServerFile& file = kServerFiles[i];
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << file.label);
            const auto readBefore = RandomEditRun::ReadBefore((seed + i) % 3);
            RandomEditRun run(mountPoint() + QLatin1Char('/') + kLibrary + QLatin1Char('/') + itemName(seed, file),
                              itemName(seed, file), serverBytes(seed, file), readBefore, seed);
            EXPECT_TRUE(run.run(kStepsPerFile));
        }
    }
}
