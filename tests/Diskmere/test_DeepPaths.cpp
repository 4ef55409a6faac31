// A path asked for directly on a fresh volume, before any of its folders was listed (a terminal, a
// recent-files list, a link): the folders on the way are listed, each once, and the file is found.
#include "tests/Diskmere/ServiceFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/RequestLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <cerrno>
#include <sys/stat.h>

namespace {

// How often each folder was listed, by its docid.
QMap<QString, int> folderListings(DocServer& server)
{
    QMap<QString, int> listings;
    for (const LoggedRequest& request : server.requestLog().entriesFor(QStringLiteral("dir.list")))
        ++listings[QJsonDocument::fromJson(request.body).object().value(QStringLiteral("docid")).toString()];
    return listings;
}

int statErrno(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? 0 : errno;
}

} // namespace

TEST_F(ServiceTest, ADeepPathIsFoundOnAFreshVolumeListingEachFolderOnce)
{
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team.has_value());
    const Document design = DirectSeed::addFolder(server, *team, QStringLiteral("Design"));
    const Document plans = DirectSeed::addFolder(server, design, QStringLiteral("Plans"));
    const QByteArray content("the requirements, read straight from the shell\n");
    DirectSeed::addFile(server, plans, QStringLiteral("Requirements.txt"), content);
    DirectSeed::addFile(server, plans, QStringLiteral("Other.txt"), "other");

    startDiskmere();
    ASSERT_TRUE(TestSupport::waitUntil([] { return volumeAnswers(); }, TestSupport::kHangLimitMs));
    server.requestLog().clear();

    // Below a folder made locally (the volume's ".Trashes") no folder is listed. The root itself is
    // listed again (a ping and its libraries) whenever its listing is a few seconds old, which a loaded
    // machine can reach between the mount and this look-up: that is the root's, not the folder's.
    EXPECT_EQ(statErrno(mountPoint() + QStringLiteral("/.Trashes/deep/file.txt")), ENOENT);
    EXPECT_TRUE(server.requestLog().entriesFor(QStringLiteral("dir.list")).isEmpty());

    // A name the guard keeps local (an office lock file) is never asked of the server: the folder that
    // would hold it is not listed for it.
    const QString designPath = mountPoint() + QStringLiteral("/GroupDocuments.localized/Team/Design");
    EXPECT_EQ(statErrno(designPath + QStringLiteral("/.~lock.Requirements.txt#")), ENOENT);
    EXPECT_EQ(folderListings(server), (QMap<QString, int>{{team->docid, 1}}));

    const QString plansPath = designPath + QStringLiteral("/Plans");
    EXPECT_EQ(TestSupport::readFile(plansPath + QStringLiteral("/Requirements.txt")), content);
    // Every level asked for again (a second program, then a sibling) is known by now.
    EXPECT_EQ(TestSupport::readFile(plansPath + QStringLiteral("/Requirements.txt")), content);
    EXPECT_EQ(statErrno(plansPath + QStringLiteral("/Other.txt")), 0);

    EXPECT_EQ(server.requestLog().entriesFor(QStringLiteral("entrydoc.get")).size(), 1);
    const QMap<QString, int> expected{{team->docid, 1}, {design.docid, 1}, {plans.docid, 1}};
    EXPECT_EQ(folderListings(server), expected);

    // Paths the server does not have: ENOENT, below a listed folder and below one that does not exist,
    // without listing a folder twice.
    for (const QString& missing : {plansPath + QStringLiteral("/Missing.txt"),
                                   plansPath + QStringLiteral("/Nowhere/Deeper/file.txt"),
                                   mountPoint() + QStringLiteral("/GroupDocuments.localized/NoLibrary/A/file.txt")}) {
        SCOPED_TRACE(missing.toStdString());
        EXPECT_EQ(statErrno(missing), ENOENT);
        EXPECT_FALSE(QFile(missing).open(QIODevice::ReadOnly));
    }
    EXPECT_EQ(folderListings(server), expected);
}
