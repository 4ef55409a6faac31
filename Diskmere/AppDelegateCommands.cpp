// The commands of the file-manager extension's context menu (share by external or internal link,
// favourites, preview) and Dorvane's favourites page. The extension writes the item's full path into
// the shared settings ("ocdispalyPath") and posts a notification; the checks run here in their order and
// the first that fails shows its alert; a web page opens in a window of its kind, the old one closed.
#include "Diskmere/AppDelegate.h"

#include "Diskmere/DVWebPageWindow.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "session/Alert.h"
#include "session/DVAlert.h"
#include "session/DVError.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "session/Localization.h"
#include "store/DVItemManager.h"
#include "store/FileSystem/DVCategory.h"
#include "store/FileSystem/DVItem.h"

#include <QSettings>

namespace {

// These two words serve both as the middle of the configuration key and as the name of the nested
// object in the server's answer, so they must match the server's spelling.
const QString kOutLink = QStringLiteral("out_link");
const QString kInnerLink = QStringLiteral("inner_link");

QString defaultText(const QString& key)
{
    return Localization::text(LocalizationDefaultTable, key);
}

// Null when no store exists yet, when the path is null or when the store knows no such item.
// Callers can therefore pass an unchecked path and test only the result.
std::shared_ptr<DVItem> itemAt(const QString& displayPath)
{
    DVItemManager* store = DVItemManager::existingManager();
    return store && !displayPath.isNull() ? store->itemWithDisplayPath(displayPath) : nullptr;
}

// The configuration key that allows sharing documents of the type by the share type; empty for a type
// whose sharing the configuration does not govern.
QString shareConfigKey(const QString& type, qint64 docType)
{
    if (docType != 1 && docType != 2)
        return {};
    // Type 2 with "inner_link" gives "enable_group_doc_inner_link_share"; type 1 with "out_link"
    // gives "enable_user_doc_out_link_share".
    return QStringLiteral("enable_%1_doc_%2_share").arg(docType == 1 ? QStringLiteral("user") : QStringLiteral("group"), type);
}

} // namespace

// Returned by reference so that addFinderSyncObservers can set the pointer and the destructor can
// clear it. The destructor clears it only while it still names that delegate. No lock guards it,
// so it is touched on the main thread only.
AppDelegate*& AppDelegate::runningDelegate()
{
    static AppDelegate* delegate = nullptr;
    return delegate;
}

void AppDelegate::addFinderSyncObservers()
{
    runningDelegate() = this;
    DistributedNotificationCenter& center = DistributedNotificationCenter::defaultCenter();
    // The extension's notifications carry no document, so the share commands run with an empty
    // userInfo and take the item from the shared settings.
    center.observe(QStringLiteral("NotificationExternalShare"), this, [this] { showShareWindow(); });
    center.observe(QStringLiteral("NotificationInternalShare"), this, [this] { showInternalShareWindow(); });
    center.observe(QStringLiteral("NotificationAddFavorite"), this, [this] { addFavorite(); });
    center.observe(QStringLiteral("NotificationRevokeFavorite"), this, [this] { revokeFavorite(); });
    center.observe(QStringLiteral("NotificationShowPreview"), this, [this] { showPreviewWebview(); });
    center.observe(QStringLiteral("NotificationOpenMyFavorites"), this, [this] { showMyFavorits(); });
}

void AppDelegate::postFromWindow(const QString& name, const QVariantMap& userInfo)
{
    // Name and map are captured by value because the caller may have returned by the time the
    // block runs. The delegate is looked up inside the block, not before it: one destroyed in
    // between is then seen as null and the request is dropped. A name other than the two share
    // requests does nothing.
    Dispatch::mainAsync([name, userInfo] {
        AppDelegate* delegate = runningDelegate();
        if (!delegate)
            return;
        if (name == NotificationExternalShareFromWindow)
            delegate->showShareWindow(userInfo);
        else if (name == NotificationInternalShareFromWindow)
            delegate->showInternalShareWindow(userInfo);
    });
}

