// The commands' path in the settings file the programs share: written by the extension as QSettings
// writes it, read back by QSettings exactly, the other entries kept; and each command posted on the bus
// after its path is in place.
#include "tests/Pinmark/PinmarkFixture.h"

#include "Pinmark/PinmarkPlaces.h"
#include "Pinmark/SharedSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>
#include <QProcess>
#include <QSettings>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace PinmarkTest;

namespace {

// The test reads and writes the shared file through QSettings' own INI code here, so what the
// extension writes is judged by the reader the other programs use. The caller owns the returned
// object and has to delete it.
QSettings* openShared()
{
    return new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("dorvane"), QStringLiteral("group.dorvane"));
}


} // namespace

TEST(SharedSettings, PathsOfEveryShapeReadBackByQSettingsWithTheOtherEntriesKept)
{
    {
        // The enclosing braces matter: QSettings writes pending values out when it is destroyed,
        // so the file is complete on disk before the extension edits it.
        std::unique_ptr<QSettings> shared(openShared());
        shared->setValue(QStringLiteral("PinmarkEnabled"), true);
        shared->setValue(QStringLiteral("ocdispalyPath"), QStringLiteral("/old"));
        // A key with a slash lands in a section of its own, [Other], while the two keys above go
        // to [General]. The comma and semicolon make QSettings quote the value, so a rewrite that
        // touched the quoting of other entries would show.
        shared->setValue(QStringLiteral("Other/note"), QStringLiteral("a, b; c"));
    }
    const std::string settings = PinmarkPlaces::sharedSettingsPath();
    // Both sides have to mean the same file; otherwise the checks below would read a file the
    // extension never wrote.
    ASSERT_EQ(QString::fromStdString(settings), std::unique_ptr<QSettings>(openShared())->fileName());
    // Each path holds characters that the INI format treats specially: a bare comma would make a
    // list, a semicolon can start a comment, unquoted spaces at the ends get trimmed, and quotes,
    // backslashes and control characters need escapes. The literal after \x01 is split because the
    // compiler would otherwise take the letters a and f as further hex digits.
    const std::vector<std::string> paths = {
        volumePath(QStringLiteral("GroupDocuments.localized/Team/Plan.docx")),
        volumePath(QStringLiteral("GroupDocuments.localized/Team/a,b;c=d.txt")),
        volumePath(QStringLiteral("GroupDocuments.localized/Team/say \"hi\" \\ back\\.txt")),
        volumePath(QStringLiteral("GroupDocuments.localized/Team/   leading spaces")),
        volumePath(QStringLiteral("GroupDocuments.localized/团队/计划 书.docx")),
        volumePath(QStringLiteral("GroupDocuments.localized/Team/tab\there, line\nbreak\x01" "af")),
        volumePath(QStringLiteral("GroupDocuments.localized/Team/@Variant(x) trailing ")),
    };
    // Every pass replaces the path written by the pass before, so from the second one on the
    // writer edits its own output and not only that of QSettings.
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(SharedSettings::writeDisplayPath(settings, path));
        EXPECT_EQ(sharedValue(QStringLiteral("ocdispalyPath")).toStdString(), path);
        EXPECT_EQ(sharedValue(QStringLiteral("PinmarkEnabled")), QStringLiteral("true"));
        EXPECT_EQ(sharedValue(QStringLiteral("Other/note")), QStringLiteral("a, b; c"));
        EXPECT_TRUE(SharedSettings::pinmarkEnabled(settings));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(settings) + QStringLiteral(".lock")));
    }
}

