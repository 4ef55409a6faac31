/*
 * Tells owner files from ordinary names by their marks, strips those marks to get the name pointed
 * at, and uses that name either as a key for ordering work or to pick documents from a listing.
 * The lock form is tested first and needs an exact match, while the other form works by suffix.
 */
#include "Diskmere/OwnerFileNames.h"

namespace OwnerFileNames {

namespace {

const QString kOwnerMark = QStringLiteral("~$");
const QString kLockPrefix = QStringLiteral(".~lock.");
const QString kLockSuffix = QStringLiteral("#");
// A shortened owner name keeps more than this many characters before its extension.
constexpr qsizetype kShortenedStemMinimum = 5;

bool isLockFileName(const QString& name)
{
    // The size test demands at least one character between the marks: ".~lock.#" has 8 characters,
    // exactly 7 + 1, and is refused.
    return name.size() > kLockPrefix.size() + kLockSuffix.size() && name.startsWith(kLockPrefix)
        && name.endsWith(kLockSuffix);
}

QString lockedDocumentName(const QString& lockName)
{
    return lockName.mid(kLockPrefix.size(), lockName.size() - kLockPrefix.size() - kLockSuffix.size());
}

QString ownedName(const QString& ownerName)
{
    return QString(ownerName).remove(kOwnerMark);
}

// The text after the last dot of the name; empty without one (or for a name that only starts with a dot).
QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString lastComponent(const QString& path)
{
    // Without a slash lastIndexOf() gives -1, so the cut starts at 0 and the whole path is the
    // name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

bool isOwnerFileName(const QString& name)
{
    return isLockFileName(name) || name.contains(kOwnerMark);
}

QString documentKey(const QString& ownerPath)
{
    const QString name = lastComponent(ownerPath);
    const QString folder = ownerPath.left(ownerPath.size() - name.size());
    const QString document = isLockFileName(name) ? lockedDocumentName(name) : ownedName(name);
    // The folder keeps its trailing slash: "/A/~$Memo.docx" and "/A/.~lock.Memo.docx#" both become
    // "/a/memo.docx".
    return (folder + document).toCaseFolded();
}

QStringList candidateDocuments(const QString& ownerName, const QStringList& listedNames)
{
    if (isLockFileName(ownerName)) {
        const QString document = lockedDocumentName(ownerName);
        return listedNames.contains(document) ? QStringList{document} : QStringList();
    }
    if (!ownerName.contains(kOwnerMark))
        return {};
    const QString owned = ownedName(ownerName);
    const qsizetype stem = owned.size() - (extensionOf(owned).size() + 1);
    QStringList candidates;
    for (const QString& name : listedNames) {
        if (!name.endsWith(owned) || name == ownerName)
            continue;
        const qsizetype longer = name.size() - owned.size();
        // For "~$port2024.docx" the stem is 13 - 5 = 8, so "Report2024.docx", 2 longer, counts.
        // For "~$Memo.docx" it is 4, so "MyMemo.docx" does not.
        if ((longer == 1 || longer == 2) && stem > kShortenedStemMinimum)
            candidates << name;
        else if (name == owned)
            candidates << name;
    }
    return candidates;
}

} // namespace OwnerFileNames
