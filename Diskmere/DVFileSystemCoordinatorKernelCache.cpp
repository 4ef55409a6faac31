// What the kernel holds of the volume's items: changes the coordinator makes itself are sent to it at
// once, so the next stat, ls or read does not wait out the kernel's one second.
#include "Diskmere/DVFileSystemCoordinator.h"

#include "platform/KernelCacheInvalidation.h"

void DVFileSystemCoordinator::invalidateKernelCacheOfPaths(const QStringList& paths)
{
    KernelCacheInvalidation::invalidatePaths(paths);
}
