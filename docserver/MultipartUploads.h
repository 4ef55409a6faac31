#pragma once
// Multi-part uploads through object storage: begun by "osinitmultiupload" (target, revision, length and
// an upload id), their parts each sent by a signed PUT to an object of its own ("osuploadpart" hands
// the request out), joined in order into the upload's object by the signed completion POST, and ended by
// "osendupload". An ended upload stays known (for a day, as every upload), so a late call on it can be
// told that it has ended. Kept in the server's database.
#include "docserver/PendingUploads.h"

#include <QList>
#include <QString>
#include <optional>

class Database;

struct MultipartUpload {
    PendingUpload upload; // object: where the joined content goes
    QString uploadid;
    bool ended = false;
};

struct UploadPart {
    QString uploadid;
    int number = 0;     // from 1
    QString object;     // where the part's bytes go
    qint64 length = -1; // -1 until the part has arrived
    QString etag;       // the MD5 of the part in hexadecimal, once arrived
};

class MultipartUploads {
public:
    explicit MultipartUploads(Database& database) : database_(database) {}

    bool add(const MultipartUpload& upload);
    std::optional<MultipartUpload> byUploadId(const QString& uploadid);
    std::optional<MultipartUpload> byObject(const QString& object);
    std::optional<MultipartUpload> byDocument(const QString& docid, const QString& rev);
    void markEnded(const QString& uploadid);

    // The part's object for a new request: a fresh one each time (a part asked for again replaces the
    // one before, whose object the caller removes: answered in *replaced).
    std::optional<UploadPart> newPart(const QString& uploadid, int number, QString* replaced);
    std::optional<UploadPart> partByObject(const QString& object);
    bool recordArrival(const QString& object, qint64 length, const QString& etag);
    QList<UploadPart> parts(const QString& uploadid);
    void removeParts(const QString& uploadid);

private:
    bool ensureTables();
    std::optional<MultipartUpload> fetch(const char* where, const QVariantList& values);

    Database& database_;
};
