/*
 * Keeps the installed notice in an atomic pointer, without owning it.
 */
#include "Diskmere/ClearCacheNotice.h"

#include <atomic>

namespace {

std::atomic<ClearCacheNotice*> installedNotice{nullptr};

} // namespace

ClearCacheNotice::~ClearCacheNotice()
{
    ClearCacheNotice* self = this;
    // Clears the slot only if this notice is still the installed one.
    installedNotice.compare_exchange_strong(self, nullptr);
}

void ClearCacheNotice::install(ClearCacheNotice* notice) { installedNotice = notice; }

ClearCacheNotice* ClearCacheNotice::installed() { return installedNotice; }
