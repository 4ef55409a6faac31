#pragma once
// The delegate of the mounted volume: a thin adapter that forwards the volume's operations to the
// coordinator and does the byte writes, the preallocation and the extended attributes on the cache file
// behind an open file itself. Made once (defaultClient); nullptr for good when the coordinator could not
// be made. Operations that are not served yet keep the volume layer's default refusal.
#include "cache/DVFileHandle.h"
#include "platform/FileSystemDelegate.h"

#include <functional>
#include <memory>
#include <optional>

class DVError;
class DVItem;

class DVFileSystemCoordinator;

class FileSystemClient : public FileSystemDelegate {
public:
    static FileSystemClient* defaultClient();

    DVFileSystemCoordinator* fileSystemCoordinator() const { return fileSystemCoordinator_; }

    void willMount() override;
    void willUnmount() override;
    std::optional<QStringList> contentsOfDirectoryAtPath(const QString& path, FileSystemError* error) override;
    std::optional<QList<ListedEntry>> contentsAndAttributesOfDirectoryAtPath(const QString& path,
                                                                             FileSystemError* error) override;
    bool openFileAtPath(const QString& path, int mode, FileSystemUserData* userData, FileSystemError* error) override;
    void releaseFileAtPath(const QString& path, const FileSystemUserData& userData) override;
    bool keepsCachedContentOfFileAtPath(const QString& path, const FileSystemUserData& userData) override;
    qint64 readFileAtPath(const QString& path, const FileSystemUserData& userData, char* buffer, quint64 size,
                          qint64 offset, FileSystemError* error) override;
    qint64 writeFileAtPath(const QString& path, const FileSystemUserData& userData, const char* buffer, quint64 size,
                           qint64 offset, FileSystemError* error) override;
    bool setAttributes(const QVariantMap& attributes, const QString& path, const FileSystemUserData& userData,
                       FileSystemError* error) override;
    bool preallocateFileAtPath(const QString& path, const FileSystemUserData& userData, int options, qint64 offset,
                               qint64 length, FileSystemError* error) override;
    bool createDirectoryAtPath(const QString& path, const QVariantMap& attributes, FileSystemError* error) override;
    bool createFileAtPath(const QString& path, const QVariantMap& attributes, FileSystemUserData* userData,
                          FileSystemError* error) override;
    bool moveItemAtPath(const QString& source, const QString& destination, FileSystemError* error) override;
    bool removeDirectoryAtPath(const QString& path, FileSystemError* error) override;
    bool removeItemAtPath(const QString& path, FileSystemError* error) override;
    bool linkItemAtPath(const QString& path, const QString& otherPath, FileSystemError* error) override;
    bool exchangeDataOfItemAtPath(const QString& path, const QString& otherPath, FileSystemError* error) override;
    std::optional<QVariantMap> attributesOfItemAtPath(const QString& path, const FileSystemUserData& userData,
                                                      FileSystemError* error) override;
    std::optional<QVariantMap> attributesOfFileSystemForPath(const QString& path, FileSystemError* error) override;
    std::optional<QStringList> extendedAttributesOfItemAtPath(const QString& path, FileSystemError* error) override;
    std::optional<QByteArray> valueOfExtendedAttribute(const QString& name, const QString& path, qint64 position,
                                                       FileSystemError* error) override;
    bool setExtendedAttribute(const QString& name, const QString& path, const QByteArray& value, qint64 position,
                              int options, FileSystemError* error) override;
    bool removeExtendedAttribute(const QString& name, const QString& path, FileSystemError* error) override;

private:
    explicit FileSystemClient(DVFileSystemCoordinator* coordinator) : fileSystemCoordinator_(coordinator) {}
    enum class CacheFileUse { Read, Change };
    // The cache path behind the display path, or an error (ENOENT) when no item has it. For a change, a
    // file's cache file that a clean-up removed is made again first.
    QByteArray cachePath(const QString& path, CacheFileUse use, FileSystemError* error) const;
    static bool cacheFileIsMissing(const QByteArray& file);
    // A change of an open file whose name went (unlinked, or replaced by a rename): made on its cache
    // file through the open descriptor; nothing of it goes to the server.
    static bool setAttributesOfUnnamedFile(const QVariantMap& attributes, const DVFileHandle& handle,
                                           FileSystemError* error);
    // Hands the coordinator's error value on to the volume; none leaves the volume's default refusal.
    static void passError(const std::optional<DVError>& failure, FileSystemError* error);
    // A read of the handle whose blocks its read place shows present, with the use noted and the read
    // stream kept as for any read: the line of the range's blocks to log; none sends the read to the
    // store. serverFileOfRead looks the item up (when a read-ahead is to be queued).
    static std::optional<QString> cachedRange(DVFileHandle& handle, const DVFileHandle::ReadPlace& place, quint64 size, qint64 offset,
                            const std::function<std::shared_ptr<DVItem>()>& serverFileOfRead);
    // Keeps in the handle where its item's bitmap is, after a read that looked the item up.
    static void learnReadPlace(DVFileHandle& handle, const std::shared_ptr<DVItem>& serverFile);
    // The open itself, inside the coordinator's section.
    bool openFileInSection(const QString& path, int mode, FileSystemUserData* userData, FileSystemError* error);

    DVFileSystemCoordinator* const fileSystemCoordinator_;
};
