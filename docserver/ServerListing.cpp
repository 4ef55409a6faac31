/*
 * Finds documents by path and prepares folder listings with locks, digests and readable holders
 * and times. entriesOf sorts a folder's children and passes them to describe, which keeps that
 * order.
 */
#include "docserver/ServerListing.h"

#include "docserver/ContentDigests.h"
#include "docserver/NameRules.h"
#include "docserver/ServerContext.h"

#include <QDateTime>
#include <algorithm>

namespace ServerListing {

// The library with the most matching levels wins: for "Team/Design/a.txt", "Team\Design" (2) beats
// "Team" (1), and the walk then looks up "a.txt". If a child is missing, no shorter library is
// tried. An empty path finds nothing.
std::optional<Document> documentAtPath(ServerContext& context, const QList<Document>& libraries,
                                       const QString& path)
{
    const QStringList levels = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    std::optional<Document> best;
    qsizetype bestLevels = 0;
    for (const Document& library : libraries) {
        const QStringList name = library.name.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
        // Skips names that could not beat the best match, and names longer than the path, which
        // keeps levels.at(i) below in range.
        if (name.size() <= bestLevels || name.size() > levels.size())
            continue;
        bool matches = true;
        for (qsizetype i = 0; i < name.size() && matches; ++i)
            matches = NameRules::sameName(name.at(i), levels.at(i));
        if (matches) {
            best = library;
            bestLevels = name.size();
        }
    }
    if (!best)
        return std::nullopt;
    Document current = *best;
    for (qsizetype i = bestLevels; i < levels.size(); ++i) {
        const auto child = context.documents.childNamed(current.docid, levels.at(i));
        if (!child)
            return std::nullopt;
        current = *child;
    }
    return current;
}

QList<Entry> describe(ServerContext& context, const QList<Document>& documents)
{
    QList<Entry> entries;
    {
        // One guard covers all the lock lookups and ends with this block, before the slower digest
        // work.
        auto guard = context.database.lock();
        for (const Document& document : documents) {
            Entry entry{document, {}, std::nullopt};
            if (document.kind == DocumentKind::File)
                entry.lock = context.locks.lockOf(document.docid);
            entries.append(entry);
        }
    }
    // Digests read object files: outside the database lock.
    for (Entry& entry : entries) {
        if (entry.document.kind != DocumentKind::File || entry.document.object.isEmpty())
            continue;
        if (const auto digests = ContentDigests::ofObject(context, entry.document.object))
            entry.md5 = digests->md5;
    }
    return entries;
}

QList<Entry> entriesOf(ServerContext& context, const QString& folderDocid)
{
    QList<Document> children = context.documents.children(folderDocid);
    std::sort(children.begin(), children.end(), [](const Document& a, const Document& b) {
        // Folders come before files; names are compared only within the same kind.
        if (a.isFolder() != b.isFolder())
            return a.isFolder();
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return describe(context, children);
}

// Gives "name (account)", or the bare userid when no account has it.
QString holderOf(ServerContext& context, const DocumentLock& lock)
{
    const auto holder = context.accounts.byUserId(lock.userid);
    return holder ? QStringLiteral("%1 (%2)").arg(holder->name, holder->account) : lock.userid;
}

// Drops fractions of a second: 1500000 becomes 1500 ms and shows as 1970-01-01 00:00:01 UTC.
QString timeText(qint64 microseconds)
{
    return QDateTime::fromMSecsSinceEpoch(microseconds / 1000, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

} // namespace ServerListing
