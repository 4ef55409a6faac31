#pragma once
// The documents' external links: one per document at most, made by a user who may download it, open to
// anyone who has the link until its end time.
#include <QString>
#include <optional>

class Database;

struct ExternalLink {
    QString docid;
    QString userid; // who opened it
    QString token;  // the link's own part: random text, the only secret of the link
    qint64 endtime = 0; // microseconds since 1970
};

class LinkStore {
public:
    explicit LinkStore(Database& database) : database_(database) {}

    // The document's link, when it has one that has not ended.
    std::optional<ExternalLink> forDocument(const QString& docid) const;
    // The link of that token, when it has not ended.
    std::optional<ExternalLink> forToken(const QString& token) const;
    // Opens the document's link until endtime; a link already open keeps its token and takes the new end.
    ExternalLink open(const QString& docid, const QString& userid, qint64 endtime);
    void close(const QString& docid);

private:
    std::optional<ExternalLink> find(const char* sql, const QString& key) const;

    Database& database_;
};
