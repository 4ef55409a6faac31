// The status item, its menu, the enabling of the items and the menu's actions.
#include "session/ui/ForwardingPage.h"
#include "app/AppDelegate.h"

#include "app/AppNotifications.h"
#include "app/DVChangePasswordController.h"
#include "app/SearchWindowsController.h"
#include "app/SettingWindowsController.h"
#include "controls/DVChangePasswordMenuItem.h"
#include "controls/DVDirectUploadMenuItem.h"
#include "controls/DVDiskMenuItem.h"
#include "controls/DVExitMenuItem.h"
#include "controls/DVLogoutMenuItem.h"
#include "controls/DVMyFavoritesMenuItem.h"
#include "controls/DVSafariMenuItem.h"
#include "controls/DVSearchMenuItem.h"
#include "controls/DVSettingMenuItem.h"
#include "controls/DVStatusItem.h"
#include "controls/DVStatusMenu.h"
#include "controls/DVSynchronizationItem.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/DistributedNotificationCenter.h"
#include "session/DVAlert.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "session/Localization.h"

#include <QDesktopServices>
#include <QUrlQuery>
#include <QUrl>

namespace {

// Where the two items made in code go: after the seven items above the quit item.
constexpr int kAccountItemIndex = 7;

// The duplicate check and removeAccountMenuItems both find the item by comparing its text with
// this title, so the item itself must show exactly this string.
QString changePasswordTitle()
{
    return Localization::text(LocalizationDefaultTable, QStringLiteral("修改密码"));
}

QString myFavoritesTitle()
{
    return Localization::text(LocalizationDefaultTable, QStringLiteral("我的收藏"));
}

} // namespace

// Appends at the end, so the order of the calls is the order of the menu. The menu must exist
// already; no null check is made here.
void AppDelegate::addMenuItem(DVStatusMenuItem* item, int tag, void (AppDelegate::*action)())
{
    // The tag travels as the action's data, where validateUserInterfaceItem reads it back to
    // decide whether the item is enabled.
    item->setData(tag);
    connect(item, &QAction::triggered, this, action);
    menu->addItem(item);
}

// Seven items come before the quit item, at indexes 0 to 6, and kAccountItemIndex relies on that
// count. Adding or removing one of them means changing the constant too.
void AppDelegate::initialMenu()
{
    menu = std::make_unique<DVStatusMenu>();
    addMenuItem(new DVDiskMenuItem(this), StatusMenuTagVolume, &AppDelegate::showDorvaneWindow);
    addMenuItem(new DVSafariMenuItem(this), StatusMenuTagWeb, &AppDelegate::showDorvaneWeb);
    addMenuItem(new DVSynchronizationItem(this), StatusMenuTagTransfer, &AppDelegate::showTransferWindow);
    addMenuItem(new DVDirectUploadMenuItem(this), StatusMenuTagDirectUpload, &AppDelegate::showDirectUploadPanel);
    addMenuItem(new DVSearchMenuItem(this), StatusMenuTagSearch, &AppDelegate::showSearchWindow);
    addMenuItem(new DVSettingMenuItem(this), StatusMenuTagSettings, &AppDelegate::showPreferenceWindow);
    addMenuItem(new DVLogoutMenuItem(this), StatusMenuTagSignOut, &AppDelegate::performLogout);
    addMenuItem(new DVExitMenuItem(this), StatusMenuTagQuit, &AppDelegate::performQuitApp);
    // The rule is set before the first validateItems, so the items that need the service take
    // their right state before the menu is first shown.
    menu->setValidation([this](DVStatusMenuItem* item) { return validateUserInterfaceItem(item); });
    menu->validateItems();
    statusItem_ = new DVStatusItem(menu.get(), this);
    statusItem_->showMenuWindowWithoutTray();
}

// The answer holds for the moment of the call. showDorvaneVolume and logoutOnManager therefore
// call validateItems again once the service has started or stopped.
bool AppDelegate::validateUserInterfaceItem(DVStatusMenuItem* item)
{
    switch (item->data().toInt()) {
    case StatusMenuTagVolume:
    case StatusMenuTagTransfer:
    case StatusMenuTagSettings:
    case StatusMenuTagSignOut:
    case StatusMenuTagWeb:
    case StatusMenuTagSearch:
        return serviceRunning();
    default: // the quit item, direct upload and the items made in code
        return true;
    }
}

