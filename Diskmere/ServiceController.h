#pragma once
// The disk service's one controller of the volume: it owns the mounted file system (delegate
// FileSystemClient), mounts it at the mount path, tells its delegate when the volume is mounted and when
// it has gone, detaches it at quit, and sends the file-manager badges of the volume's items.
//
// Every badge push of the process comes here (it is installed as the store's DVBadgeSink when made). The
// extension socket that carries badges to the file-manager extension is not served yet, so a decided
// badge is logged and not sent.
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class UserFileSystem;
struct FileSystemError;

class ServiceControllerDelegate {
public:
    virtual ~ServiceControllerDelegate() = default;
    virtual void serviceDidStart() = 0;
    virtual void serviceDidStop() = 0;
};

class ServiceController : public QObject {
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

private:
    ServiceController();
    void launchServer();
    void didMount(const QString& path);
    void didUnmount(const QString& path);
    void mountFailed(const QString& path, const FileSystemError& error);

    QString mountPath_;
    bool mounted_ = false;
    ServiceControllerDelegate* delegate_ = nullptr;
    std::unique_ptr<UserFileSystem> userFileSystem_;
};
