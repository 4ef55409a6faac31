#pragma once
// The users' favourite documents.
#include <QString>
#include <QStringList>

class Database;

class FavoriteStore {
public:
    explicit FavoriteStore(Database& database) : database_(database) {}

    void add(const QString& userid, const QString& docid);
    void remove(const QString& userid, const QString& docid);
    bool isFavorite(const QString& userid, const QString& docid) const;
    // The user's favourite documents, in the order they were added.
    QStringList documentsOf(const QString& userid) const;

private:
    Database& database_;
};
