/*
 * Gives each store test a fresh item store and drives it with server replies built in memory.
 * SetUp installs the recording sink before it opens the manager, and TearDown closes the manager
 * before it takes the sink away, so the sink is in place for as long as the manager lives. The
 * builders make JSON objects, the reply functions turn them into bytes, and the two listing
 * helpers pass those bytes through DVSyncItemParser into the manager.
 */
#include "tests/store/StoreFixture.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <thread>

void RecordingBadgeSink::tellFinderSyncTheFileBadge(const QString& displayPath)
{
    std::lock_guard lock(mutex_);
    pushes_ << QStringLiteral("file ") + displayPath;
}

void RecordingBadgeSink::tellFinderSyncTheFileBadgeWithBadge(const QString& displayPath, const QString& badge)
{
    std::lock_guard lock(mutex_);
    pushes_ << badge + QLatin1Char(' ') + displayPath;
}

void RecordingBadgeSink::removeTheLockBadge(const QString& displayPath)
{
    std::lock_guard lock(mutex_);
    pushes_ << QStringLiteral("unlock ") + displayPath;
}

QStringList RecordingBadgeSink::take()
{
    std::lock_guard lock(mutex_);
    // Taking the list and leaving an empty one happens under one lock, so a push from another
    // thread lands in this result or in the next, not in neither.
    return std::exchange(pushes_, {});
}

void StoreTest::SetUp()
{
    badges = std::make_shared<RecordingBadgeSink>();
    DVBadgeSink::install(badges);
    accountID = newAccountID();
    manager = std::make_unique<DVItemManager>(accountID);
    ASSERT_TRUE(manager->isReady());
}

void StoreTest::TearDown()
{
    manager.reset();
    DVBadgeSink::install(nullptr);
}

std::shared_ptr<DVCategory> StoreTest::addCategory(const std::shared_ptr<DVManagedObjectContext>& context)
{
    const auto category = context->insertNewObject<DVCategory>(QStringLiteral("DVCategory"));
    category->setName(QStringLiteral("Libraries.localized"));
    category->setItemFlag(DVItemFlagCategory, true, false);
    manager->rootItem()->addChildObject(category);
    return category;
}

QString StoreTest::newAccountID()
{
    QString id;
    // Each round adds 32 random bits padded to eight digits, 4 x 8 = 32; unpadded, 0x1f would add
    // just two.
    for (int i = 0; i < 4; ++i)
        id += QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    return id.toUpper();
}

void StoreTest::onThread(const std::function<void()>& work)
{
    std::thread thread(work);
    // The join also makes what the work wrote through captured references readable here.
    thread.join();
}

QJsonObject StoreTest::library(const QString& docname, const QString& doctype, const QString& otag)
{
    return {{"docid", "gns://" + docname}, {"docname", docname}, {"doctype", doctype}, {"otag", otag}, {"size", -1}};
}

QJsonObject StoreTest::folder(const QString& name, const QString& rev)
{
    return {{"docid", "gns://dir/" + name}, {"name", name}, {"rev", rev}, {"size", -1}};
}

QJsonObject StoreTest::file(const QString& name, const QString& rev, qint64 size, qint64 attr)
{
    QJsonObject object{{"docid", "gns://file/" + name}, {"name", name}, {"rev", rev}, {"size", size}};
    // Zero leaves the key out, so the default builds an entry without attr.
    if (attr != 0)
        object.insert("attr", attr);
    return object;
}

QByteArray StoreTest::libraryListReply(const QJsonArray& libraries)
{
    return QJsonDocument(QJsonObject{{"docinfos", libraries}}).toJson();
}

QByteArray StoreTest::folderListingReply(const QJsonArray& folders, const QJsonArray& files)
{
    return QJsonDocument(QJsonObject{{"dirs", folders}, {"files", files}}).toJson();
}

void StoreTest::listLibraries(const QJsonArray& libraries, quint64 docType)
{
    ASSERT_TRUE(manager->updateCategoryWithEntryDescriptors(DVSyncItemParser::parserEntrysWithData(libraryListReply(libraries))));
    const std::shared_ptr<DVCategory> category = manager->categoryWithType(docType);
    ASSERT_TRUE(category);
    // The reversal belongs between merge and removal: the removal acts on the reversed selection,
    // not on the one the merge left.
    category->reverseChildrenSelection();
    ASSERT_TRUE(category->removeSelectedChildren());
    ASSERT_TRUE(manager->saveChanges());
}

bool StoreTest::listFolder(const QString& displayPath, const QJsonArray& folders, const QJsonArray& files)
{
    const std::shared_ptr<DVItem> listed = item(displayPath);
    // False therefore means that no item is at the path or that the update itself failed.
    if (!listed)
        return false;
    return manager->updateSyncItem1(listed, DVSyncItemParser::parserDirectoryContentsWithData(folderListingReply(folders, files)));
}
