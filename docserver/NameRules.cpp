/*
 * Judges names and finds free ones by string work alone; freeName compares through sameName, so
 * "REPORT.docx" counts as taken when "Report.docx" is.
 */
#include "docserver/NameRules.h"

namespace NameRules {

bool isValidName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Bytes count here, not characters: 85 characters of three UTF-8 bytes each make 255 and pass,
    // 86 make 258 and fail.
    if (name.toUtf8().size() > 255)
        return false;
    // front() and back() need at least one character, which the empty test above ensures.
    if (name.front().isSpace() || name.back().isSpace())
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
        if (QStringLiteral("\\/:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString freeName(const QString& wished, const QStringList& taken, bool isFile)
{
    auto isTaken = [&](const QString& candidate) {
        for (const QString& t : taken) {
            if (sameName(t, candidate))
                return true;
        }
        return false;
    };
    if (!isTaken(wished))
        return wished;
    QString base = wished;
    QString extension;
    const int dot = wished.lastIndexOf(QLatin1Char('.'));
    // The last dot splits, unless it is at index 0: "a.tar.gz" becomes "a.tar(1).gz", but
    // ".profile" becomes ".profile(1)".
    if (isFile && dot > 0) {
        base = wished.left(dot);
        extension = wished.mid(dot);
    }
    for (int n = 1;; ++n) {
        const QString candidate = base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')') + extension;
        if (!isTaken(candidate))
            return candidate;
    }
}

} // namespace NameRules
