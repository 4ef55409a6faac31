// The link-search socket: texts that Dorvane hands over (a URL-scheme link, a Services text, a link typed
// into the search window) and what becomes of them: a document link is resolved and its item revealed
// (and a file opened), a web link opens in the browser, anything else gets the invalid-link alert.
#include "Diskmere/DVFileSystemCoordinator.h"

#include "Diskmere/DocumentOpener.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "session/Alert.h"
#include "session/DVNetworking.h"
#include "session/Localization.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDesktopServices>
#include <QJsonObject>

namespace {

// Bytes from the socket are gathered per client until they form whole JSON messages, and the key
// found in a message decides how its text is treated. Document links end in searchFile, which asks
// the server about the link, brings the needed folders into the tree and then looks the item up by
// its display path. Two locks are involved: mutex_ covers the clients' buffers, operationSection_
// the work on the tree. Browser and file-manager calls are queued on the main thread.
const QString kLinkPrefix = QStringLiteral("Dorvane://");

QString defaultText(const QString& key)
{
    return Localization::text(LocalizationDefaultTable, key);
}

// Texts already looked up in the default table.
void showLinkAlert(const QString& message, const QString& info)
{
    Alert alert;
    alert.setMessageText(message);
    alert.setInformativeText(info);
    alert.addButtonWithTitle(defaultText(QStringLiteral("确定")));
    alert.beginModal();
}

void showInvalidLinkAlert()
{
    showLinkAlert(QString(), defaultText(QStringLiteral("链接地址无效")));
}

// One trailing "/" goes, then the white space around the text.
QString trimmedLink(QString text)
{
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text.trimmed();
}

// The text as a web address, when it is one: an absolute http or https URL with a host. Anything else
// (a local file with "http://" somewhere in it, say) is not opened in a browser.
std::optional<QUrl> webLink(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

// Runs the call at once on the calling thread, so it may capture locals by reference and its
// results are ready on return. Listing a folder inside the call enters operationSection_ again, so
// the lock must allow its holder to take it twice.
void DVFileSystemCoordinator::linkSearchCall(const std::function<void()>& call)
{
    const std::lock_guard inSection(operationSection_);
    call();
}

void DVFileSystemCoordinator::socketServerDidReceiveData(UnixSocketServer&, const QByteArray& data, const QString& clientID)
{
    QList<QJsonDocument> messages;
    {
        // Held just while the bytes are appended. One delivery may complete no message, one or
        // several; they are handled after the lock is released, because resolving a link waits for
        // the server and would hold up the other clients' data.
        std::lock_guard lock(mutex_);
        messages = dataSocket_[clientID].append(data);
    }
    for (const QJsonDocument& message : messages) {
        if (message.isObject())
            handleLinkSearchMessage(message.object().toVariantMap());
        else
            Log::write(QStringLiteral("WARRING: a link-search message that is no object was dropped"));
    }
}

void DVFileSystemCoordinator::socketServerClientDidDisconnect(UnixSocketServer&, const QString& clientID)
{
    std::lock_guard lock(mutex_);
    // Drops an unfinished message too, so its bytes cannot be joined to those of a later client
    // with the same ID.
    dataSocket_.remove(clientID);
}

void DVFileSystemCoordinator::handleLinkSearchMessage(const QVariantMap& message)
{
    const auto textOf = [&](const QString& key) -> std::optional<QString> {
        const QVariant value = message.value(key);
        // A value of another type is refused, not converted: the number 5 does not become the text
        // "5".
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    };
    // The keys are tried in a fixed order: AppEvent ends the handling even when its value is
    // unusable, then StatusBarSearching goes before RightService. A message with none of them is
    // ignored.
    if (message.contains(QStringLiteral("AppEvent"))) {
        const std::optional<QString> link = textOf(QStringLiteral("AppEvent"));
        if (link && !link->isEmpty())
            searchFile(trimmedLink(*link));
        return;
    }
    const bool searching = message.contains(QStringLiteral("StatusBarSearching"));
    if (!searching && !message.contains(QStringLiteral("RightService")))
        return;
    const std::optional<QString> text = textOf(searching ? QStringLiteral("StatusBarSearching") : QStringLiteral("RightService"));
    if (!text)
        return;
    if (text->contains(QLatin1String("http://")) || text->contains(QLatin1String("https://"))) {
        const std::optional<QUrl> url = webLink(*text);
        if (!url) {
            showInvalidLinkAlert();
            return;
        }
        Dispatch::mainAsync([url = *url] { QDesktopServices::openUrl(url); });
        return;
    }
    // The text is not trimmed yet, so the prefix may follow white space here; searchFile tests for
    // it at the very start after trimming. A text of exactly the prefix's 10 characters names
    // nothing and is refused.
    if (!text->contains(kLinkPrefix) || text->size() == kLinkPrefix.size()) {
        showInvalidLinkAlert();
        return;
    }
    searchFile(trimmedLink(*text));
}

QString DVFileSystemCoordinator::getDocTypePath(const QString& docType)
{
    return DVNetworking::getDocTypePath(docType);
}

void DVFileSystemCoordinator::searchFile(const QString& link)
{
    if (!link.startsWith(kLinkPrefix) || !itemManager_) {
        Log::write(QStringLiteral("WARRING: a link that is no document link was not resolved"));
        return;
    }
    const QString namePath = link.mid(kLinkPrefix.size());
    // A "." or ".." would walk out of the linked library: no document link has one.
    if (PathComponents::hasDotComponent(namePath)) {
        Log::write(QStringLiteral("WARRING: a document link with a \".\" or \"..\" name was refused"));
        showInvalidLinkAlert();
        return;
    }
    DVNetworking& networking = DVNetworking::sharedNetworking();
    const std::optional<QVariantMap> info = networking.getInfoByPath(namePath);
    if (!info)
        return;
    if (info->contains(QStringLiteral("errcode"))) {
        showLinkAlert(defaultText(QStringLiteral("无法打开")), defaultText(QStringLiteral("链接地址已失效")));
        return;
    }
    const QStringList names = link.split(QLatin1Char('/')).mid(2);
    if (names.isEmpty() || names.first().isEmpty())
        return;
    const std::optional<QVariantMap> docType = networking.getDocType(info->value(QStringLiteral("docid")).toString());
    const QString top = getDocTypePath(docType.value_or(QVariantMap()).value(QStringLiteral("doctype")).toString());

    std::shared_ptr<DVItem> item;
    linkSearchCall([&] {
        // The root and the category folder bring the libraries into the store.
        listDirectoryAtPath(QStringLiteral("/"), nullptr);
        if (!top.isEmpty())
            listDirectoryAtPath(QLatin1Char('/') + top, nullptr);
        const std::shared_ptr<DVItem> library = itemManager_->itemWithName(names.first());
        if (!library || !library->parent()) {
            Log::write(QStringLiteral("itemPre is not exist"));
            return;
        }
        // Only the leading "Dorvane:/" is the category folder's place; the rest are the link's names.
        const QString displayPath = library->parent()->displayPath() + link.mid(kLinkPrefix.size() - 1);
        item = itemWithDisplayPathListingFolders(displayPath);
    });
    if (!item)
        return;
    const QString fullPath = Paths::mountPath() + item->displayPath();
    const bool folder = item->isDir();
    selectDVFile(fullPath);
    if (!folder)
        openDVFile(fullPath);
}

void DVFileSystemCoordinator::selectDVFile(const QString& fullPath)
{
    // ShowItems expects URIs, not plain paths. The text is captured by value because the lambda
    // runs after this method may have returned.
    const QString uri = QUrl::fromLocalFile(fullPath).toString();
    Dispatch::mainAsync([uri] {
        QDBusMessage show = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                                           QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("ShowItems"));
        show << QStringList{uri} << QString();
        // The reply is not awaited, so a slow or absent file manager does not block the main
        // thread.
        QDBusConnection::sessionBus().asyncCall(show);
    });
}

void DVFileSystemCoordinator::openDVFile(const QString& fullPath)
{
    DocumentOpener::openDocument(fullPath);
}

bool DVFileSystemCoordinator::isDVDirectory(const QString& fullPath)
{
    const QString mount = Paths::mountPath();
    // The "/" keeps out neighbours: with the mount at "/mnt/vol", "/mnt/vol2/A" is refused, and so
    // is the mount point itself. For "/mnt/vol/A" the lookup gets "/A"; an item that is not found
    // counts as no folder.
    if (!itemManager_ || !fullPath.startsWith(mount + QLatin1Char('/')))
        return false;
    const std::shared_ptr<DVItem> item = itemManager_->itemWithDisplayPath(fullPath.mid(mount.size()));
    return item && item->isDir();
}
