#pragma once
// Whole-file uploads through object storage that have begun ("osbeginupload") and not yet ended
// ("osendupload"): which document they are for (an existing file, or a new one with its name in a
// folder), the revision the document will have, the object key the content goes to (by a signed PUT)
// and its announced length. Kept in the server's database, so they survive a restart; an upload that
// never ends is dropped after a day.
#include <QString>
#include <optional>

class Database;

struct PendingUpload {
    QString docid;  // the file's docid (also the one a new file will get)
    QString parent; // the folder of a new file; empty for new content of an existing file
    QString name;   // the new file's name
    int ondup = 1;  // what a taken name means when the upload ends
    QString rev;    // the revision the file has once the upload ends
    QString object; // where the content goes
    qint64 length = 0;
    QString userid;
    qint64 createdAt = 0; // seconds since 1970

    bool isNewFile() const { return !parent.isEmpty(); }
};

class PendingUploads {
public:
    explicit PendingUploads(Database& database) : database_(database) {}

    // Records the upload (its object key and revision already chosen).
    bool add(const PendingUpload& upload);
    std::optional<PendingUpload> byObject(const QString& object);
    std::optional<PendingUpload> byDocument(const QString& docid, const QString& rev);
    void remove(const QString& object);

    static constexpr qint64 lifetimeSeconds = 24 * 3600;

private:
    bool ensureTable();
    std::optional<PendingUpload> fetch(const char* sql, const QVariantList& values);

    Database& database_;
};
