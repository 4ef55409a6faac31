// The room of the block cache: which content makes room (the least recently read clean files, then blocks
// of open files away from their reader) and which never does (open files, unsent content, local items),
// the cap read from the settings file, the bytes of what was let go fetched again right, and a bitmap kept
// in memory while its disk is full.
#include "tests/cache/CacheFixture.h"

#include "cache/DVBlockBitmap.h"
#include "cache/DVCacheRoom.h"
#include "cache/DVFileHandle.h"
#include "platform/Paths.h"
#include "store/FileSystem/DVFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <sys/stat.h>

using namespace TestSupport;

namespace {

constexpr qint64 kBlock = 65536;

qint64 allocatedBytes(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : 0;
}

} // namespace

class CacheRoomTest : public ServerCacheTest {
protected:
    void TearDown() override
    {
        QFile::remove(settingsFile());
        ServerCacheTest::TearDown();
    }
    static QString settingsFile() { return Paths::configHome() + QStringLiteral("/dorvane/Dorvane.ini"); }
    static void setCap(qint64 bytes)
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("MaxCacheBytes"), bytes);
        settings.sync();
    }
    // A server file of the size, read whole; its content is content(size, seed) of the fixture.
    QString readWhole(const QString& name, qint64 size)
    {
        const QString path = serverFile(name, size);
        EXPECT_EQ(readRange(path, quint64(size), 0), content(size));
        return path;
    }
    // True when the file's cache still holds all of its content.
    bool keepsItsContent(const QString& displayPath)
    {
        const std::shared_ptr<DVItem> file = item(displayPath);
        return file && allocatedBytes(file->backupPath()) >= file->size();
    }
};

TEST_F(CacheRoomTest, OpenFilesUnsentContentLocalItemsAndFilesReadLastAreKept)
{
    const qint64 size = 2 * kBlock;
    const QString first = readWhole(QStringLiteral("first.bin"), size);
    const QString open = readWhole(QStringLiteral("open.bin"), size);
    const QString unsent = readWhole(QStringLiteral("unsent.bin"), size);
    const QString last = readWhole(QStringLiteral("last.bin"), size);
    const std::shared_ptr<DVFileHandle> handle = DVFileHandle::fileHandleWithPath(item(open)->backupPath(), 2);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(DVFileCacheManager::recordPendingEdit(item(unsent)));
    const QString local = pathOf(QStringLiteral("local.txt"));
    const std::shared_ptr<DVFile> localFile = manager->createFileWithDisplayPath(local);
    ASSERT_TRUE(localFile);
    localFile->setBackupPath(backup->renderFileWithKey(local, backup->temporaryFolder()));
    ASSERT_TRUE(writeFile(localFile->backupPath(), content(size, 9)));
    ASSERT_TRUE(manager->saveChanges());

    DVCacheRoom& room = DVCacheRoom::shared();
    // The clean content is the three server files not unsent: first, open and last.
    const quint64 clean = room.cleanBytes();
    ASSERT_GE(clean, quint64(3 * size));
    struct Case {
        QString path;
        bool keptWhenOneFileGoes;
        bool keptWhenAllMayGo;
    };
    const QList<Case> cases = {
        {first, false, false},
        {last, true, false},
        {open, true, true},
        {unsent, true, true},
    };
    room.evict(clean - 1, 0);
    for (const Case& c : cases)
        EXPECT_EQ(keepsItsContent(c.path), c.keptWhenOneFileGoes) << c.path.toStdString() << " after one file went";
    room.evict(0, 0);
    for (const Case& c : cases)
        EXPECT_EQ(keepsItsContent(c.path), c.keptWhenAllMayGo) << c.path.toStdString() << " after all could go";
    EXPECT_EQ(readFile(localFile->backupPath()), content(size, 9));

    // What went took its bitmap and cache record along, and is no complete copy any more; read again, it
    // is fetched again.
    for (const QString& gone : {first, last}) {
        const std::shared_ptr<DVItem> file = item(gone);
        EXPECT_FALSE(file->dvFileCache()) << gone.toStdString();
        EXPECT_EQ(file->syncState(), 1) << gone.toStdString();
        openServerFile(gone);
        EXPECT_EQ(readRange(gone, quint64(size), 0), content(size)) << gone.toStdString();
    }
    EXPECT_TRUE(logContains(QStringLiteral("NOTE: the cache made room: 1 files and 0 block ranges")));
}

