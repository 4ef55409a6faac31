/*
 * Holds the one installed windows object behind a mutex and hands out shared ownership of it.
 */
#include "upload/DVUploadWindows.h"

#include <mutex>

namespace {
std::mutex windowsMutex;
// Returns the slot itself, so callers hold windowsMutex while they use it.
std::shared_ptr<DVUploadWindows>& installedWindows()
{
    static std::shared_ptr<DVUploadWindows> windows = std::make_shared<DVUploadWindows>();
    return windows;
}
} // namespace

DVUploadWindows::~DVUploadWindows() = default;

void DVUploadWindows::install(std::shared_ptr<DVUploadWindows> windows)
{
    std::lock_guard guard(windowsMutex);
    // Null becomes a do-nothing object, so current() can be called through without a test.
    installedWindows() = windows ? std::move(windows) : std::make_shared<DVUploadWindows>();
}

std::shared_ptr<DVUploadWindows> DVUploadWindows::current()
{
    std::lock_guard guard(windowsMutex);
    return installedWindows();
}