void AppDelegate::addAccountMenuItems()
{
    // The user's information and the server's configuration come off the main thread; the items are
    // added on it, in a fixed order, unless the account left meanwhile.
    QPointer<AppDelegate> self(this);
    // Read before the work is handed over. If it is 3 here and a sign-out raises the member to 4,
    // the late answer still carries 3 and is dropped.
    const int generation = accountItemsGeneration_;
    ++accountItemsPending_;
    Dispatch::globalAsync([self, generation] {
        DVNetworking& networking = DVNetworking::sharedNetworking();
        // The two requests run one after the other, and neither item appears until both have
        // answered. A failed request leaves its optional empty, which costs its own item and not
        // the other.
        const std::optional<QVariantMap> info = networking.requestUserInfo();
        const std::optional<QVariantMap> config = networking.getServerConfig();
        Dispatch::mainAsync([self, generation, info, config] {
            if (!self)
                return;
            // Lowered before the generation check, so an answer that is dropped for a departed
            // account still counts as finished.
            --self->accountItemsPending_;
            if (self->accountItemsGeneration_ != generation)
                return;
            // Both items are inserted at index 7. The favourites item comes second and pushes the
            // password item to 8, so favourites stands above it and quit stays last.
            self->addChangePasswordMenuItem(info);
            self->addMyFavoritesMenuItem(config);
        });
    });
}

void AppDelegate::addChangePasswordMenuItem(const std::optional<QVariantMap>& info)
{
    if (!menu)
        return;
    // The type is compared as text, so a number 1 and the string "1" both pass. A missing key
    // gives an empty string and no item.
    if (!info || info->value(QStringLiteral("usertype")).toString() != QLatin1String("1"))
        return;
    if (menu->itemWithTitle(changePasswordTitle()))
        return;
    auto* item = new DVChangePasswordMenuItem(this);
    connect(item, &QAction::triggered, this, &AppDelegate::changePassword);
    menu->insertItem(item, kAccountItemIndex);
}

void AppDelegate::addMyFavoritesMenuItem(const std::optional<QVariantMap>& config)
{
    if (!menu)
        return;
    // A missing or unreadable version converts to 0 and counts as an old server: 5 gives no item,
    // 6 gives one.
    if (!config || config->value(QStringLiteral("server_version")).toInt() <= 5)
        return;
    // A second start of the volume without a clean-up between keeps the one item it has.
    if (menu->itemWithTitle(myFavoritesTitle()))
        return;
    auto* item = new DVMyFavoritesMenuItem(this);
    connect(item, &QAction::triggered, this, &AppDelegate::openMyFavorites);
    menu->insertItem(item, kAccountItemIndex);
}

// Undoes addAccountMenuItems, both for the items already in the menu and for those whose answers
// are still awaited. The generation goes up before the menu is checked, so late answers are void
// even without a menu.
void AppDelegate::removeAccountMenuItems()
{
    // Items still on their way belong to the account that left.
    ++accountItemsGeneration_;
    if (!menu)
        return;
    // The loop runs over its own copy of the list, because removeItem changes the menu's list on
    // the way.
    const QList<DVStatusMenuItem*> items = menu->items();
    for (DVStatusMenuItem* item : items) {
        if (item->text() == changePasswordTitle() || item->text() == myFavoritesTitle()) {
            menu->removeItem(item);
            // The item leaves the menu at once, but the object lives until control is back in the
            // event loop, so a signal of it still being delivered does not lose its sender.
            item->deleteLater();
        }
    }
}

void AppDelegate::showDorvaneWindow()
{
    showDorvaneVolume();
}

void AppDelegate::showTransferWindow()
{
    DistributedNotificationCenter::defaultCenter().post(NotificationCallTransferWindow);
}

void AppDelegate::showDirectUploadPanel()
{
    DistributedNotificationCenter::defaultCenter().post(NotificationShowDirctUploadPanel);
}

void AppDelegate::openMyFavorites()
{
    DistributedNotificationCenter::defaultCenter().post(NotificationOpenMyFavorites);
}

