#pragma once
// Every request the server received, for tests to read: the REST method with its query (the token left
// out) and body, or the object request with its range. Kept in memory only. Thread-safe.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <mutex>
#include <string>

// The query of a request target with one parameter left out (the token, an object URL's signature): the
// form the log keeps.
QString queryWithoutParameter(const std::string& target, const QString& parameter);

struct LoggedRequest {
    QString port;    // "auth" or "file"
    QString service; // "dir", "auth1", "ping", "object"
    QString method;  // "list", ...; for "object" the HTTP method
    QString query;   // the URL's query without "tokenid" (and without an object URL's signature)
    QByteArray body;
    QString range;   // the Range header of an object request
    QString docid;   // the document an object request reads

    QJsonObject toJson() const;
};

class RequestLog {
public:
    void append(const LoggedRequest& entry);
    QList<LoggedRequest> entries() const;
    // The entries of one "service.method" (or "ping", "object").
    QList<LoggedRequest> entriesFor(const QString& target) const;
    void clear();

private:
    mutable std::mutex mutex_;
    QList<LoggedRequest> entries_;
};
