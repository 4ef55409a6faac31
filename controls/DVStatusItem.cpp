/*
 * Puts an icon in the system tray and opens the status menu at the pointer when it is activated;
 * without a tray the menu can show as a window instead. The menu is held weakly, so neither way
 * does anything once it is gone.
 */
#include "controls/DVStatusItem.h"

#include "controls/ControlsLook.h"
#include "controls/DVStatusMenu.h"
#include "platform/Log.h"

#include <QCursor>
#include <QIcon>
#include <QSystemTrayIcon>

DVStatusItem::DVStatusItem(DVStatusMenu* menu, QObject* parent)
    : QObject(parent), menu_(menu)
{
    // Tested only here: without a tray now, trayIcon_ stays null, and showMenuWindowWithoutTray
    // goes by that.
    if (!isTrayAvailable())
        return;
    const QPixmap image = ControlsLook::image(QStringLiteral("StatuBarIcon"));
    // The proportions are kept: a 32 by 24 image becomes 16 by 12.
    const QIcon icon(image.isNull() ? image : image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    trayIcon_ = new QSystemTrayIcon(icon, this);
    trayIcon_->setToolTip(QStringLiteral("Dorvane"));
    connect(trayIcon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context || reason == QSystemTrayIcon::DoubleClick)
            popUpMenu();
    });
    trayIcon_->show();
}

DVStatusItem::~DVStatusItem() = default;

bool DVStatusItem::isTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void DVStatusItem::showMenuWindowWithoutTray()
{
    if (trayIcon_ || !menu_)
        return;
    Log::write(QStringLiteral("NOTE: no system tray; the status menu shows as a window"));
    menu_->showAsWindow();
}

void DVStatusItem::popUpMenu()
{
    if (menu_)
        menu_->popup(QCursor::pos());
}
