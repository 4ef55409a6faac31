/*
 * Hands the shared item its icon names and a title from the default table, then attaches the view
 * once the base part is built.
 */
#include "controls/DVDirectUploadMenuItem.h"

#include "controls/DVDirectUploadMenuItemView.h"
#include "session/Localization.h"

DVDirectUploadMenuItem::DVDirectUploadMenuItem(QObject* parent)
    : DVStatusMenuItem({QStringLiteral("send_Normal"), QStringLiteral("send_Hover"), QStringLiteral("send_Gray"), 15,
                        Localization::text(LocalizationDefaultTable, QStringLiteral("文件直传")), false, 20},
                       parent)
{
    setUp(new DVDirectUploadMenuItemView(this));
}
