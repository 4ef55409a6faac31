// The transfer-log rows and the direct-upload records, each in the store when its operation returns.
#include "tests/store/StoreFixture.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>
#include <limits>

namespace {

// Checks that the manager's record operations save their work themselves: the tests create or
// remove a row on one thread and read the store back on another, with no saveChanges between. Log
// tests go through storedLogs, or onlyLog where exactly one row may exist, with clearLogs between
// the cases of one test. The queue tests at the end insert and save upload records by hand, then
// check which of them fetchWaitUploadFiles returns, in what order and up to what limit.
class Records : public StoreTest {
protected:
    // The log rows as another thread reads them from the store.
    QList<std::shared_ptr<DVLog>> storedLogs()
    {
        // Declared outside the lambda because the other thread fills it; onThread has to have
        // finished before the return.
        QList<std::shared_ptr<DVLog>> rows;
        onThread([&] { rows = manager->submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog"))); });
        return rows;
    }
    // A wrong number of rows fails the test but does not stop it, and an empty store gives null,
    // so callers assert the result before they use it.
    std::shared_ptr<DVLog> onlyLog()
    {
        const auto rows = storedLogs();
        EXPECT_EQ(rows.size(), 1);
        return rows.isEmpty() ? nullptr : rows.first();
    }
    // Removes rows through the operation under test, one by one, so that onlyLog can count on a
    // single row afterwards.
    void clearLogs()
    {
        for (const auto& row : manager->submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog"))))
            manager->removeDVLogItem(row);
    }
};

} // namespace

TEST_F(Records, FailureRows)
{
    struct Case {
        const char* what;
        const char* path;
        const char* fileName;
        bool isDir;
        // Without a value, the operation failed with no error to report; every case here has one.
        std::optional<DVError> error;
        const char* expectedPath;
        const char* expectedName;
        const char* expectedExtension;
        qint64 expectedSize;
    };
    const DVError denied(QStringLiteral("com.valcrest"), 403001, QStringLiteral("no permission"));
    // Without a file name the path is split at its last separator, giving
    // "/Libraries.localized/Team" and "Report.PDF". With one, the path already is the folder and
    // is stored whole. A failed file has size 0 and a folder -1, and the extension is stored in
    // lower case.
    const std::vector<Case> cases{
        {"file, no name given", "/Libraries.localized/Team/Report.PDF", nullptr, false, denied,
         "/Libraries.localized/Team", "Report.PDF", "pdf", 0},
        {"file, name given", "/Libraries.localized/Team", "Report.PDF", false, denied, "/Libraries.localized/Team",
         "Report.PDF", "pdf", 0},
        {"folder", "/Libraries.localized/Team/New Folder", nullptr, true, denied, "/Libraries.localized/Team",
         "New Folder", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearLogs();
        // A null fileName is turned into an empty QString, which is how a caller says that the
        // name has to come from the path.
        ASSERT_TRUE(manager->createFailedDVLog(c.path, 2, c.fileName ? QString(c.fileName) : QString(), c.isDir, c.error));
        const auto row = onlyLog();
        ASSERT_TRUE(row);
        EXPECT_EQ(row->path(), c.expectedPath);
        EXPECT_EQ(row->fileName(), c.expectedName);
        EXPECT_EQ(row->fileExtension(), c.expectedExtension);
        EXPECT_EQ(row->size(), c.expectedSize);
        EXPECT_EQ(row->opType(), 2);
        EXPECT_EQ(row->error(), "no permission");
        // The pattern is anchored at both ends, so a fraction of a second or a zone after the time
        // would fail.
        EXPECT_TRUE(QRegularExpression("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}$").match(row->timeSamp()).hasMatch());
    }
}

TEST_F(Records, AFailureWithoutADescriptionIsStillAFailureRow)
{
    // With no description to show, the row's text has to carry the error code instead.
    ASSERT_TRUE(manager->createFailedDVLog("/Team/a.txt", 0, QString(), false, DVError(QStringLiteral("com.valcrest"), 500001, QString())));
    ASSERT_TRUE(manager->createFailedDVLog("/Team/b.txt", 1, QString(), false, std::nullopt));
    for (const auto& row : storedLogs()) {
        // An empty error text would make the failure look like a success row, whose error is null.
        EXPECT_FALSE(row->error().isEmpty()) << qPrintable(row->fileName());
        EXPECT_FALSE(row->path().isEmpty());
    }
    // Relies on the rows coming back in the order they were made: the first is a.txt, the one that
    // had a code.
    EXPECT_TRUE(storedLogs().first()->error().contains("500001"));
}

TEST_F(Records, SuccessRows)
{
    const auto context = manager->submanagedObjectContext();
    const auto file = context->insertNewObject<DVItem>(QStringLiteral("DVItem"));
    file->setName(QStringLiteral("Makefile"));
    file->setSize(1234);
    // Being a child of the root gives the file the display path "/Makefile", which the row takes
    // because no path is passed.
    manager->rootItem()->addChildObject(file);
    ASSERT_TRUE(manager->createDVLogBy(file, 1, QString(), false));
    auto row = onlyLog();
    EXPECT_EQ(row->path(), "/Makefile");
    EXPECT_EQ(row->size(), 1234);
    EXPECT_EQ(row->fileExtension(), "");
    // Empty and null differ here: a file without an extension stores an empty one, and a folder
    // stores null, as checked further down.
    EXPECT_FALSE(row->fileExtension().isNull());
    EXPECT_TRUE(row->error().isNull());
    EXPECT_EQ(row->opType(), 1);

    clearLogs();
    file->setName(QStringLiteral("Plan.XLSX"));
    // A path that is passed in wins over the item's display path.
    ASSERT_TRUE(manager->createDVLogBy(file, 2, QStringLiteral("/given/path"), false));
    row = onlyLog();
    EXPECT_EQ(row->path(), "/given/path");
    EXPECT_EQ(row->fileExtension(), "xlsx");

    clearLogs();
    // The last argument decides, not the item: it still has size 1234 and the name Plan.XLSX, but
    // the row gets size -1 and no extension.
    ASSERT_TRUE(manager->createDVLogBy(file, 0, QString(), true));
    row = onlyLog();
    EXPECT_EQ(row->size(), -1);
    EXPECT_TRUE(row->fileExtension().isNull());

    clearLogs();
    // Only a path is known here. It is kept whole, unlike in failure rows, the name is its last
    // level, and whatever follows the last dot counts as extension, even 2024. The size is unknown
    // and stored as -1.
    ASSERT_TRUE(manager->createSuccessDVLog(QStringLiteral("/Libraries.localized/Team/Photos.2024")));
    row = onlyLog();
    EXPECT_EQ(row->path(), "/Libraries.localized/Team/Photos.2024");
    EXPECT_EQ(row->fileName(), "Photos.2024");
    EXPECT_EQ(row->fileExtension(), "2024");
    EXPECT_EQ(row->size(), -1);
    EXPECT_EQ(row->opType(), 0);
    EXPECT_TRUE(row->error().isNull());
}

TEST_F(Records, RemovingLogRows)
{
    // Removing nothing counts as done, so callers need no check for null.
    EXPECT_TRUE(manager->removeDVLogItem(nullptr));
    ASSERT_TRUE(manager->createSuccessDVLog(QStringLiteral("/a")));
    ASSERT_TRUE(manager->createSuccessDVLog(QStringLiteral("/b")));
    // The transfer window hands a row it read on the main thread; any thread may delete it.
    const auto rows = manager->submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog")));
    ASSERT_EQ(rows.size(), 2);
    // The row was fetched by this thread's context and is deleted on another thread, so the
    // removal cannot depend on the context the row came from.
    onThread([&] { EXPECT_TRUE(manager->removeDVLogItem(rows.first())); });
    const auto left = storedLogs();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first()->path(), "/b");
}

TEST_F(Records, DirectUploadRecords)
{
    TestSupport::ScratchFolder local;
    ASSERT_TRUE(TestSupport::writeFile(local.filePath("photo.jpg"), QByteArray(5000, 'p')));
    const auto upload = manager->createDVDirectUpload(local.filePath("photo.jpg"), QStringLiteral("gns://dest"));
    ASSERT_TRUE(upload);
    // A file that does not exist still gets a record. Its size is the largest quint64,
    // 18446744073709551615, which is what -1 becomes as an unsigned number, so it differs from an
    // empty file's 0.
    const auto missing = manager->createDVDirectUpload(local.filePath("gone.jpg"), QStringLiteral("gns://dest"));
    // A directory has nothing to send: its record starts at status 4 with size 0, while a file's
    // starts at 0.
    ASSERT_TRUE(manager->createDVDirectDirectory(local.path(), QStringLiteral("gns://made")));

    QList<std::shared_ptr<DVDirectUpload>> stored;
    onThread([&] { stored = manager->submanagedObjectContext()->fetch<DVDirectUpload>(DVFetchRequest(QStringLiteral("DVDirectUpload"))); });
    // Stops the test on a wrong count, since the checks below index the list in the order of
    // creation.
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[0]->objectID(), upload->objectID());
    EXPECT_EQ(stored[0]->backupPath(), local.filePath("photo.jpg"));
    EXPECT_EQ(stored[0]->parentIdentifier(), "gns://dest");
    EXPECT_EQ(stored[0]->size(), 5000u);
    EXPECT_EQ(stored[0]->status(), 0);
    EXPECT_EQ(stored[1]->size(), std::numeric_limits<quint64>::max());
    EXPECT_EQ(stored[2]->backupPath(), local.path());
    EXPECT_EQ(stored[2]->parentIdentifier(), "gns://made");
    EXPECT_EQ(stored[2]->status(), 4);
    EXPECT_EQ(stored[2]->size(), 0u);
}

TEST_F(Records, WaitingUploadsAreFetchedInTheOrderTheyWereQueued)
{
    const auto context = manager->submanagedObjectContext();
    QList<DVObjectID> waiting;
    // The records with status 0 stand at positions 0, 3 and 5 with others between them, so both
    // the filter and the order are tested. They have no item, and that does not keep them out.
    for (qint64 status : {0, 1, 2, 0, 3, 0}) {
        const auto upload = context->insertNewObject<DVFileUpload>(QStringLiteral("DVFileUpload"));
        upload->setStatus(status);
        if (status == 0)
            waiting << upload->objectID();
    }
    ASSERT_TRUE(manager->saveChanges());
    QList<DVObjectID> fetched;
    onThread([&] {
        for (const auto& upload : manager->fetchWaitUploadFiles(manager->submanagedObjectContext(), 5))
            fetched << upload->objectID();
    });
    // The IDs were noted before the save and are compared with those read afterwards on another
    // thread, so an ID has to survive the save.
    EXPECT_EQ(fetched, waiting);
    // The limit cuts the three waiting records to two.
    EXPECT_EQ(manager->fetchWaitUploadFiles(context, 2).size(), 2);
}

// Edits of files still open wait for their close and never take a place among the records that may go
// now, however many of them come first in the queue.
TEST_F(Records, WaitingUploadsSkipEditsOfOpenFilesHoweverManyComeFirst)
{
    const auto context = manager->submanagedObjectContext();
    QList<DVObjectID> waiting;
    // Numbers 0 to 8 are edits and 9 to 11 may go now. All twelve have status 0, so the status
    // alone cannot tell them apart.
    for (int number = 0; number < 12; ++number) {
        const bool edit = number < 9;
        const auto item = context->insertNewObject<DVItem>(QStringLiteral("DVItem"));
        item->setName(QStringLiteral("file-%1.txt").arg(number));
        item->setSyncState(edit ? 5 : 2);
        manager->rootItem()->addChildObject(item);
        const auto upload = context->insertNewObject<DVFileUpload>(QStringLiteral("DVFileUpload"));
        upload->setStatus(0);
        // An edit waiting for its close has needUpload false, and its item is in state 5 instead
        // of 2.
        upload->setNeedUpload(!edit);
        item->setDvFileUpload(upload);
        if (!edit)
            waiting << upload->objectID();
    }
    ASSERT_TRUE(manager->saveChanges());
    // The limit must count only records that may go. Applied before the filter, a limit of 5 would
    // take five of the nine edits and leave nothing to upload. A limit of 0 means no limit, so all
    // three come back.
    const struct {
        int limit;
        QList<DVObjectID> expected;
    } cases[] = {{2, waiting.mid(0, 2)}, {3, waiting}, {5, waiting}, {0, waiting}};
    for (const auto& each : cases) {
        QList<DVObjectID> fetched;
        onThread([&] {
            for (const auto& upload : manager->fetchWaitUploadFiles(manager->submanagedObjectContext(), each.limit))
                fetched << upload->objectID();
        });
        EXPECT_EQ(fetched, each.expected) << "limit " << each.limit;
    }
}
