/*
 * Gives the status menu its way in: a tray icon when a tray is present, otherwise a timer that
 * looks again until one is. takeTray runs at most once, from the constructor or from the timer,
 * and the icon it sets turns showMenuWindowWithoutTray into a no-op. The menu is not owned, so its
 * guarded pointer is tested before each call on it.
 */
#include "controls/DVStatusItem.h"

#include "controls/DVStatusMenu.h"
#include "controls/TrayHost.h"
#include "platform/Log.h"
#include "session/ui/ClientPictures.h"

#include <QCursor>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// How often the application looks for a tray host that came after it.
constexpr int kTrayLookIntervalMs = 2000;

} // namespace

DVStatusItem::DVStatusItem(DVStatusMenu* menu, QObject* parent)
    : QObject(parent), menu_(menu)
{
    if (isTrayAvailable()) {
        takeTray();
        return;
    }
    trayLook_ = new QTimer(this);
    trayLook_->setInterval(kTrayLookIntervalMs);
    connect(trayLook_, &QTimer::timeout, this, [this] {
        if (!isTrayAvailable())
            return;
        // The timer stops before the icon is made, so a later tick can't make a second one.
        trayLook_->stop();
        Log::write(QStringLiteral("NOTE: a system tray appeared; the status menu opens from its icon"));
        takeTray();
        // Only the window form is hidden; the next popUpMenu turns the menu back into a popup.
        if (menu_ && menu_->isShownAsWindow())
            menu_->hide();
    });
    trayLook_->start();
}

void DVStatusItem::takeTray()
{
    trayIcon_ = new QSystemTrayIcon(ClientPictures::applicationIcon(), this);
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
    return TrayHost::isPresent() && QSystemTrayIcon::isSystemTrayAvailable();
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
