#include "store/DVItemManager.h"

#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "session/DVPathIndicator.h"
#include "store/DVPersistentStore.h"

#include <QThread>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

// Held by shared_ptr so that a thread's release callback can keep a weak reference and notice when
// the manager is gone.
struct DVItemManager::ContextTable {
    std::mutex mutex;
    std::unordered_map<std::thread::id, std::shared_ptr<DVManagedObjectContext>> contexts;
};

namespace {

// Releases the contexts of a thread when it ends (with their connections), so that the many short-lived
// threads of a long run do not pile up open connections.
struct ThreadContextRelease {
    // One callback for each context the thread made, since a thread may use more than one manager.
    std::vector<std::function<void()>> releases;
    ~ThreadContextRelease()
    {
        for (const std::function<void()>& release : releases)
            release();
    }
};

thread_local ThreadContextRelease threadContextRelease;

QString currentThreadName()
{
    const QString name = QThread::currentThread()->objectName();
    // Id 6699 on a QThread named "lister" gives "thread 1a2b (lister)"; an unnamed thread gets the
    // id alone.
    return QStringLiteral("thread %1%2")
        .arg(quintptr(QThread::currentThreadId()), 0, 16)
        .arg(name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name));
}

} // namespace

namespace {

std::once_flag sharedManagerOnce;
std::atomic<DVItemManager*> sharedManager{nullptr};

} // namespace

DVItemManager* DVItemManager::managerWithName(const QString& name)
{
    // The flag is spent even when the store cannot be made, so later calls answer nullptr without
    // another try. Callers in other threads wait here until the first attempt has finished.
    std::call_once(sharedManagerOnce, [&] {
        auto* manager = new DVItemManager(name);
        if (manager->isReady())
            sharedManager.store(manager);
        else
            delete manager;
    });
    return sharedManager.load();
}

DVItemManager* DVItemManager::existingManager()
{
    return sharedManager.load();
}

QString DVItemManager::storePathWithName(const QString& name)
{
    const QString folder = DVPathIndicator::pathForCoreDataStorage();
    if (folder.isEmpty() || name.isEmpty())
        return {};
    return folder + QStringLiteral("/%1.sqlite").arg(name);
}

DVItemManager::DVItemManager(const QString& name, int busyTimeoutMs)
    : name_(name), contexts_(std::make_shared<ContextTable>())
{
    const QVariant images = PropertyList::read(Paths::resourcePath(QStringLiteral("fileTypeImg.plist")));
    fileTypeImage_ = images.toMap();

    if (name.isEmpty()) {
        Log::write(QStringLiteral("ERROR: accounID is invalid!"));
        return;
    }
    DVError error;
    store_ = DVPersistentStore::addPersistentStore(storePathWithName(name), &error, busyTimeoutMs);
    if (!store_) {
        // The application shows this one to the user; the store stays closed for this run.
        storeOpenError_ = error;
        return;
    }
    // ready_ stays false on each earlier return, and an open store whose root setup fails is not
    // ready either.
    ready_ = setupRootWithAccounID(name);
}

DVItemManager::~DVItemManager()
{
    std::lock_guard lock(contexts_->mutex);
    // A release callback on another thread may own the table a moment longer than this manager, so
    // the contexts are dropped here explicitly.
    contexts_->contexts.clear();
}

std::shared_ptr<DVManagedObjectContext> DVItemManager::managedObjectContext()
{
    if (!store_)
        return nullptr;
    std::lock_guard lock(mainContextMutex_);
    // Made on first use, under the lock because saveChanges() reads the pointer from other
    // threads.
    if (!mainContext_)
        mainContext_ = std::make_shared<DVManagedObjectContext>(store_, this, QStringLiteral("main thread"));
    return mainContext_;
}

std::shared_ptr<DVManagedObjectContext> DVItemManager::submanagedObjectContext()
{
    if (!store_)
        return nullptr;
    // The main thread must not get a table entry as well, or its pending changes would be split
    // between two contexts.
    if (Dispatch::isMainThread())
        return managedObjectContext();
    const std::thread::id thread = std::this_thread::get_id();
    {
        std::lock_guard lock(contexts_->mutex);
        const auto found = contexts_->contexts.find(thread);
        if (found != contexts_->contexts.end())
            return found->second;
    }
    // Built without the lock: the key is this thread's own id, so no other running thread can add
    // the same entry meanwhile.
    auto context = std::make_shared<DVManagedObjectContext>(store_, this, currentThreadName());
    {
        std::lock_guard lock(contexts_->mutex);
        contexts_->contexts.emplace(thread, context);
    }
    std::weak_ptr<ContextTable> table = contexts_;
    // The entry must go with the thread, since a later thread may be given the same id and would
    // otherwise inherit this context.
    threadContextRelease.releases.emplace_back([table, thread] {
        if (const std::shared_ptr<ContextTable> owner = table.lock()) {
            std::shared_ptr<DVManagedObjectContext> released;
            {
                std::lock_guard lock(owner->mutex);
                const auto found = owner->contexts.find(thread);
                if (found == owner->contexts.end())
                    return;
                released = std::move(found->second);
                owner->contexts.erase(found);
            }
            // Destroyed here, outside the table's lock; it warns about changes never saved.
        }
    });
    return context;
}