QString AppDelegate::storedDisplayPath()
{
    QSettings shared(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("dorvane"), QStringLiteral("group.dorvane"));
    // Another process writes this file; the sync picks up its latest values before the read.
    shared.sync();
    const QVariant value = shared.value(QStringLiteral("ocdispalyPath"));
    const QString mount = Paths::mountPath();
    // Only a text naming something inside the volume is taken; anything else would be cut into the path
    // of some other item.
    if (value.typeId() != QMetaType::QString || mount.isEmpty() || !value.toString().startsWith(mount + QLatin1Char('/')))
        return {};
    // The cut keeps the leading slash: with the mount path "/m/vol", "/m/vol/Docs/a.txt" becomes
    // "/Docs/a.txt". The slash required in the test above also keeps out a neighbour such as
    // "/m/vol2/a.txt".
    return value.toString().mid(mount.size());
}

QString AppDelegate::sharedDisplayPath()
{
    const QString displayPath = storedDisplayPath();
    if (displayPath.isNull())
        Log::write(QStringLiteral("WARRING: the shared settings name no item of the volume; the command is ignored"));
    return displayPath;
}

bool AppDelegate::ifUsrFrozen()
{
    // Asks the server on each call, so the answer is current but the caller waits for it. False
    // also covers a request without an answer and an answer without the key.
    const std::optional<QVariantMap> info = DVNetworking::sharedNetworking().requestUserInfo();
    return info && info->value(QStringLiteral("freezestatus")).toBool();
}

QString AppDelegate::itemTyprForFinderSync(const QString& displayPath)
{
    // The flag is tested before the path, so an item that meets both conditions counts as
    // "syncEntryVirtual".
    const std::shared_ptr<DVItem> item = itemAt(displayPath);
    if (item && item->flag() == DVItemFlagSyncEntryVirtual)
        return QStringLiteral("syncEntryVirtual");
    if (item && item->path() == QLatin1String("local"))
        return QStringLiteral("local");
    return QStringLiteral("normal");
}

qint64 AppDelegate::getTheDocType(const QString& displayPath)
{
    // Only the first path component decides: for "/Team/plans/a.txt" the item at "/Team" is looked
    // up. If that item is missing or is no DVCategory, the cast gives null and the type is 0.
    const QStringList names = displayPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return 0;
    const auto category = std::dynamic_pointer_cast<DVCategory>(itemAt(QLatin1Char('/') + names.first()));
    return category ? category->docType() : 0;
}

// The error is filled only when the configuration could not be fetched. False with an empty error
// therefore means that the configuration refuses this kind of sharing, and showShare relies on
// that difference to choose its alert.
bool AppDelegate::canBeShowedWithShareType(const QString& type, qint64 docType, std::optional<DVError>* error)
{
    std::optional<DVError> failure;
    const std::optional<QVariantMap> config = DVNetworking::sharedNetworking().getDocShareConfig(&failure);
    if (!config) {
        if (error)
            *error = failure ? failure : std::optional<DVError>(ErrorMessage::errorForNetBreak());
        return false;
    }
    const QString key = shareConfigKey(type, docType);
    // Tested after the fetch, so even a type that has no key needs a configuration that could be
    // read.
    if (key.isEmpty())
        return true;
    // The server answers the keys under the share type's object; older replies have them at the top.
    const QVariant nested = config->value(type);
    const QVariantMap keys = nested.typeId() == QMetaType::QVariantMap ? nested.toMap() : *config;
    // A key missing from the chosen map reads as false and refuses the share.
    return keys.value(key).toBool();
}

void AppDelegate::showAlert(const QString& message, const QString& info)
{
    Alert alert;
    alert.setMessageText(message);
    alert.setInformativeText(info);
    alert.addButtonWithTitle(defaultText(QStringLiteral("确定")));
    alert.beginModal();
}

// The window parameter refers to one of the delegate's members, so the assignment replaces the
// stored window and drops this class's hold on the old one. That one is closed first, while it can
// still be reached. The new one is stored before it is shown.
void AppDelegate::replaceWindow(std::shared_ptr<DVWebPageWindow>& window, const QString& page, const QString& docid,
                                const QString& name)
{
    if (window)
        window->closeWindow();
    window = DVWebPageWindow::make();
    window->showWebViewWindow(page, docid, name);
}

void AppDelegate::showShareWindow(const QVariantMap& userInfo)
{
    showShare(defaultText(QStringLiteral("无法开启链接共享")), kOutLink, QStringLiteral("index"), userInfo);
}

