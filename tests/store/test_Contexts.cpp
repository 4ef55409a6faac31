// The contexts of the item store on real threads and a real database: what each thread sees, how saves
// of different threads meet, and what happens to changes of records another thread deleted.
#include "store/DVPersistentStore.h"
#include "store/DVSQLiteConnection.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/TestSupport.h"

#include <future>
#include <thread>

namespace {

// A thread that runs steps one at a time on request, so a test can interleave two threads exactly.
class Worker {
public:
    Worker() : thread_([this] { loop(); }) {}
    ~Worker()
    {
        // The empty step is the stop signal. The loop answers it before it returns, so this call
        // comes back and the join can finish.
        run({});
        thread_.join();
    }
    // Runs the step on the worker's thread and waits for it.
    void run(std::function<void()> step)
    {
        // A new promise for each call ties the future to this step and not to an earlier one.
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        {
            std::lock_guard lock(mutex_);
            step_ = std::move(step);
            done_ = std::move(done);
            pending_ = true;
        }
        wake_.notify_one();
        finished.wait();
    }

private:
    void loop()
    {
        for (;;) {
            std::unique_lock lock(mutex_);
            // The flag covers both a spurious wake-up and a notify sent before this wait began: in
            // the second case pending_ is already true and the wait returns at once.
            wake_.wait(lock, [this] { return pending_; });
            pending_ = false;
            std::function<void()> step = std::move(step_);
            std::promise<void> done = std::move(done_);
            // Step and promise are local by now, so the step runs without holding the mutex.
            lock.unlock();
            if (!step) {
                done.set_value();
                return;
            }
            // The caller is released after the step has returned, so what the step wrote through
            // captured references is complete when run() comes back. A failed ASSERT inside a step
            // leaves just that step; the test goes on.
            step();
            done.set_value();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false;
    std::function<void()> step_;
    std::promise<void> done_;
    // Declared last because the thread starts in the constructor and uses the mutex, the condition
    // variable and the flag at once; members are constructed in the order of declaration.
    std::thread thread_;
};

// The tests hand a DVObjectID from thread to thread and fetch the record again there, since the
// context, and with it the object and its pending changes, belongs to the calling thread.
class Contexts : public StoreTest {
protected:
    // A plain server file below the root, saved, and its identifier.
    DVObjectID storedFile(const QString& name)
    {
        const auto context = manager->submanagedObjectContext();
        const auto item = context->insertNewObject<DVItem>(QStringLiteral("DVItem"));
        item->setName(name);
        item->setFlag(DVItemFlagSyncFile);
        manager->rootItem()->addChildObject(item);
        // Saved before the identifier is handed out, so contexts of other threads can find the
        // record.
        EXPECT_TRUE(manager->saveChanges());
        return item->objectID();
    }
    // Looks in the context of the thread that calls it, so it has to be called inside the step
    // that uses the result. An identifier that context cannot find gives null.
    std::shared_ptr<DVItem> fetched(const DVObjectID& id) { return manager->submanagedObjectContext()->objectWithIDAs<DVItem>(id); }
};

} // namespace

TEST_F(Contexts, EachThreadHasItsOwnContextAndKeepsIt)
{
    const auto mainContext = manager->submanagedObjectContext();
    EXPECT_EQ(mainContext, manager->managedObjectContext());
    std::shared_ptr<DVManagedObjectContext> first, again, other;
    // The workers live through several steps, so the second request on a comes from the same
    // thread as the first. onThread starts a new thread for each call and could not show that the
    // context is kept.
    Worker a, b;
    a.run([&] { first = manager->submanagedObjectContext(); });
    a.run([&] { again = manager->submanagedObjectContext(); });
    b.run([&] { other = manager->submanagedObjectContext(); });
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_NE(first, mainContext);
}

TEST_F(Contexts, PendingChangesAreSeenOnlyByTheirOwnThreadUntilSaved)
{
    const DVObjectID changedID = storedFile(QStringLiteral("report.txt"));
    DVObjectID insertedID;
    Worker writer, reader;
    writer.run([&] {
        fetched(changedID)->setSyncState(5);
        const auto inserted = manager->submanagedObjectContext()->insertNewObject<DVItem>(QStringLiteral("DVItem"));
        inserted->setName(QStringLiteral("New.docx"));
        manager->rootItem()->addChildObject(inserted);
        insertedID = inserted->objectID();
        // The writer's own lookups and fetches see its pending changes.
        EXPECT_EQ(fetched(changedID)->syncState(), 5);
        // The path lookup ignores case and finds the record before it is saved: New.docx answers
        // to /new.DOCX.
        EXPECT_TRUE(item(QStringLiteral("/new.DOCX")));
        EXPECT_EQ(manager->rootItem()->child().size(), 3); // .Trashes, report.txt, New.docx
    });
    // Run on the reader and on the main thread, so the check covers a context that has not touched
    // the record yet as well as the one that created it.
    auto seenByOthers = [&] {
        const auto changed = fetched(changedID);
        EXPECT_EQ(changed->syncState(), 0);
        EXPECT_FALSE(fetched(insertedID));
        EXPECT_FALSE(item(QStringLiteral("/New.docx")));
        // These are .Trashes and report.txt; New.docx is still pending in the writer's context.
        EXPECT_EQ(manager->rootItem()->child().size(), 2);
    };
    reader.run(seenByOthers);
    seenByOthers(); // the main thread

    writer.run([&] { EXPECT_TRUE(manager->saveChanges()); });
    reader.run([&] {
        // The reader's context already read this record with state 0, so the 5 shows that a new
        // fetch picks up a value saved meanwhile.
        EXPECT_EQ(fetched(changedID)->syncState(), 5);
        ASSERT_TRUE(fetched(insertedID));
        EXPECT_EQ(item(QStringLiteral("/New.docx"))->objectID(), insertedID);
    });
}

TEST_F(Contexts, AnIdentifierTakenAtInsertionStaysValidAfterTheSaveOnEveryThread)
{
    DVObjectID id;
    onThread([&] {
        const auto log = manager->submanagedObjectContext()->insertNewObject<DVLog>(QStringLiteral("DVLog"));
        log->setPath(QStringLiteral("/a/b"));
        // Taken before the save. The comparison after it shows that saving does not replace the
        // identifier, so a caller may pass it on straight after the insertion.
        id = log->objectID();
        EXPECT_FALSE(id.isNull());
        EXPECT_TRUE(manager->saveChanges());
        EXPECT_EQ(log->objectID(), id);
    });
    // The inserting thread has ended by now, and its context with it; the record comes from the
    // store.
    const auto log = manager->submanagedObjectContext()->objectWithIDAs<DVLog>(id);
    ASSERT_TRUE(log);
    EXPECT_EQ(log->path(), "/a/b");
}

TEST_F(Contexts, TwoThreadsThatChangeDifferentFieldsOfOneRecordBothKeepTheirChange)
{
    const auto context = manager->submanagedObjectContext();
    const auto upload = context->insertNewObject<DVFileUpload>(QStringLiteral("DVFileUpload"));
    upload->setStatus(0);
    upload->setDocName(QStringLiteral("plan.xlsx"));
    ASSERT_TRUE(manager->saveChanges());
    const DVObjectID id = upload->objectID();

    Worker window, queue;
    std::shared_ptr<DVFileUpload> paused, progressed;
    // Both read the record before either saves.
    window.run([&] { paused = manager->submanagedObjectContext()->objectWithIDAs<DVFileUpload>(id); });
    queue.run([&] { progressed = manager->submanagedObjectContext()->objectWithIDAs<DVFileUpload>(id); });
    window.run([&] {
        paused->setStatus(1); // the transfer window pauses the task
        EXPECT_TRUE(manager->saveChanges());
    });
    queue.run([&] {
        // This object still holds the status 0 it read before the pause. The save has to write
        // just the fields set here; writing the whole record would put 0 back over the window's 1.
        progressed->setUploadPartIndex(3); // the upload queue records its progress
        progressed->setPartsMessageDic(QStringLiteral("{\"1\":\"etag\"}"));
        EXPECT_TRUE(manager->saveChanges());
        // The queue's object shows the window's pause after a re-read.
        manager->submanagedObjectContext()->refreshObject(progressed, true);
        EXPECT_EQ(progressed->status(), 1);
    });
    const auto stored = context->objectWithIDAs<DVFileUpload>(id);
    EXPECT_EQ(stored->status(), 1);
    EXPECT_EQ(stored->uploadPartIndex(), 3);
    EXPECT_EQ(stored->docName(), "plan.xlsx");

    // The same field changed by both: the later save wins.
    window.run([&] { paused->setStatus(3); });
    // The window sets 3 first but saves last. The result is 3, so the order of the saves decides
    // and not the order in which the fields were set.
    queue.run([&] { progressed->setStatus(2); EXPECT_TRUE(manager->saveChanges()); });
    window.run([&] { EXPECT_TRUE(manager->saveChanges()); });
    EXPECT_EQ(context->objectWithIDAs<DVFileUpload>(id)->status(), 3);

    // A field set and then set back to what the object read is no change: the other's later save stays.
    queue.run([&] { manager->submanagedObjectContext()->refreshObject(progressed, true); });
    window.run([&] { paused->setStatus(4); EXPECT_TRUE(manager->saveChanges()); });
    queue.run([&] {
        // The refresh read 3, and the window has saved 4 since. Going 3, 5, 3 ends at the value
        // read, so the save has nothing to write for status and the 4 stays; comparing with the
        // stored 4 instead would have written 3 over it.
        progressed->setStatus(5);
        progressed->setStatus(3);
        EXPECT_TRUE(manager->saveChanges());
        EXPECT_FALSE(progressed->hasChanges());
    });
    EXPECT_EQ(context->objectWithIDAs<DVFileUpload>(id)->status(), 4);
}

TEST_F(Contexts, AChangeToARecordAnotherThreadDeletedIsDroppedAndLaterSavesGoOn)
{
    const DVObjectID fileID = storedFile(QStringLiteral("gone.txt"));
    const DVObjectID folderID = storedFile(QStringLiteral("folder"));
    Worker late, remover;
    late.run([&] {
        // Both changes of this step stay pending while the other worker deletes their records: one
        // edits a record that goes, the other hangs a new record below a folder that goes.
        fetched(fileID)->setSyncState(3);
        // A new child of a folder that is about to go.
        const auto child = manager->submanagedObjectContext()->insertNewObject<DVItem>(QStringLiteral("DVItem"));
        child->setName(QStringLiteral("child.txt"));
        fetched(folderID)->addChildObject(child);
    });
    // No saveChanges() follows, yet the next step finds both records gone: removeItem stores the
    // deletion itself.
    remover.run([&] {
        EXPECT_TRUE(manager->removeItem(fetched(fileID)));
        EXPECT_TRUE(manager->removeItem(fetched(folderID)));
    });
    late.run([&] {
        // Dropped changes do not count as a failed save, and the context is left without them;
        // otherwise each later save on this thread would meet the same lost records again.
        EXPECT_TRUE(manager->saveChanges());
        EXPECT_FALSE(manager->submanagedObjectContext()->hasChanges());
        // The next change is saved as usual.
        const auto log = manager->submanagedObjectContext()->insertNewObject<DVLog>(QStringLiteral("DVLog"));
        log->setPath(QStringLiteral("/after"));
        EXPECT_TRUE(manager->saveChanges());
    });
    // The first message belongs to the edit of gone.txt, the second to child.txt, whose folder
    // went before it was stored.
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("was deleted by another thread; its changes are dropped")));
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("is not stored: its parent is gone")));
    EXPECT_FALSE(item(QStringLiteral("/folder/child.txt")));
    const auto logs = manager->submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog")));
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs.first()->path(), "/after");
}

