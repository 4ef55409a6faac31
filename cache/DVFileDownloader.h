#pragma once
// The background download of one item's whole file into its cache file, through a ready-signed request.
// The transfer runs on a thread of the global queue; the cache file is replaced only by a complete 2xx
// answer (DVObjectDownload), under the item's lock. The completion runs on the main thread, with nil
// after a success and otherwise an error of code 404444 in the downloader's domain (the transfer's own
// error in its user info under "NSUnderlyingError").
#include "session/DVError.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class DVItem;

inline const QString DVFileDownloaderErrorDomain = QStringLiteral("com.valcrest.Diskmere.FileDownloader");
inline constexpr qint64 DVFileDownloaderErrorCode = 404444;

class DVFileDownloader : public std::enable_shared_from_this<DVFileDownloader> {
public:
    using CompleteHandle = std::function<void(const std::optional<DVError>& error)>;

    static std::shared_ptr<DVFileDownloader> downloaderWithFile(const std::shared_ptr<DVItem>& file);
    explicit DVFileDownloader(const std::shared_ptr<DVItem>& file);

    std::shared_ptr<DVItem> file() const { return file_; }
    // Starts the download and returns at once.
    void downloadWithInfomation(const QVariantMap& request, CompleteHandle complete);

private:
    std::shared_ptr<DVItem> file_;
    QString cachePath_;
    QString name_;
    qint64 lockKey_ = 0;
};
