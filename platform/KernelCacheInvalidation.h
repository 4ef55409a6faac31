#pragma once
// Tells the kernel to forget what it holds of paths of the mounted volume: their names and attributes,
// and for files their cached pages, so that the next stat, ls or read asks the volume again. The kernel
// keeps names and attributes for a second on its own; a change the volume makes itself (a truncation, a
// chmod, a listing that changed or removed an item) is made visible at once through this.
//
// The notices are sent from a thread of their own, never from inside a request: the kernel may hold the
// very file's lock for the request that caused the change, and waiting for it there would never end.
// Safe from any thread; a path the kernel does not hold, or no mounted volume, costs nothing.
#include <QStringList>

struct fuse;

namespace KernelCacheInvalidation {

// The volume's thread, once it is mounted and before it is torn down. detach waits for a notice to it
// in progress, so none is sent to a volume that is gone.
void attach(struct fuse* volume);
void detach(struct fuse* volume);

// Queues the display paths ("/" + category folder + the rest) and returns at once.
void invalidatePaths(const QStringList& displayPaths);
// Waits until every notice queued so far has been sent; false when the time ran out.
bool waitUntilSent(int timeoutMs);

} // namespace KernelCacheInvalidation