TEST_F(Contexts, DeletingAFolderTakesItsSubtreeAndRecordsWhileDetachingOnlyClearsTheParent)
{
    const auto context = manager->submanagedObjectContext();
    const auto root = manager->rootItem();
    // Builds top with middle and kept.txt below it, and leaf.txt below middle, so the deletion has
    // to go down two levels.
    auto make = [&](const std::shared_ptr<DVItem>& parent, const QString& name) {
        const auto made = context->insertNewObject<DVItem>(QStringLiteral("DVItem"));
        made->setName(name);
        parent->addChildObject(made);
        return made;
    };
    const auto top = make(root, QStringLiteral("top"));
    const auto middle = make(top, QStringLiteral("middle"));
    const auto leaf = make(middle, QStringLiteral("leaf.txt"));
    const auto kept = make(top, QStringLiteral("kept.txt"));
    const auto cache = manager->creatCacheItemContext(context);
    leaf->setDvFileCache(cache);
    const auto upload = context->insertNewObject<DVFileUpload>(QStringLiteral("DVFileUpload"));
    leaf->setDvFileUpload(upload);
    ASSERT_TRUE(manager->saveChanges());

    top->removeChildObject(kept); // detached, not deleted
    // The detachment is stored before top is removed, so kept.txt no longer belongs to the subtree
    // that goes.
    ASSERT_TRUE(manager->saveChanges());
    ASSERT_TRUE(manager->removeItem(top));

    // A new thread brings a new context, so the answers come from the store and not from objects
    // this thread still holds.
    onThread([&] {
        const auto mine = manager->submanagedObjectContext();
        for (const DVObjectID& id : {top->objectID(), middle->objectID(), leaf->objectID(), cache->objectID(), upload->objectID()})
            EXPECT_FALSE(mine->objectWithID(id)) << qPrintable(id.URIRepresentation());
        const auto detached = mine->objectWithIDAs<DVItem>(kept->objectID());
        ASSERT_TRUE(detached);
        EXPECT_FALSE(detached->parent());
        // Without a parent there is no way up to the root, and the path is null rather than an
        // empty string.
        EXPECT_TRUE(detached->displayPath().isNull());
    });
}

