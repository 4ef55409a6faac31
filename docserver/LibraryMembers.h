#pragma once
// Who may see a library and with which rights: one row per library and user. A library no member row
// names is invisible to that user (the server answers as if it did not exist).
#include "docserver/Document.h"

#include <QList>
#include <optional>

class Database;

class LibraryMembers {
public:
    explicit LibraryMembers(Database& database) : database_(database) {}

    void setMember(const QString& library, const QString& userid, qint64 attr);
    void removeMember(const QString& library, const QString& userid);
    // The user's rights on the library; empty when the user is no member.
    std::optional<qint64> rightsOf(const QString& library, const QString& userid) const;
    // The libraries the user is a member of.
    QList<Document> visibleLibraries(const QString& userid) const;

private:
    Database& database_;
};
