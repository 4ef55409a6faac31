#pragma once
// The unlocks of documents that the server did not answer, kept on disk per account: a service that ends
// (a quit, a crash, a sign-out) before it could send them again sends them after its next start, so a
// document the user closed is never left locked on the server with nobody to release it.
#include <QHash>
#include <QString>

class PendingUnlocks {
public:
    // The account's key in the file (the sign-in record's identifier); an empty one keeps nothing.
    explicit PendingUnlocks(QString account);

    // Document id -> display path, as last saved.
    QHash<QString, QString> load() const;
    void save(const QHash<QString, QString>& unlocks) const;

private:
    QString account_;
};
