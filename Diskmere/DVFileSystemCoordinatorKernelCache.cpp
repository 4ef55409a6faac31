// What the kernel keeps of the volume's entries and attributes. Entries are not kept yet (the volume
// answers every lookup itself), so there is nothing to drop.
#include "Diskmere/DVFileSystemCoordinator.h"

void DVFileSystemCoordinator::invalidateKernelCacheOfPaths(const QStringList&)
{
}
