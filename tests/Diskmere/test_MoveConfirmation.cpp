// The move of a server folder that holds files another user locked, in this process: the volume's
// thread waits for the user's answer while the main thread shows the confirmation, and the answer decides.
#include "tests/Diskmere/AlertRecorder.h"
#include "tests/Diskmere/InProcessFixture.h"

#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/LockStore.h"
#include "docserver/RequestLog.h"
#include "session/Localization.h"

#include <cerrno>
#include <future>

using TestSupport::waitUntil;

namespace {

const QString kTeam = QStringLiteral("/GroupDocuments.localized/Team");

} // namespace

class MoveConfirmationTest : public InProcessTest {
protected:
    // The adapter's move on a thread of its own, as the volume calls it; its error number, 0 for success.
    int moveOnVolumeThread(const QString& source, const QString& destination)
    {
        std::future<int> moved = std::async(std::launch::async, [&] {
            FileSystemError error;
            return client->moveItemAtPath(source, destination, &error) ? 0 : int(error.code);
        });
        // The confirmation is shown from here, the main thread.
        EXPECT_TRUE(waitUntil([&] { return moved.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
        return moved.get();
    }
};

TEST_F(MoveConfirmationTest, TheAnswerDecidesTheMove)
{
    const Account bob = DirectSeed::addAccount(docServer(), QStringLiteral("carol"), QStringLiteral("carol-password"), QStringLiteral("Carol"));
    const Document team = *docServer().documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    const Document folder = DirectSeed::addFolder(docServer(), team, QStringLiteral("Held"));
    const Document locked = DirectSeed::addFile(docServer(), folder, QStringLiteral("held.docx"), QByteArrayLiteral("held"));
    const Document target = DirectSeed::addFolder(docServer(), team, QStringLiteral("Into"));
    docServer().locks().take(locked.docid, bob.userid, QStringLiteral("carol-session"));
    listFolders({QStringLiteral("/"), QStringLiteral("/GroupDocuments.localized"), kTeam, kTeam + QStringLiteral("/Held"),
                 kTeam + QStringLiteral("/Into")});
    AlertRecorder recorder;
    const QString informative = Localization::text(
        LocalizationDefaultTable, QStringLiteral("您确定要移动文件夹 “<%@>” 吗？该文件夹下的某些子文件已被锁定，这些文件无法被移动，所在路径将保留。"),
        {QStringLiteral("Held")});

    recorder.button = 1; // "取消"
    EXPECT_EQ(moveOnVolumeThread(kTeam + QStringLiteral("/Held"), kTeam + QStringLiteral("/Into/Held")), ECANCELED);
    ASSERT_EQ(recorder.shown.size(), 1);
    EXPECT_EQ(recorder.shown.value(0).text, Localization::text(LocalizationDefaultTable, QStringLiteral("提示")));
    EXPECT_EQ(recorder.shown.value(0).info, informative);
    EXPECT_TRUE(docServer().requestLog().entriesFor(QStringLiteral("dir.move")).isEmpty());
    EXPECT_EQ(docServer().documents().find(folder.docid)->parent, team.docid);
    EXPECT_EQ(store->itemWithDisplayPath(kTeam + QStringLiteral("/Held"))->parent()->displayPath(), kTeam);

    recorder.button = 0; // "确定"
    EXPECT_EQ(moveOnVolumeThread(kTeam + QStringLiteral("/Held"), kTeam + QStringLiteral("/Into/Held")), 0);
    EXPECT_EQ(recorder.shown.size(), 2);
    EXPECT_EQ(docServer().documents().find(folder.docid)->parent, target.docid);
    EXPECT_TRUE(store->itemWithDisplayPath(kTeam + QStringLiteral("/Into/Held")));
}
