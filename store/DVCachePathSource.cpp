/*
 * Holds the one installed cache path source behind a mutex. current() returns a shared pointer, so
 * a source replaced meanwhile stays alive for its caller.
 */
#include "store/DVCachePathSource.h"

#include <mutex>

namespace {

std::mutex sourceMutex;
std::shared_ptr<DVCachePathSource> installedSource;

} // namespace

DVCachePathSource::~DVCachePathSource() = default;

void DVCachePathSource::install(std::shared_ptr<DVCachePathSource> source)
{
    std::lock_guard lock(sourceMutex);
    installedSource = std::move(source);
}

std::shared_ptr<DVCachePathSource> DVCachePathSource::current()
{
    std::lock_guard lock(sourceMutex);
    return installedSource;
}
