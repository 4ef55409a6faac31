#pragma once
// An older set of whole-file transfers the disk service still carries (the volume's uploads go through
// the upload engine, its reads through the block cache): the upload of a whole file in one request
// ("osbeginupload", the object request, "osendupload") and the download of a whole file through
// "osdownload". Every request is synchronous on the calling thread except the background download of
// downloadWithError. Nothing is shown to the user and nothing is retried.
//
// Soundness over the old habits: an item's identifier, revision and path change only once the server
// has taken the whole upload; a download never replaces a cache file that holds content not yet on the
// server, nor stores an error reply as the document.
#include "session/DVError.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

class DVFileDownloader;
class DVItem;

class DVFileTransmission {
public:
    static std::shared_ptr<DVFileTransmission> transmission();
    // nullptr for a nil item.
    static std::shared_ptr<DVFileTransmission> transmissionWithFile(const std::shared_ptr<DVItem>& file);

    std::shared_ptr<DVItem> file() const { return file_; }
    void setFile(const std::shared_ptr<DVItem>& file) { file_ = file; }
    std::shared_ptr<DVFileDownloader> fileDownloader() const { return fileDownloader_; }
    qint64 minSize() const { return minSize_; }

    // The file-service URL of the method; null (logged) when the sign-in record is incomplete.
    QString apiUrlWithMethod(const QString& method) const;
    // One synchronous request; the reply data. A reply with "errcode" (or a failure status) fills *error.
    std::optional<QByteArray> sendWithMethod(const QByteArray& method, const QString& url,
                                             const std::optional<QByteArray>& body, std::optional<DVError>* error);
    // Asks "ospartminsize" and keeps its "size".
    void setupMinSize();

    // Uploads the item's cache file whole; on success the item is at the new revision (sync state 3).
    bool uploadWithError(std::optional<DVError>* error);
    // The same inside the item's context, then saved.
    bool uploadWithBlock(std::optional<DVError>* error);
    // Starts the whole-file download of the item (sync state 2 meanwhile; 3 after, or back on failure).
    bool downloadWithError(std::optional<DVError>* error);
    // The described object, downloaded synchronously into the item's cache file.
    bool downloadWithInfomation(const QVariantMap& request, std::optional<DVError>* error);
    // The described object's bytes; empty when none came.
    std::optional<QByteArray> downloadDataWithInfomation(const QVariantMap& request, std::optional<DVError>* error);

    // YES from 104,857,600 bytes (100 MiB) upward.
    static bool numberIsHuge(qint64 number);
    bool privateSaveChanges(DVError* error = nullptr);

private:
    bool uploadWithInfomation(const QVariantMap& request, const QByteArray& data, std::optional<DVError>* error);
    bool endUploadWithError(const QString& docid, const QString& rev, std::optional<DVError>* error);

    std::shared_ptr<DVItem> file_;
    std::shared_ptr<DVFileDownloader> fileDownloader_;
    qint64 minSize_ = 0;
};
