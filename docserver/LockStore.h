#pragma once
// Document locks of the auto-lock service. A lock belongs to one user's session; it lasts for the lock
// lifetime and is kept alive by the client's refresh. An expired lock counts as absent.
#include <QList>
#include <QString>
#include <optional>

class Database;

struct DocumentLock {
    QString docid;
    QString userid;
    QString session; // the session key of the token that took it
    qint64 expiresAt = 0; // milliseconds since 1970
};

class LockStore {
public:
    LockStore(Database& database, qint64 lifetimeMilliseconds) : database_(database), lifetime_(lifetimeMilliseconds) {}

    // The lock on the document, when one is held and not expired.
    std::optional<DocumentLock> lockOf(const QString& docid) const;
    // Takes or renews the lock for the session.
    void take(const QString& docid, const QString& userid, const QString& session);
    void release(const QString& docid);
    // Moves the expiry of the user's lock on the document on; false when the user holds none.
    bool refresh(const QString& docid, const QString& userid);
    // The locks held on any of the documents.
    QList<DocumentLock> locksAmong(const QStringList& docids) const;

private:
    Database& database_;
    qint64 lifetime_;
};
