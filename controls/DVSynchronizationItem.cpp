/*
 * Builds the synchronization item with icons scaled to 15 a side and a pad of 20 after the title.
 */
#include "controls/DVSynchronizationItem.h"

#include "controls/DVSynchronizationItemView.h"
#include "session/Localization.h"

DVSynchronizationItem::DVSynchronizationItem(QObject* parent)
    : DVStatusMenuItem({QStringLiteral("Synchronization_Normal"), QStringLiteral("Synchronization_Hover"), QStringLiteral("Synchronization_Gray"), 15,
                        Localization::text(QStringLiteral("MainMenu"), QStringLiteral("Synchronization.title")), false, 20},
                       parent)
{
    // A title 50.2 wide gives 41 + 50.2 + 20, rounded up to 112.
    setUp(new DVSynchronizationItemView(this));
}
