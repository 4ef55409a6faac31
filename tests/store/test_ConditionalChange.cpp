// The conditional change of a stored field: it lands only where the value the store holds (not the one
// the context last read) is still an allowed one, so a value another thread saved meanwhile survives.
#include "tests/store/StoreFixture.h"

#include "store/DVItemManager.h"

namespace {

class ConditionalChangeTest : public StoreTest {
protected:
    std::shared_ptr<DVFileUpload> recordWithStatus(qint64 status)
    {
        const auto record = manager->submanagedObjectContext()->insertNewObject<DVFileUpload>(QStringLiteral("DVFileUpload"));
        record->setStatus(status);
        EXPECT_TRUE(manager->saveChanges());
        return record;
    }
};

TEST_F(ConditionalChangeTest, ChangesOnlyAnAllowedStoredValue)
{
    struct Case {
        qint64 stored;
        bool changed;
        qint64 after;
    };
    for (const Case& c : {Case{0, true, 3}, Case{1, true, 3}, Case{2, false, 2}, Case{5, false, 5}}) {
        const auto record = recordWithStatus(c.stored);
        const auto context = manager->submanagedObjectContext();
        EXPECT_EQ(context->changeIntegerWhereStoredIn(record, QStringLiteral("status"), 3, {0, 1}), c.changed) << c.stored;
        EXPECT_EQ(record->status(), c.after) << c.stored;
        EXPECT_FALSE(context->hasChanges());
    }
}

TEST_F(ConditionalChangeTest, AValueSavedMeanwhileOnAnotherThreadSurvives)
{
    const auto record = recordWithStatus(0);
    const DVObjectID id = record->objectID();
    // This context read 0; another thread then saves 2 (an upload that started).
    onThread([&] {
        const auto mine = manager->submanagedObjectContext()->objectWithIDAs<DVFileUpload>(id);
        mine->setStatus(2);
        EXPECT_TRUE(manager->saveChanges());
    });
    EXPECT_EQ(record->status(), 0);
    EXPECT_FALSE(manager->submanagedObjectContext()->changeIntegerWhereStoredIn(record, QStringLiteral("status"), 3, {0, 1}));
    EXPECT_EQ(record->status(), 2);
    // A field the model does not know changes nothing.
    EXPECT_FALSE(manager->submanagedObjectContext()->changeIntegerWhereStoredIn(record, QStringLiteral("nope"), 3, {2}));
}

} // namespace