TEST_F(Contexts, TransientFlagsOfAnItemAreTheSameOnEveryThread)
{
    const auto local = manager->createFileWithDisplayPath(QStringLiteral("/.Trashes/notes.txt"));
    ASSERT_TRUE(local);
    // The file has no server identifier, so sharing the flags between threads cannot depend on
    // one.
    ASSERT_TRUE(local->identifier().isNull());
    ASSERT_TRUE(manager->saveChanges());
    // Set after the save and not saved again: the other thread must see both values without any
    // commit.
    local->setBFileOpenedBySelf(true);
    local->setDownloadDic({{"URL", "https://storage/notes"}});
    onThread([&] {
        const auto mine = manager->submanagedObjectContext()->objectWithIDAs<DVItem>(local->objectID());
        EXPECT_TRUE(mine->bFileOpenedBySelf());
        EXPECT_EQ(mine->downloadDic().value("URL").toString(), "https://storage/notes");
        mine->setBFileOpenedBySelf(false);
    });
    // The change made on the other thread shows in this object without a save, a refresh or a new
    // fetch.
    EXPECT_FALSE(local->bFileOpenedBySelf());
}

TEST_F(Contexts, SaveChangesFromAnotherThreadAsksTheMainThreadToCommitItsOwn)
{
    const DVObjectID id = storedFile(QStringLiteral("main.txt"));
    fetched(id)->setSyncState(3); // pending in the main thread's context
    // The calling thread has nothing pending, and its true says nothing about the main thread's
    // change. The main thread is blocked in the join here, so it can commit only after this call
    // has returned.
    onThread([&] { EXPECT_TRUE(manager->saveChanges()); });
    Worker reader;
    // Waiting gives the main thread the chance to do the commit it was asked for. The reader does
    // the check because the main thread would see its own pending 3 even without a commit.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        qint64 state = -1;
        reader.run([&] { state = fetched(id)->syncState(); });
        return state == 3;
    }));
}

