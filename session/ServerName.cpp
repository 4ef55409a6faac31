/*
 * Checks names and slash-separated paths with one rule per component, and refuses a path whole
 * rather than repairing it.
 */
#include "session/ServerName.h"

#include <QStringList>

namespace ServerName {

bool isAcceptableName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString acceptableNamePath(const QString& namePath)
{
    qsizetype first = 0;
    qsizetype end = namePath.size();
    while (first < end && namePath.at(first) == QLatin1Char('/'))
        ++first;
    while (end > first && namePath.at(end - 1) == QLatin1Char('/'))
        --end;
    const QString trimmed = namePath.mid(first, end - first);
    if (trimmed.isEmpty())
        return {};
    // split keeps empty parts, so each one is tested too. "/a/b/" comes back as "a/b", while
    // "/a/../b" gives a null string.
    for (const QString& component : trimmed.split(QLatin1Char('/'))) {
        if (!isAcceptableName(component))
            return {};
    }
    return trimmed;
}

} // namespace ServerName
