// The programs' own data is the user's alone, whatever the umask: every folder of the shared folder and
// of the settings folder is 0700, every file in them 0600 (the item store with its -wal and -shm, the
// sign-in record, the clear-cache flags, the settings), also where an earlier version left them wider.
// A file of the user's own beside them keeps its mode.
#include "tests/Diskmere/ServiceFixture.h"

#include "platform/RunningApplication.h"
#include "session/DVGlobeInformation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <sys/stat.h>

namespace {

unsigned modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0;
}

// Every entry below the folder (and the folder) whose mode is not 0700 for a folder or 0600 for a file.
QStringList widerThanPrivate(const QString& folder)
{
    QStringList wrong;
    if (modeOf(folder) != 0700)
        wrong << QStringLiteral("%1 %2").arg(folder).arg(modeOf(folder), 0, 8);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const unsigned expected = QFileInfo(path).isDir() ? 0700 : 0600;
        if (modeOf(path) != expected)
            wrong << QStringLiteral("%1 %2").arg(path).arg(modeOf(path), 0, 8);
    }
    return wrong;
}

bool anyNameEndsWith(const QString& folder, const QString& suffix)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (it.next().endsWith(suffix))
            return true;
    }
    return false;
}

class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }

private:
    mode_t previous_;
};

} // namespace

TEST_F(ServiceTest, OwnDataIsPrivateWhateverTheUmask)
{
    for (const mode_t mask : {mode_t(022), mode_t(0)}) {
        SCOPED_TRACE(QStringLiteral("umask %1").arg(mask, 3, 8, QLatin1Char('0')).toStdString());
        const UmaskScope scope(mask);
        TestSupport::ScratchFolder folder;
        const QString dataHome = folder.filePath(QStringLiteral("data"));
        const QString configHome = folder.filePath(QStringLiteral("config"));
        const QString shared = dataHome + QStringLiteral("/com.valcrest.dorvane");

        // What an earlier version may have left: the shared folder and the cache root open to all.
        ASSERT_TRUE(QDir().mkpath(shared + QStringLiteral("/BACKUP")));
        ::chmod(QFile::encodeName(shared).constData(), 0755);
        ::chmod(QFile::encodeName(shared + QStringLiteral("/BACKUP")).constData(), 0755);
        // A file of the user's own in the settings folder.
        const QString bookmarks = configHome + QStringLiteral("/gtk-3.0/bookmarks");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(bookmarks).path()));
        ASSERT_TRUE(TestSupport::writeFile(bookmarks, "file:///home/user/Music\n"));
        ::chmod(QFile::encodeName(bookmarks).constData(), 0644);

        // The signed-in record of this test, written into the other data home as the sign-in would.
        const DVGlobeInformation& signedIn = DVGlobeInformation::defaultGlobeInformation();
        DVGlobeInformation record(shared + QStringLiteral("/dorvane.globe"), false);
        record.setServer(signedIn.server());
        record.setAccount(signedIn.account());
        record.update();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        startDiskmere(environment);
        ASSERT_TRUE(TestSupport::waitUntil([] { return volumeAnswers(); }, TestSupport::kHangLimitMs)) << errorOutput().toStdString();
        ASSERT_TRUE(namesInVolume().contains(QStringLiteral("GroupDocuments.localized")));
        ASSERT_TRUE(namesInVolume(QStringLiteral("GroupDocuments.localized")).contains(QStringLiteral("Team")));

        // While the service runs: the store's -wal and -shm are there too.
        EXPECT_TRUE(anyNameEndsWith(shared + QStringLiteral("/COREDATA"), QStringLiteral("-wal")));
        EXPECT_EQ(widerThanPrivate(shared), QStringList());

        RunningApplication::terminate(QStringLiteral("com.valcrest.Diskmere"));
        EXPECT_EQ(waitForExit(), 0);
        EXPECT_EQ(widerThanPrivate(shared), QStringList());
        EXPECT_TRUE(QFile::exists(shared + QStringLiteral("/clearCache.plist")));
        EXPECT_TRUE(QFile::exists(configHome + QStringLiteral("/dorvane/group.dorvane.ini")));
        EXPECT_EQ(widerThanPrivate(configHome + QStringLiteral("/dorvane")), QStringList());
        EXPECT_EQ(modeOf(bookmarks), 0644u);
    }
}
