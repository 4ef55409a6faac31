/*
 * Stores each user's rights on a library as one row of the members table and answers from it. The
 * listing takes the ids from that table but the details from DocumentStore, so a library shows up
 * just when it has both a member row and a stored document. Reads hold the database lock while
 * they step through their rows.
 */
#include "docserver/LibraryMembers.h"

#include "docserver/Database.h"
#include "docserver/DocumentStore.h"

#include <algorithm>

// A second call for the same pair overwrites attr and does not merge bits: 1 and then 4 leaves 4.
void LibraryMembers::setMember(const QString& library, const QString& userid, qint64 attr)
{
    database_.execute("INSERT INTO members (library, userid, attr) VALUES (?, ?, ?)"
                      " ON CONFLICT (library, userid) DO UPDATE SET attr = excluded.attr",
                      {library, userid, attr});
}

void LibraryMembers::removeMember(const QString& library, const QString& userid)
{
    database_.execute("DELETE FROM members WHERE library = ? AND userid = ?", {library, userid});
}

std::optional<qint64> LibraryMembers::rightsOf(const QString& library, const QString& userid) const
{
    auto guard = database_.lock();
    Statement row = database_.query("SELECT attr FROM members WHERE library = ? AND userid = ?", {library, userid});
    if (!row.next())
        return std::nullopt;
    // A stored attr of 0 still comes back as a value, which differs from not being a member.
    return row.integer(0);
}

QList<Document> LibraryMembers::visibleLibraries(const QString& userid) const
{
    auto guard = database_.lock();
    Statement rows = database_.query("SELECT library FROM members WHERE userid = ?", {userid});
    QStringList ids;
    while (rows.next())
        ids.append(rows.text(0));
    DocumentStore documents(database_);
    QList<Document> out;
    // An id without a document, or with one of another kind, is dropped silently.
    for (const QString& id : ids) {
        if (const auto library = documents.find(id); library && library->kind == DocumentKind::Library)
            out.append(*library);
    }
    // In the order of the client's category folders, then by name.
    static const QStringList typeOrder = {QStringLiteral("userdoc"), QStringLiteral("groupdoc"), QStringLiteral("customdoc"),
                                          QStringLiteral("sharedoc"), QStringLiteral("archivedoc")};
    // The position in typeOrder ranks first: userdoc gives 0 and sharedoc 3. A doctype outside the
    // list gives -1 and so sorts ahead of them.
    std::sort(out.begin(), out.end(), [](const Document& a, const Document& b) {
        const auto ta = typeOrder.indexOf(a.doctype), tb = typeOrder.indexOf(b.doctype);
        return ta != tb ? ta < tb : a.name < b.name;
    });
    return out;
}