bool DVItemManager::removeSQLiteFilesAtStoreURL(const QString& storePath, DVError* error)
{
    return DVPersistentStore::removeSQLiteFilesAtStoreURL(storePath, error);
}

bool DVItemManager::saveChanges(DVError* error)
{
    if (!store_) {
        if (error)
            *error = DVError(DVItemStoreErrorDomain, DVItemStoreErrorOpenFailed, QStringLiteral("the item store is not open"));
        return false;
    }
    const bool onMainThread = Dispatch::isMainThread();
    DVError failure;
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    const bool saved = context->save(&failure);
    if (!saved) {
        if (onMainThread) {
            Log::write(QStringLiteral("主线程保存失败%1").arg(failure.description()));
        } else {
            Log::write(QStringLiteral("线程%1").arg(context->name()));
            Log::write(QStringLiteral("后台线程保存失败%1").arg(failure.description()));
        }
        if (error)
            *error = failure;
    }
    if (!onMainThread) {
        // The main thread commits its own pending changes when it comes to it; nobody waits for that.
        std::weak_ptr<DVManagedObjectContext> mainContext;
        {
            std::lock_guard lock(mainContextMutex_);
            mainContext = mainContext_;
        }
        if (!mainContext.expired() && !mainSaveQueued_->exchange(true)) {
            Dispatch::mainAsync([mainContext, queued = mainSaveQueued_] {
                // Cleared before the save: a background save after this point queues the next one.
                queued->store(false);
                DVError mainFailure;
                const std::shared_ptr<DVManagedObjectContext> main = mainContext.lock();
                if (main && !main->save(&mainFailure))
                    Log::write(QStringLiteral("主线程保存失败%1").arg(mainFailure.description()));
            });
        }
    }
    return saved;
}

bool DVItemManager::saveContextAndChanges(const std::shared_ptr<DVManagedObjectContext>& context)
{
    // saveChanges() commits the calling thread's context; a context of another thread is committed here.
    bool saved = true;
    if (context && context != submanagedObjectContext()) {
        DVError error;
        saved = context->save(&error);
        if (!saved)
            Log::write(QStringLiteral("ERROR: saving %1 failed: %2").arg(context->name(), error.description()));
    }
    // saveChanges() stands on the left so that it runs even when the other context failed; the
    // reverse order would skip it.
    return saveChanges(nullptr) && saved;
}

bool DVItemManager::removeItem(const std::shared_ptr<DVManagedObject>& object)
{
    if (!object)
        return true;
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    if (!context)
        return false;
    bool saved = false;
    context->performBlockAndWait([&] {
        // The object may come from another thread's context, so it is looked up by id in this one.
        // When it is not found nothing is deleted, but the save still runs and decides the result.
        const std::shared_ptr<DVManagedObject> mine = context->objectWithID(object->objectID());
        if (mine)
            context->deleteObject(mine);
        saved = saveChanges(nullptr);
    });
    return saved;
}

std::shared_ptr<DVFileCache> DVItemManager::creatCacheItemContext(const std::shared_ptr<DVManagedObjectContext>& context)
{
    return context ? context->insertNewObject<DVFileCache>(QStringLiteral("DVFileCache")) : nullptr;
}

std::shared_ptr<DVRoot> DVItemManager::rootItem()
{
    DVObjectID root;
    {
        // The id is copied under the lock and looked up after it, so the lookup does not hold up
        // setRootItem().
        std::lock_guard lock(rootMutex_);
        root = rootID_;
    }
    const std::shared_ptr<DVManagedObjectContext> context = submanagedObjectContext();
    return context && !root.isNull() ? context->objectWithIDAs<DVRoot>(root) : nullptr;
}

void DVItemManager::setRootItem(const std::shared_ptr<DVRoot>& root)
{
    std::lock_guard lock(rootMutex_);
    // Only the id is kept, since the object itself belongs to one context. A null root clears it,
    // and rootItem() then answers nullptr.
    rootID_ = root ? root->objectID() : DVObjectID();
}