TEST_F(CacheRoomTest, BlocksOfAnOpenFileBehindItsReaderGoAndAreFetchedAgain)
{
    const qint64 size = 32 * kBlock;
    const QString path = readWhole(QStringLiteral("long.bin"), size);
    const std::shared_ptr<DVFileHandle> handle = DVFileHandle::fileHandleWithPath(item(path)->backupPath(), 2);
    ASSERT_TRUE(handle);
    setCap(16 * kBlock); // keeps one block behind the reader and four ahead
    ASSERT_EQ(readRange(path, quint64(kBlock), size - kBlock), content(size).right(kBlock)); // the reader is at the end

    DVCacheRoom& room = DVCacheRoom::shared();
    const quint64 mark = room.evictionMark();
    room.evict(quint64(16 * kBlock), 0);
    const QString cacheFile = item(path)->backupPath();
    EXPECT_LE(allocatedBytes(cacheFile), 16 * kBlock);
    const QByteArray bits = bitmapOf(path);
    EXPECT_TRUE(bits.startsWith(QByteArray(16, '0'))) << bits.constData();
    EXPECT_TRUE(bits.endsWith(QByteArray(2, '1'))) << bits.constData();
    EXPECT_EQ(item(path)->syncState(), 1);
    EXPECT_TRUE(room.evictedSince(mark, cacheFile, 0, kBlock));
    EXPECT_FALSE(room.evictedSince(mark, cacheFile, size - kBlock, size));

    EXPECT_EQ(readRange(path, quint64(4 * kBlock), 0), content(size).left(4 * kBlock));
}

TEST_F(CacheRoomTest, DownloadsStayWithinTheCapOfTheSettingsFile)
{
    const qint64 size = 4 * kBlock;
    setCap(10 * kBlock);
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        paths << readWhole(QStringLiteral("file%1.bin").arg(i), size);
        EXPECT_LE(DVCacheRoom::shared().cleanBytes(), quint64(10 * kBlock)) << "after reading file " << i;
    }
    EXPECT_TRUE(keepsItsContent(paths.last()));
    EXPECT_FALSE(keepsItsContent(paths.first()));
    openServerFile(paths.first());
    EXPECT_EQ(readRange(paths.first(), quint64(size), 0), content(size));
}

TEST_F(CacheRoomTest, ABitmapThatCannotBeWrittenStaysRightInMemoryUntilThereIsRoom)
{
    const qint64 size = 4 * kBlock;
    const QString path = serverFile(QStringLiteral("kept.bin"), size);
    ASSERT_TRUE(writeFile(item(path)->backupPath(), content(size)));
    // The bitmap folder on a disk of its own, filled to the last page.
    const QString bitmaps = backup->bitMapFolder()->path();
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=64k"), QStringLiteral("tmpfs"), bitmaps}) != 0)
        GTEST_SKIP() << "a small file system cannot be mounted for the bitmaps here (mount -t tmpfs needs root)";
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), bitmaps}); });
    const QString filler = bitmaps + QStringLiteral("/filler");
    {
        QFile fill(filler);
        ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
        while (fill.write(QByteArray(4096, 'f')) == 4096 && fill.flush()) {
        }
    }

    DVFileCacheManager& cache = DVFileCacheManager::sharedInstance();
    cache.makeFileCacheInitValue(QStringLiteral("1"), item(path), item(path)->managedObjectContext());
    const QString bitmap = item(path)->dvFileCache()->bitmap();
    EXPECT_TRUE(DVBlockBitmap::isPending(bitmap));
    EXPECT_EQ(DVBlockBitmap::read(bitmap), QByteArray("1111"));
    EXPECT_EQ(cache.checkStatusAndGetSize(quint64(size), 0, item(path)).newSize, 0u);
    EXPECT_EQ(readRange(path, quint64(size), 0), content(size));

    // Once there is room, the next look at the room stores it.
    ASSERT_TRUE(QFile::remove(filler));
    DVCacheRoom::shared().makeRoomFor(QString(), 0, DVCacheRoom::Use::Write);
    EXPECT_FALSE(DVBlockBitmap::isPending(bitmap));
    EXPECT_EQ(readFile(bitmap), QByteArray("1111"));
}
