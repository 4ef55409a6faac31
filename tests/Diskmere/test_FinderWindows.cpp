// Whether a file-manager window shows an item's folder: the decision over tables of window lists, and the
// window list read from a file manager on the private bus (a stand-in process that owns its name), or
// from nobody.
#include "tests/Diskmere/InProcessFixture.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QUrl>

namespace {

const QString kItem = QStringLiteral("/GroupDocuments.localized/Team/report.docx");

// The closing slash matches the form in which the coordinator lists its windows, as the expected
// lists further down show.
QString volumeFolder(const QString& displayPath)
{
    return Paths::mountPath() + displayPath + QLatin1Char('/');
}

// No slash is added at the end, so the one in the expected window lists comes from the code that
// reads them.
QString fileUri(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

// This asks the bus only whether somebody owns the name; it does not start a file manager.
bool fileManagerRuns()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1"));
}

} // namespace

class FinderWindowsTest : public InProcessTest {
protected:
    // Killing the process is not enough: the bus releases the name a little later, and the test
    // that expects no file manager would fail if it still saw it.
    void TearDown() override
    {
        if (fileManager) {
            fileManager->kill();
            fileManager->waitForFinished(5000);
            TestSupport::waitUntil([] { return !fileManagerRuns(); });
        }
        InProcessTest::TearDown();
    }

    void startFileManager(const QStringList& arguments)
    {
        fileManager = std::make_unique<QProcess>();
        // Only the error output is passed through. Standard output stays readable here, because
        // the ready line arrives on it.
        fileManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fileManager->start(QCoreApplication::applicationDirPath() + QStringLiteral("/file-manager-standin"), arguments);
        ASSERT_TRUE(fileManager->waitForStarted(TestSupport::kHangLimitMs));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return fileManager->canReadLine(); }, 10000));
        ASSERT_EQ(fileManager->readLine().trimmed(), QByteArray("ready"));
    }

    // Stays null in tests that start no file manager, and TearDown then skips the waiting.
    std::unique_ptr<QProcess> fileManager;
};

TEST_F(FinderWindowsTest, TheItemsFolderOrOneBelowItInAWindowNeedsTheBadge)
{
    const QString mount = Paths::mountPath();
    const QString team = volumeFolder(QStringLiteral("/GroupDocuments.localized/Team"));
    const QString below = volumeFolder(QStringLiteral("/GroupDocuments.localized/Team/Drafts"));
    const QString deeper = volumeFolder(QStringLiteral("/GroupDocuments.localized/Team/Drafts/Old/2019"));
    const QString category = volumeFolder(QStringLiteral("/GroupDocuments.localized"));
    const QString otherLibrary = volumeFolder(QStringLiteral("/GroupDocuments.localized/Sales"));
    const QString outside = QStringLiteral("/home/someone/Documents/");
    // A folder beside the volume whose name merely starts like the mount point's.
    const QString lookalike = mount + QStringLiteral("2/GroupDocuments.localized/");
    // The first window inside the volume decides, and windows outside it are passed over. So the
    // category folder before Team gives false although Team is open too, while Team before the
    // category folder gives true. The lookalike begins with the mount point's text plus a "2", so
    // comparing the bare prefix would wrongly count it as inside.
    const struct {
        const char* name;
        QStringList windows;
        bool needed;
    } cases[] = {
        {"no window", {}, false},
        {"the item's own folder", {team}, true},
        {"a folder below it", {below}, true},
        {"a folder further below", {deeper}, true},
        {"another library at the item's folder depth", {otherLibrary}, false},
        {"a folder outside the volume only", {outside}, false},
        {"outside first, then the item's folder", {outside, team}, true},
        {"a lookalike folder outside the volume is skipped", {lookalike, team}, true},
        {"a higher folder of the volume listed first", {category, team}, false},
        {"the volume's root listed first", {mount + QLatin1Char('/'), team}, false},
        {"a higher folder listed after the item's folder", {team, category}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DVFileSystemCoordinator::checkIfNeedChangeBadgeInWindows(kItem, c.windows, mount), c.needed);
    }
}

TEST_F(FinderWindowsTest, WithoutAFileManagerNoWindowIsOpen)
{
    // The result means something only while nobody owns the name, so this is checked first.
    ASSERT_FALSE(fileManagerRuns());
    EXPECT_EQ(coordinator->currentFinderWindowFilepath(), QStringList());
    EXPECT_FALSE(coordinator->checkIfNeedChangeBadge(kItem));
}

TEST_F(FinderWindowsTest, TheFileManagersWindowsGiveTheirLocalFoldersInItsOrder)
{
    const QString team = Paths::mountPath() + QStringLiteral("/GroupDocuments.localized/Team");
    const QString spaced = QStringLiteral("/home/someone/My Documents");
    // Window names out of alphabetical order: the property's order is kept, not the names'.
    startFileManager({QStringLiteral("/org/gnome/Nautilus/window/2=") + fileUri(team) + QStringLiteral("|trash:///"),
                      QStringLiteral("/org/gnome/Nautilus/window/1=") + fileUri(spaced) + QStringLiteral("|recent:///|file:///")});
    // Five locations go in and three come out: the trash and the recent files are no local
    // folders. The root stays a single slash instead of getting a second one.
    EXPECT_EQ(coordinator->currentFinderWindowFilepath(),
              (QStringList{team + QLatin1Char('/'), spaced + QLatin1Char('/'), QStringLiteral("/")}));
    EXPECT_TRUE(coordinator->checkIfNeedChangeBadge(kItem));
    // The only window inside the volume shows Team, which is neither this item's folder nor below
    // it.
    EXPECT_FALSE(coordinator->checkIfNeedChangeBadge(QStringLiteral("/MyDocuments.localized/notes.txt")));
}

TEST_F(FinderWindowsTest, AFileManagerThatDoesNotPublishItsWindowsGivesNone)
{
    // The process runs and owns the name, but the window list cannot be read from it; the outcome
    // is the same as with no file manager.
    startFileManager({QStringLiteral("--no-property")});
    EXPECT_EQ(coordinator->currentFinderWindowFilepath(), QStringList());
}
