/*
 * Keeps the flag in the store's transient table under the object's key; once the context is gone,
 * setting it does nothing.
 */
#include "store/FileSystem/DVDirectory.h"

#include "store/DVManagedObjectContext.h"
#include "store/DVPersistentStore.h"

bool DVDirectory::unremovable() const { return transientState().unremovable; }

void DVDirectory::setUnremovable(bool v)
{
    if (const std::shared_ptr<DVManagedObjectContext> context = managedObjectContext())
        context->persistentStore()->transientFlags().change(objectID().key(), [v](DVItemTransientState& s) { s.unremovable = v; });
}