void AppDelegate::showInternalShareWindow(const QVariantMap& userInfo)
{
    showShare(defaultText(QStringLiteral("无法进行权限配置")), kInnerLink, QStringLiteral("share"), userInfo);
}

// Opening the window is the last step, so a check that returns early leaves a window already open
// untouched. Both share kinds use the same member, so an internal share page replaces an external
// one and the other way round.
void AppDelegate::showShare(const QString& title, const QString& type, const QString& page, const QVariantMap& userInfo)
{
    if (!DVNetworking::sharedNetworking().reachability()) {
        showAlert(defaultText(QStringLiteral("请检查网络状态后重试")), {});
        return;
    }
    if (ifUsrFrozen()) {
        showAlert(title, defaultText(QStringLiteral("您的账号已被冻结")));
        return;
    }
    const QString displayPath = sharedDisplayPath();
    if (displayPath.isNull())
        return;
    const qint64 docType = getTheDocType(displayPath);
    std::optional<DVError> error;
    if (!canBeShowedWithShareType(type, docType, &error)) {
        // A refusal without an error can only concern type 1 or 2, as other types have no key, so
        // the second text is reached for type 2 alone.
        if (!error)
            showAlert(title, docType == 1 ? defaultText(QStringLiteral("您没有共享个人文档权限"))
                                          : defaultText(QStringLiteral("您没有共享群组文档权限")));
        return;
    }
    const QString itemType = itemTyprForFinderSync(displayPath);
    if (itemType == QLatin1String("syncEntryVirtual")) {
        showAlert(title, defaultText(QStringLiteral("您不是该文件所有者")));
        return;
    }
    if (itemType == QLatin1String("local")) {
        showAlert(defaultText(QStringLiteral("文件未同步至服务器")), {});
        return;
    }
    // Both are absent when the command came from the extension; the page then gets null strings.
    const QVariant docid = userInfo.value(QStringLiteral("docid"));
    const QVariant name = userInfo.value(QStringLiteral("name"));
    replaceWindow(fSWindowController, page, docid.isValid() ? docid.toString() : QString(),
                  name.isValid() ? name.toString() : QString());
}

void AppDelegate::showPreviewWebview()
{
    if (!DVNetworking::sharedNetworking().reachability()) {
        showAlert(defaultText(QStringLiteral("请检查网络状态后重试")), {});
        return;
    }
    const QString displayPath = sharedDisplayPath();
    if (displayPath.isNull())
        return;
    // Virtual entries and local items get the same alert here, unlike in showShare. A path without
    // an item counts as "normal" and passes.
    if (itemTyprForFinderSync(displayPath) != QLatin1String("normal")) {
        showAlert(defaultText(QStringLiteral("文件未同步至服务器")), {});
        return;
    }
    replaceWindow(previewWindowController, QStringLiteral("preview"), {}, {});
}

void AppDelegate::addFavorite()
{
    const QString displayPath = sharedDisplayPath();
    if (displayPath.isNull())
        return;
    const std::shared_ptr<DVItem> item = itemAt(displayPath);
    // Built up front because both failures below show it. It names the last path component,
    // "a.txt" for "/Docs/a.txt".
    const DVError refused = ErrorMessage::errorForAddFavoriteToVirtualEntry(displayPath.section(QLatin1Char('/'), -1));
    if (!item || item->identifier().isEmpty()) {
        DVAlert::defaultDVAlertWithShowsSuppressionButton(false, refused).beginModal();
        return;
    }
    std::optional<DVError> error;
    DVNetworking::sharedNetworking().addFavoriteFile(item->identifier(), &error);
    if (error)
        DVAlert::defaultDVAlertWithShowsSuppressionButton(false, refused).beginModal();
}

void AppDelegate::revokeFavorite()
{
    // A null path needs no test of its own here, since itemAt turns it into a null item.
    const QString displayPath = sharedDisplayPath();
    const std::shared_ptr<DVItem> item = itemAt(displayPath);
    // The command is offered only for a favourite; an item without identifier has nothing to remove.
    if (!item || item->identifier().isEmpty())
        return;
    std::optional<DVError> error;
    DVNetworking::sharedNetworking().deleteFavoriteFile(item->identifier(), &error);
}

void AppDelegate::showMyFavorits()
{
    // This page belongs to no single item, so the shared settings are not read.
    replaceWindow(myFavoriteWindowController, QStringLiteral("favorites"), {}, {});
}