TEST_F(Contexts, AFailedCommitIsReportedAndItsChangesStayForTheNextSave)
{
    // Closed first so that two managers are not open on one store: the assignment below would
    // construct the new one before it destroyed the old.
    manager.reset();
    manager = std::make_unique<DVItemManager>(accountID, 200);
    ASSERT_TRUE(manager->isReady());
    const DVObjectID id = storedFile(QStringLiteral("locked.txt"));
    fetched(id)->setSyncState(5);

    int rc = 0;
    QString message;
    auto other = DVSQLiteConnection::open(DVItemManager::storePathWithName(accountID), false, 0, &rc, &message);
    ASSERT_TRUE(other) << qPrintable(message);
    // The exclusive transaction of a second connection keeps the manager from writing, which makes
    // its commit fail until the ROLLBACK.
    ASSERT_EQ(other->execute(QStringLiteral("BEGIN EXCLUSIVE")), 0);

    DVError error;
    EXPECT_FALSE(manager->saveChanges(&error));
    EXPECT_EQ(error.domain(), DVItemStoreErrorDomain);
    EXPECT_FALSE(error.description().isEmpty());
    EXPECT_TRUE(manager->submanagedObjectContext()->hasChanges());
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("主线程保存失败")));

    ASSERT_EQ(other->execute(QStringLiteral("ROLLBACK")), 0);
    // The same pending 5 goes in on this second try, without being set again; the check on another
    // thread confirms that it reached the store.
    EXPECT_TRUE(manager->saveChanges());
    onThread([&] { EXPECT_EQ(fetched(id)->syncState(), 5); });
}