// Makes blocking server calls, so it must stay off the main thread; showDorvaneWeb runs it on a
// worker after the ping has succeeded.
QString AppDelegate::dorvaneWebAddress()
{
    DVNetworking& networking = DVNetworking::sharedNetworking();
    // One snapshot supplies the address, the user and the token, so the three belong together even
    // if the account changes during the calls below.
    const DVGlobeInformation::Snapshot record = DVGlobeInformation::defaultGlobeInformation().snapshot();
    const std::optional<QVariantMap> reply = networking.getServerConfig();
    const QVariantMap config = reply.value_or(QVariantMap());
    // A configuration that cannot be read says nothing of the scheme: the address keeps the one the
    // client itself uses with the server, so the token never goes out in clear because of a failure.
    const bool https = config.contains(QStringLiteral("https")) ? config.value(QStringLiteral("https")).toBool()
                                                                : networking.isHttpsServer();
    const QString base = QStringLiteral("http%1://%2").arg(https ? QStringLiteral("s") : QString(), record.address);
    // Without a token there is no session to hand over, and the plain address goes out with
    // neither port nor sign-in path.
    if (record.tokenID.isNull())
        return base;
    const qint64 version = config.value(QStringLiteral("server_version")).toLongLong();
    // Version 6 and up take the login path with the token in the query. Version 5 and below, or an
    // unknown one counted as 0, take the older route, where the token stands behind the "#" and so
    // in the fragment.
    const QString format = version > 5
                               ? QStringLiteral("%1:%2/login?redirect=/home/documents/all&userid=%3&tokenid=%4&platform=linux")
                               : QStringLiteral("%1:%2/#/jumping?action=redirect&target=userdoc&userid=%3&tokenid=%4&platform=linux");
    // The four values go in with one call. Chained calls would search the text already filled in,
    // and a "%3" inside a value would then be taken for a place marker.
    return format.arg(base, networking.getHostInfoWithHttps(https), record.userID, record.tokenID);
}

void AppDelegate::showDorvaneWeb()
{
    // The server calls (the ping, the configuration, the host's port) run off the main thread.
    QPointer<AppDelegate> self(this);
    Dispatch::globalAsync([self] {
        if (!self)
            return;
        const bool reachable = DVNetworking::sharedNetworking().reachability();
        // An unreachable server skips the further calls and leaves the address empty; the main
        // thread tests the flag first and never opens that empty address.
        const QString address = reachable ? self->dorvaneWebAddress() : QString();
        Dispatch::mainAsync([self, reachable, address] {
            if (!self)
                return;
            if (!reachable) {
                DVAlert::defaultDVAlertWithShowsSuppressionButton(false, ErrorMessage::errorForNetBreak()).runModal();
                return;
            }
            self->openWebAddress(QUrl(address));
        });
    });
}

void AppDelegate::openWebAddress(const QUrl& address)
{
    // An address that carries the session reaches the browser through a private page, never on a
    // command line.
    QUrl opened = address;
    // The two forms of dorvaneWebAddress carry the token in different places, so both the query
    // and the fragment are searched. An address without a token is opened directly.
    if (QUrlQuery(address.query()).hasQueryItem(QStringLiteral("tokenid")) || address.fragment().contains(QStringLiteral("tokenid="))) {
        if (!webPages)
            webPages = new ForwardingPage(this);
        QString error;
        // A failed write leaves the address empty instead of falling back to the one with the
        // token, and the test below then shows the message.
        opened = webPages->write(address, &error);
        if (opened.isEmpty())
            Log::write(QStringLiteral("ERROR: the web client's page cannot be written: %1").arg(error));
    }
    if (opened.isEmpty() || !QDesktopServices::openUrl(opened)) {
        Log::write(QStringLiteral("WARRING: no browser opened the web client"));
        showCannotOpen(Localization::text(LocalizationDefaultTable, QStringLiteral("无法打开网页客户端")),
                       Localization::text(LocalizationDefaultTable, QStringLiteral("没有找到可以打开网页的浏览器。")));
    }
}

// Shared by the failures of the browser, the service launch and the file manager. It has one
// button, so there is no answer to read.
void AppDelegate::showCannotOpen(const QString& message, const QString& informative)
{
    Alert alert;
    alert.setMessageText(message);
    alert.setInformativeText(informative);
    alert.addButtonWithTitle(Localization::text(QStringLiteral("Messages"), QStringLiteral("OK")));
    alert.beginModal();
}

void AppDelegate::showPreferenceWindow()
{
    // The menu state can be older than the service's end, so the service is checked again at the
    // click. The sign-in window then waits for the user instead of signing in by itself.
    if (!serviceRunning()) {
        showLoginWindowAllowAutoLogin(false);
        return;
    }
    // Each call builds a new window and discards the one before, so it opens on the general pane
    // with nothing carried over. The search window, in contrast, is kept until sign-out releases
    // it.
    if (settingWC)
        settingWC->deleteLater();
    settingWC = new SettingWindowsController(this);
    settingWC->selectGeneralPane();
    settingWC->showWindow();
}

void AppDelegate::showSearchWindow()
{
    if (!searchWC)
        searchWC = new SearchWindowsController(this);
    searchWC->showWindow();
}

void AppDelegate::changePassword()
{
    // Every click starts with a new controller, so nothing entered in an earlier attempt stays.
    if (changePasswordController)
        changePasswordController->deleteLater();
    changePasswordController = new DVChangePasswordController(this);
    changePasswordController->showWindow();
}
