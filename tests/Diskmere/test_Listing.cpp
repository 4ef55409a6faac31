// Listing libraries and server folders through the real volume: every listing asks the server again, so
// what was added, removed or renamed there shows at the next listing.
#include "tests/Diskmere/ServiceFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"

using TestSupport::logContains;
using TestSupport::waitUntil;

namespace {

constexpr int kMountWaitMs = 20000;
const QString kLibrary = QStringLiteral("GroupDocuments.localized/Team");

QStringList sorted(QStringList names)
{
    names.removeAll(QStringLiteral("."));
    names.removeAll(QStringLiteral(".."));
    names.sort();
    return names;
}

} // namespace

TEST_F(ServiceTest, LibraryAndFolderListingsFollowTheServer)
{
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    const Document reports = DirectSeed::addFolder(server, *team, QStringLiteral("Reports"));
    const Document first = DirectSeed::addFile(server, reports, QStringLiteral("first.txt"), "first");
    const Document loose = DirectSeed::addFile(server, *team, QStringLiteral("loose.txt"), "loose");

    startDiskmere();
    ASSERT_TRUE(waitUntil([] { return volumeAnswers(); }, kMountWaitMs));
    ASSERT_TRUE(namesInVolume().contains(QStringLiteral("GroupDocuments.localized")));
    ASSERT_TRUE(namesInVolume(QStringLiteral("GroupDocuments.localized")).contains(QStringLiteral("Team")));

    EXPECT_EQ(sorted(namesInVolume(kLibrary)), QStringList({QStringLiteral("Reports"), QStringLiteral("loose.txt")}));
    EXPECT_TRUE(logContains(QStringLiteral("list Entry:/") + kLibrary));
    EXPECT_EQ(sorted(namesInVolume(kLibrary + QStringLiteral("/Reports"))), QStringList({QStringLiteral("first.txt")}));
    EXPECT_TRUE(logContains(QStringLiteral("list syncDirectory:/") + kLibrary + QStringLiteral("/Reports")));

    // The server changes: one file added, one removed, one renamed.
    DirectSeed::addFile(server, reports, QStringLiteral("added.txt"), "added");
    server.documents().removeTree(loose.docid);
    server.documents().rename(first.docid, QStringLiteral("renamed.txt"));

    EXPECT_EQ(sorted(namesInVolume(kLibrary)), QStringList({QStringLiteral("Reports")}));
    EXPECT_EQ(sorted(namesInVolume(kLibrary + QStringLiteral("/Reports"))),
              QStringList({QStringLiteral("added.txt"), QStringLiteral("renamed.txt")}));

    // With the server gone, a listing is no empty folder: the stored children are answered.
    // (The last step of this program: the server stays stopped.)
    server.stop();
    EXPECT_EQ(sorted(namesInVolume(kLibrary + QStringLiteral("/Reports"))),
              QStringList({QStringLiteral("added.txt"), QStringLiteral("renamed.txt")}));
    EXPECT_EQ(sorted(namesInVolume(kLibrary)), QStringList({QStringLiteral("Reports")}));
    EXPECT_TRUE(logContains(QStringLiteral("NOTE: networking reachability is NO!")));
}
