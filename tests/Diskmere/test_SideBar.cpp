// The volume among the file manager's places: the service's mount adds it to the GTK bookmarks, its
// unmount takes it away again, and the user's own bookmarks stay as they were.
#include "tests/Diskmere/ServiceFixture.h"

#include "platform/GtkBookmarks.h"
#include "platform/MountTable.h"
#include "platform/RunningApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

} // namespace

TEST_F(ServiceTest, TheVolumeComesAndGoesInTheSidebarBesideTheUsersBookmarks)
{
    const QString bookmarks = GtkBookmarks::defaultPath();
    ASSERT_FALSE(bookmarks.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(bookmarks).path()));
    // The user's places, one of them without a label, one a remote place, one a folder named like the volume.
    const QByteArray users = "file:///home/someone/Projects Projects\n"
                             "file:///tmp\n"
                             "sftp://example.org/srv/share Share\n"
                             "file:///home/someone/Dorvane%20notes Dorvane\n";
    ASSERT_TRUE(TestSupport::writeFile(bookmarks, users));
    ASSERT_TRUE(QFile::setPermissions(bookmarks, QFile::ReadOwner | QFile::WriteOwner));
    const QByteArray volumeLine = GtkBookmarks::lineFor(mountPoint(), QStringLiteral("Dorvane"));

    // The volume goes when the user unmounts it (the file manager's eject, which ends the service) and
    // when the service quits; each new mount adds its place once more, and only once.
    const struct {
        const char* how;
        std::function<bool()> end;
    } endings[] = {
        // A volume just mounted may answer EBUSY for a moment on a busy machine: the user tries again.
        {"unmounted by the user",
         [] { return TestSupport::waitUntil([] { return MountTable::fusermountUnmount(mountPoint(), false); }); }},
        {"service quits", [] { return RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere")); }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.how);
        ASSERT_TRUE(startShowing(QString()));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return TestSupport::readFile(bookmarks) == users + volumeLine + '\n'; }, 20000))
            << TestSupport::readFile(bookmarks).toStdString();
        EXPECT_EQ(modeOf(bookmarks), mode_t(0600));

        ASSERT_TRUE(ending.end());
        ASSERT_EQ(waitForExit(), 0);
        ASSERT_FALSE(somethingMounted());
        EXPECT_TRUE(TestSupport::waitUntil([&] { return TestSupport::readFile(bookmarks) == users; }, 20000))
            << TestSupport::readFile(bookmarks).toStdString();
        EXPECT_EQ(modeOf(bookmarks), mode_t(0600));
    }
}
