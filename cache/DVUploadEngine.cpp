#include "cache/DVUploadEngine.h"

#include "cache/DVFileCacheManager.h"
#include "platform/Log.h"
#include "store/FileSystem/DVFileUpload.h"

#include <mutex>

namespace {

// Stands in until the upload engine is there: the record stays waiting and leaves uploadArray, so the
// check is free for the next one.
class WaitingUploader final : public DVUploader {
public:
    bool startUploadWithDVFileUpload(const std::shared_ptr<DVFileUpload>& record) override
    {
        // Without a record there is no object ID to take out of uploadArray.
        if (!record)
            return false;
        Log::write(QStringLiteral("NOTE: no upload engine in this program; the upload of %1 stays waiting")
                       .arg(record->backupPath()));
        DVFileCacheManager::sharedInstance().removeFromUploadArray(record->objectID());
        return false;
    }
};

class WaitingUploadEngine final : public DVUploadEngine {
public:
    std::shared_ptr<DVUploader> initWithUploadFile(const std::shared_ptr<DVFileUpload>&) override
    {
        // The record is not kept, since startUploadWithDVFileUpload receives it again.
        return std::make_shared<WaitingUploader>();
    }
};

std::mutex engineMutex;

// Callers must hold engineMutex while they use the returned reference.
std::shared_ptr<DVUploadEngine>& installedEngine()
{
    static std::shared_ptr<DVUploadEngine> engine = std::make_shared<WaitingUploadEngine>();
    return engine;
}

} // namespace

DVUploader::~DVUploader() = default;
DVUploadEngine::~DVUploadEngine() = default;

void DVUploadEngine::install(std::shared_ptr<DVUploadEngine> engine)
{
    std::lock_guard lock(engineMutex);
    installedEngine() = engine ? std::move(engine) : std::make_shared<WaitingUploadEngine>();
}

std::shared_ptr<DVUploadEngine> DVUploadEngine::current()
{
    std::lock_guard lock(engineMutex);
    return installedEngine();
}
