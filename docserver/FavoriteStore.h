/*
 * Holds no favourites in memory: its calls go to the database passed in, which must outlive the
 * store.
 */
#pragma once
// The users' favourite documents.
#include <QString>

class Database;

class FavoriteStore {
public:
    explicit FavoriteStore(Database& database) : database_(database) {}

    void add(const QString& userid, const QString& docid);
    void remove(const QString& userid, const QString& docid);
    bool isFavorite(const QString& userid, const QString& docid) const;

private:
    Database& database_;
};