TEST_F(Contexts, ChangesLeftUnsavedWhenAThreadEndsAreDroppedWithAWarning)
{
    const DVObjectID id = storedFile(QStringLiteral("draft.txt"));
    // The thread ends without saving, and its context ends with it. Code that changes items on a
    // short-lived thread has to save before that thread returns.
    onThread([&] { fetched(id)->setSyncState(4); });
    EXPECT_TRUE(TestSupport::logContains(QStringLiteral("ends with changes that were never saved")));
    onThread([&] { EXPECT_EQ(fetched(id)->syncState(), 0); });
}

// Saves between lookups keep the lookups' prepared statements: a save that made SQLite prepare them all
// again would cost more than the lookups themselves. New records that point at each other (a folder, its
// child, the child's cache record, made in the order child first) are still stored whole.
TEST_F(Contexts, SavesKeepPreparedStatementsAndStoreNewRecordsThatPointAtEachOther)
{
    const auto context = manager->submanagedObjectContext();
    // One round could not show the cost of a save: the statements have to be used again after one,
    // as each later round does.
    for (int round = 0; round < 5; ++round) {
        const QString folderName = QStringLiteral("folder-%1").arg(round);
        // Made child first, so the save meets a record whose parent is a new record inserted
        // later.
        const auto child = context->insertNewObject<DVItem>(QStringLiteral("DVItem"));
        child->setName(QStringLiteral("child.txt"));
        child->setDvFileCache(manager->creatCacheItemContext(context));
        const auto folder = context->insertNewObject<DVItem>(QStringLiteral("DVItem"));
        folder->setName(folderName);
        folder->addChildObject(child);
        manager->rootItem()->addChildObject(folder);
        ASSERT_TRUE(manager->saveChanges());
        // The lookup after each save runs statements that were prepared before it; if the save had
        // made them stale, SQLite would prepare them again here and the count below would rise.
        const auto found = item(QLatin1Char('/') + folderName + QStringLiteral("/child.txt"));
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->dvFileCache());
    }
    EXPECT_EQ(context->statementRepreparations(), 0);
}
