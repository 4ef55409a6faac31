#pragma once
// The disk service's one controller of the volume: it owns the mounted file system (delegate
// FileSystemClient), mounts it at the mount path, tells its delegate when the volume is mounted and when
// it has gone, detaches it at quit, and sends the file-manager badges of the volume's items.
//
// Every badge push of the process comes here (it is installed as the store's DVBadgeSink when made). It
// serves the file-manager extension on "test_socket" in the runtime folder: JSON objects, each followed
// by "\r\n", with the methods "Icon" (a badge, asked or pushed), "Menu" (the context-menu entries of an
// item) and "Upload" (local paths for the direct-upload window). Each connection has its own receive
// buffer and is answered on its own; pushed badges go to the client that sent data last.
#include "Diskmere/ExtensionMessageBuffer.h"
#include "platform/UnixSocketServer.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class UserFileSystem;
class DVError;
struct FileSystemError;

inline const QString DVExtensionSocketName = QStringLiteral("test_socket");

class ServiceControllerDelegate {
public:
    virtual ~ServiceControllerDelegate() = default;
    virtual void serviceDidStart() = 0;
    virtual void serviceDidStop() = 0;
};

class ServiceController : public QObject, public UnixSocketServerDelegate {
    Q_OBJECT
public:
    // Made once, on the main thread; nullptr for good when the file-system adapter could not be made.
    static ServiceController* defaultController();
    // The controller when it has been made, else nullptr (never makes one).
    static ServiceController* existingController();
    ~ServiceController() override;

    QString mountPath() const { return mountPath_; }
    bool mounted() const { return mounted_; }
    void setDelegate(ServiceControllerDelegate* delegate) { delegate_ = delegate; }

    // Requests the mount; true when it was requested now or before.
    bool startService();
    // Detaches the volume, whatever holds it open, and waits for it to end.
    void stopService();
    // Starts the sidebar tool among the resources with the arguments; nothing when it is missing.
    void sideBarUtility(const QStringList& arguments);

    // Badges (any thread).
    void tellFinderSyncTheFileBadge(const QString& displayPath);
    void tellFinderSyncTheFileBadgeWithBadge(const QString& displayPath, const QString& badge);
    void removeTheLockBadge(const QString& displayPath);
    void tellFinderSyncTheFloderOpened(const QString& displayPath);
    // The badge the item's state gives (empty: none); ignoring the lock bit and item type when asked.
    static QString badgeForItemAtPath(const QString& displayPath, bool stateOnly);
    // The badge decision (empty: none), the lock-free badge and whether a listed folder may show "local".
    static QString whichBadgeToShow(const QString& displayPath);
    static QString ignoreTheLockBagde(const QString& displayPath);
    static bool whetherLocalCanBeSet(const QString& displayPath);

    // ---- the extension socket (ServiceControllerSocket.cpp, ServiceControllerMenu.cpp) ----
    // The socket server; nullptr when it could not listen.
    UnixSocketServer* server() const { return server_.get(); }
    // The client that sent data last ("" before anyone spoke).
    QString clientID() const;
    static bool ifTheLastBlock(const QByteArray& fragment);
    // One message parsed; nullopt (logged) when it is no JSON object.
    static std::optional<QVariantMap> dictionaryWithJsonString(const QString& text);
    // Handles one message of the client.
    void executeMethod(const QString& method, const QVariantMap& message, const QString& clientID);
    // Builds the "Menu" answer for the item and sends it to the client.
    void tellFinderSyncTheFileMenu(const QString& displayPath, const QString& clientID);
    // The item's favourites state; nullopt without an item, an identifier or a usable server answer.
    std::optional<bool> fileInfoAboutFavorites(const QString& displayPath, std::optional<DVError>* error);
    // Sends an "Icon" message (or one of the given method) to the client that sent data last.
    void sendMessage(const QString& param, const QString& displayPath);
    void sendMessageWithMethod(const QString& param, const QString& displayPath, const QString& method);
    // The message as pretty-printed JSON; "" (logged) when it cannot be written.
    static QString convertToJSONData(const QVariantMap& message);
    // How "Upload" asks whether the network is reachable; tests put their own in. The default asks the
    // network monitor (QNetworkInformation); without one the network counts as reachable.
    void setReachabilityCheck(std::function<bool()> reachable);

    void socketServerDidReceiveData(UnixSocketServer& server, const QByteArray& data, const QString& clientID) override;
    void socketServerClientDidDisconnect(UnixSocketServer& server, const QString& clientID) override;

private:
    ServiceController();
    void launchServer();
    // The display path of a full path under the mount path; a null string for anything else.
    QString displayPathOfFullPath(const QVariant& fullPath) const;
    void sendToClient(const QVariantMap& message, const QString& clientID);
    void uploadPaths(const QVariant& paths);
    bool networkReachable() const;
    void didMount(const QString& path);
    void didUnmount(const QString& path);
    void mountFailed(const QString& path, const FileSystemError& error);

    QString mountPath_;
    bool mounted_ = false;
    ServiceControllerDelegate* delegate_ = nullptr;
    std::unique_ptr<UserFileSystem> userFileSystem_;
    std::unique_ptr<UnixSocketServer> server_;

    mutable std::mutex clientMutex_; // guards the fields below
    QString clientID_;
    QHash<QString, ExtensionMessageBuffer> buffers_; // per connection
    std::function<bool()> reachable_;
};