TEST(SharedSettings, AFileWithoutAGeneralSectionGetsOneAndAStaleLockIsTakenOver)
{
    const std::string settings = PinmarkPlaces::sharedSettingsPath();
    const std::string path = volumePath(QStringLiteral("MyDocuments.localized/a.txt"));
    // Without the file the first write has to create it, and the flag, which then has no entry,
    // reads as disabled.
    QFile::remove(QString::fromStdString(settings));
    ASSERT_TRUE(SharedSettings::writeDisplayPath(settings, path)); // no file yet
    EXPECT_EQ(sharedValue(QStringLiteral("ocdispalyPath")).toStdString(), path);
    EXPECT_FALSE(SharedSettings::pinmarkEnabled(settings));

    // The file now has a section but no [General], where a key without a group belongs, so the
    // writer has to add that section and leave [Other] alone.
    ASSERT_TRUE(g_file_set_contents(settings.c_str(), "[Other]\nnote=1\n", -1, nullptr));
    // A lock left by a program that died while it held it.
    QProcess gone;
    // The process has ended and been waited for before its id is used, so the lock names an owner
    // that no longer runs.
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForFinished());
    // The lines follow the layout of a QLockFile: process id, program name, host name.
    const std::string lock = std::to_string(gone.processId()) + "\nDiskmere\nhost\n";
    ASSERT_TRUE(g_file_set_contents((settings + ".lock").c_str(), lock.c_str(), -1, nullptr));
    ASSERT_TRUE(SharedSettings::writeDisplayPath(settings, path + "2"));
    EXPECT_EQ(sharedValue(QStringLiteral("ocdispalyPath")).toStdString(), path + "2");
    EXPECT_EQ(sharedValue(QStringLiteral("Other/note")), QStringLiteral("1"));
}

TEST(SharedSettings, EachCommandPostsItsNotificationWithTheFirstSelectedPathInPlace)
{
    setEnabled(true);
    NotificationRecorder recorder;
    RecordingController controller;
    FinderSync finderSync(&controller);
    const std::string first = volumePath(QStringLiteral("GroupDocuments.localized/Team/计划, 1.docx"));
    const std::string second = volumePath(QStringLiteral("GroupDocuments.localized/Team/other.docx"));
    const std::vector<std::pair<FinderSyncAction, std::string>> commands = {
        {FinderSyncAction::ShareInboundLink, "NotificationExternalShare"},
        {FinderSyncAction::ShareInternalLink, "NotificationInternalShare"},
        {FinderSyncAction::AddFavorite, "NotificationAddFavorite"},
        {FinderSyncAction::RevokeFavorite, "NotificationRevokeFavorite"},
        {FinderSyncAction::ShowPreviewWebview, "NotificationShowPreview"},
    };
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& [action, name] : commands) {
        // The count of earlier commands picks the path: with 0 done it is the first, with 1 the
        // second, with 2 the first again. Neighbouring commands therefore differ, and a path left
        // over from the previous command would show up in the recorded pair.
        const std::string& selected = expected.size() % 2 ? second : first;
        // The second entry of the selection must leave no trace, as only the first path is stored.
        controller.select({selected, "/elsewhere"});
        finderSync.perform(action);
        expected.emplace_back(name, selected);
        // The path is read when the notification arrives, as the disk service reads it.
        ASSERT_TRUE(waitUntil([&] { return recorder.posted.size() == expected.size(); }));
    }
    EXPECT_EQ(recorder.posted, expected);
    EXPECT_EQ(sharedValue(QStringLiteral("PinmarkEnabled")), QStringLiteral("true"));
}

TEST(SharedSettings, TheWriteWaitsForQSettingsLockHeldByAnotherWriter)
{
    const std::string settings = PinmarkPlaces::sharedSettingsPath();
    const std::string path = volumePath(QStringLiteral("MyDocuments.localized/after-the-lock.txt"));
    // A QLockFile can't be created in a folder that doesn't exist, and no earlier step of this
    // test makes one.
    QDir().mkpath(QFileInfo(QString::fromStdString(settings)).path());
    QLockFile lock(QString::fromStdString(settings) + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.tryLock());
    // Atomic because the writer thread sets it while this thread reads it.
    std::atomic<bool> written = false;
    // The write blocks for as long as the lock is held, so it needs its own thread; this one has
    // to stay free to release the lock.
    std::thread writer([&] { written = SharedSettings::writeDisplayPath(settings, path); });
    QThread::msleep(300);
    EXPECT_FALSE(written.load()); // still waiting for the lock
    lock.unlock();
    // The result is read only after the join, when the write has surely returned.
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(sharedValue(QStringLiteral("ocdispalyPath")).toStdString(), path);
}
