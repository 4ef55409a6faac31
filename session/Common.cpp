/*
 * Takes values out of server texts and compares or classifies paths, working on the strings alone
 * except for getRootPath, which looks for a file. The path functions share lastPathComponent, and
 * lockHolderFromCauseMessage is catchValue with a fixed pattern. Failure shows as an empty or null
 * result, so callers have to test for it.
 */
#include "session/Common.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace {

// The last path component the way the other platform gives it: trailing slashes do not count.
QString lastPathComponent(const QString& path)
{
    // "/a/b/" gives "b". The size check keeps the root, so "/" and "//" both give "/".
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString withoutOwnLastComponent(const QString& path)
{
    // Removes the text wherever it occurs, not just at the end: "/x/one" gives "/x/", but
    // "/data/a" gives "/dt/". The root gives an empty text.
    QString result = path;
    const QString last = lastPathComponent(path);
    if (!last.isEmpty())
        result.remove(last);
    return result;
}

} // namespace

QString Common::catchValue(const QString& text, const QString& regex)
{
    const QRegularExpression expression(regex, QRegularExpression::DotMatchesEverythingOption
                                                   | QRegularExpression::UseUnicodePropertiesOption);
    if (!expression.isValid()) {
        Log::write(QStringLiteral("regex error is %1").arg(expression.errorString()));
        return {};
    }
    if (expression.captureCount() < 1)
        return {};
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch())
        return {};
    return match.captured(1);
}

QByteArray Common::getDataWithBoundary(const QString& boundary, const QByteArray& data)
{
    // The mark has to include the dashes that precede it in the body, since exactly two bytes are
    // cut at each end. With the mark "--B", the body "--B\r\nhi\r\n--B\r\nx\r\n--B--" gives
    // "\r\nhi\r\n" between the first two marks, and then "hi". The search runs from the end, so
    // the last three marks count.
    const QByteArray mark = boundary.toUtf8();
    if (mark.isEmpty())
        return {};
    // Before the closing boundary, then before the second one; what follows the first boundary is the
    // first part with its two line breaks.
    const qsizetype closing = data.lastIndexOf(mark);
    if (closing < 0)
        return {};
    const QByteArray beforeClosing = data.left(closing);
    const qsizetype second = beforeClosing.lastIndexOf(mark);
    if (second < 0)
        return {};
    const QByteArray firstPart = beforeClosing.left(second);
    const qsizetype first = firstPart.lastIndexOf(mark);
    if (first < 0)
        return {};
    const QByteArray content = firstPart.mid(first + mark.size());
    if (content.size() < 4)
        return {};
    return content.mid(2, content.size() - 4);
}

bool Common::isParentPathSame(const QString& path, const QString& otherPath)
{
    return withoutOwnLastComponent(path) == withoutOwnLastComponent(otherPath);
}

QString Common::getRootPath()
{
    const QString resource = Paths::resourcePath(QStringLiteral("dorvane.sqlite"));
    if (resource.isEmpty() || !QFileInfo::exists(resource))
        return {};
    QString root = resource;
    root.replace(lastPathComponent(resource), QStringLiteral("DocRoot/"));
    return root;
}

bool Common::isUndeleteNode(const QString& path)
{
    if (path.isNull())
        return false;
    // "/a" counts 2 and is true, "/a/b" counts 3 and is false. An empty text that is not null
    // counts 0 and is true.
    const qsizetype components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size()
                                 + (path.startsWith(QLatin1Char('/')) ? 1 : 0);
    return components < 3;
}

QString Common::lockHolderFromCauseMessage(const QString& causemsg)
{
    return catchValue(causemsg, QStringLiteral("locked by\\s*(.*?)\\s*\uFF08"));
}
