#pragma once
// The last requests the server received, for tests and the admin method "requestlog": the REST method
// with its query (the token left out) and body, or the object request with its range. Kept in memory
// only, as a ring of the most recent requests, since the demo server runs until it is stopped. Secret
// values of a body (tokens, passwords, tickets) are replaced before an entry is kept, and a long body is
// cut. Thread-safe.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <deque>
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
    qint64 contentLength = -1; // the Content-Length header of an object upload; -1 without one

    QJsonObject toJson() const;
};

class RequestLog {
public:
    static constexpr qsizetype kDefaultCapacity = 2000;
    static constexpr qsizetype kBodyLimit = 4096;
    // What a secret value of a body is replaced with.
    static inline const QString kRedacted = QStringLiteral("<redacted>");

    explicit RequestLog(qsizetype capacity = kDefaultCapacity);

    // Keeps the entry with its secrets replaced and its body cut; the oldest entry goes when the ring is full.
    void append(const LoggedRequest& entry);
    QList<LoggedRequest> entries() const;
    // The entries of one "service.method" (or "ping", "object").
    QList<LoggedRequest> entriesFor(const QString& target) const;
    void clear();

    // A JSON body with the value of every secret field (at any depth) replaced; any other body as it is.
    static QByteArray redactedBody(const QByteArray& body);

private:
    const qsizetype capacity_;
    mutable std::mutex mutex_;
    std::deque<LoggedRequest> entries_;
};
