#pragma once
// The application's status item: a tray icon (the application's icon, sharp at every scale, tool tip
// "Dorvane") whose
// activation opens the status menu as a popup at the pointer. The icon is never given the menu itself:
// tray hosts show a menu of their own making and drop custom views. Where no tray exists (neither a
// StatusNotifierWatcher with a host nor an XEmbed tray, or a platform without one such as offscreen),
// there is no icon and the menu opens as its window instead (showMenuWindowWithoutTray); the item keeps
// looking for a tray host and, once one appears, takes its place there and puts the window away. Main
// thread only.
#include <QObject>
#include <QPointer>

class DVStatusMenu;
class QSystemTrayIcon;

class DVStatusItem : public QObject {
    Q_OBJECT
public:
    explicit DVStatusItem(DVStatusMenu* menu, QObject* parent = nullptr);
    ~DVStatusItem() override;

    static bool isTrayAvailable();
    // The icon in the tray; null where no tray exists.
    QSystemTrayIcon* trayIcon() const { return trayIcon_; }
    DVStatusMenu* menu() const { return menu_; }

    // Without a tray, shows the menu as its window (at start and at each second start); with one, nothing.
    void showMenuWindowWithoutTray();
    // Opens the menu as a popup at the pointer.
    void popUpMenu();

private:
    void takeTray();

    QPointer<DVStatusMenu> menu_;
    class QTimer* trayLook_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
};
