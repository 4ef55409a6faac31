#include "docserver/RequestLog.h"

#include <QStringList>

QString queryWithoutParameter(const std::string& target, const QString& parameter)
{
    const QString text = QString::fromStdString(target);
    const int question = text.indexOf(QLatin1Char('?'));
    if (question < 0)
        return {};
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
    return {{QStringLiteral("port"), port},   {QStringLiteral("service"), service},
            {QStringLiteral("method"), method}, {QStringLiteral("query"), query},
            {QStringLiteral("body"), QString::fromUtf8(body)}, {QStringLiteral("range"), range},
            {QStringLiteral("docid"), docid}};
}

void RequestLog::append(const LoggedRequest& entry)
{
    std::lock_guard guard(mutex_);
    entries_.append(entry);
}

QList<LoggedRequest> RequestLog::entries() const
{
    std::lock_guard guard(mutex_);
    return entries_;
}

QList<LoggedRequest> RequestLog::entriesFor(const QString& target) const
{
    QList<LoggedRequest> out;
    for (const LoggedRequest& e : entries()) {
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
