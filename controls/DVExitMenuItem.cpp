/*
 * Hands the shared item its icon names and title, with the normal icon given twice, then attaches
 * its own view.
 */
#include "controls/DVExitMenuItem.h"

#include "controls/DVExitMenuItemView.h"
#include "session/Localization.h"

DVExitMenuItem::DVExitMenuItem(QObject* parent)
    : DVStatusMenuItem({QStringLiteral("Exit-Normal"), QStringLiteral("Exit-Enter"), QStringLiteral("Exit-Normal"), 16,
                        Localization::text(QStringLiteral("MainMenu"), QStringLiteral("Exit.title")), false, 30},
                       parent)
{
    setUp(new DVExitMenuItemView(this));
}
