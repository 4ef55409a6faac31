/*
 * Keeps a bounded in-memory list of requests with secret JSON fields masked. append() masks and
 * shortens the body, then stores the entry under the mutex and drops the oldest beyond the
 * capacity. Readers get copies, so they can go through them without holding the lock. The query is
 * stored as given: callers strip its secret parameter beforehand with queryWithoutParameter().
 */
#include "docserver/RequestLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace {

// Field names that carry a secret: the session token, passwords old and new, a sign-in ticket and alike.
bool isSecretField(const QString& name)
{
    // These are matched as parts of the lower-cased name, so "tokenid" and "newPassword" both
    // count. A harmless field such as "ticketCount" is masked as well.
    static const QStringList parts{QStringLiteral("token"),  QStringLiteral("password"), QStringLiteral("passwd"),
                                   QStringLiteral("pwd"),    QStringLiteral("ticket"),   QStringLiteral("secret"),
                                   QStringLiteral("signature")};
    const QString lower = name.toLower();
    for (const QString& part : parts) {
        if (lower.contains(part))
            return true;
    }
    return false;
}

// Rebuilds the value recursively, since Qt's JSON containers are copies. The flag is only ever set
// to true, so the caller starts it at false.
QJsonValue redacted(const QJsonValue& value, bool* changed)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // The whole value goes, even an object or array, without looking inside it.
            if (isSecretField(it.key())) {
                it.value() = RequestLog::kRedacted;
                *changed = true;
            } else {
                it.value() = redacted(it.value(), changed);
            }
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = redacted(*it, changed);
        return array;
    }
    return value;
}

} // namespace

QString queryWithoutParameter(const std::string& target, const QString& parameter)
{
    const QString text = QString::fromStdString(target);
    const int question = text.indexOf(QLatin1Char('?'));
    if (question < 0)
        return {};
    // The "=" is part of the comparison, so leaving out "tokenid" keeps "tokenid2=x". For example
    // "/v1/dir?method=list&tokenid=abc" gives "method=list".
    const QString prefix = parameter + QLatin1Char('=');
    QStringList kept;
    for (const QString& item : text.mid(question + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        if (!item.startsWith(prefix))
            kept.append(item);
    }
    return kept.join(QLatin1Char('&'));
}

QJsonObject LoggedRequest::toJson() const
{
    // Bytes that are not valid UTF-8, such as a character split by the body limit, turn into
    // replacement characters here.
    return {{QStringLiteral("port"), port},   {QStringLiteral("service"), service},
            {QStringLiteral("method"), method}, {QStringLiteral("query"), query},
            {QStringLiteral("body"), QString::fromUtf8(body)}, {QStringLiteral("range"), range},
            {QStringLiteral("docid"), docid}, {QStringLiteral("content_length"), contentLength}};
}

// A capacity of zero or less becomes 1, so the newest entry is always kept.
RequestLog::RequestLog(qsizetype capacity) : capacity_(capacity > 0 ? capacity : 1) {}

QByteArray RequestLog::redactedBody(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return body;
    bool changed = false;
    const QJsonValue value = redacted(document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()), &changed);
    // Bodies without secrets keep their bytes (and layout) exactly.
    if (!changed)
        return body;
    // A changed body is written anew in compact form with its keys sorted, so its layout can
    // differ from what was received.
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

void RequestLog::append(const LoggedRequest& entry)
{
    // Copying and masking happen before the lock is taken, so parsing a large body does not hold
    // up other threads.
    LoggedRequest kept = entry;
    // Secrets go before the cut, so that a secret never survives in a body that no longer parses.
    kept.body = redactedBody(entry.body).left(kBodyLimit);
    std::lock_guard guard(mutex_);
    entries_.push_back(std::move(kept));
    while (qsizetype(entries_.size()) > capacity_)
        entries_.pop_front();
}

QList<LoggedRequest> RequestLog::entries() const
{
    std::lock_guard guard(mutex_);
    return QList<LoggedRequest>(entries_.begin(), entries_.end());
}

QList<LoggedRequest> RequestLog::entriesFor(const QString& target) const
{
    QList<LoggedRequest> out;
    // entries() takes the lock itself; taking it here too would deadlock, because std::mutex is
    // not recursive.
    for (const LoggedRequest& e : entries()) {
        // A "dir" request for "list" is named "dir.list", while ping and object requests go by
        // their service alone, whatever the method.
        const QString name = e.service == QLatin1String("ping") || e.service == QLatin1String("object")
                                 ? e.service
                                 : e.service + QLatin1Char('.') + e.method;
        if (name == target)
            out.append(e);
    }
    return out;
}

void RequestLog::clear()
{
    std::lock_guard guard(mutex_);
    entries_.clear();
}
