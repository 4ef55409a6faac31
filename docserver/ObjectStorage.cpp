/*
 * Keeps each object as a file named by its key in one folder. open must run before the other
 * calls, since they build paths from folder_, and before any write starts, since it deletes every
 * ".part" file. The put functions differ just in how they fill the temporary file; putWith makes
 * the key, renames the file and cleans up.
 */
#include "docserver/ObjectStorage.h"

#include "docserver/Identifiers.h"
#include "docserver/SampleContent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

bool ObjectStorage::open(const QString& folder, QString* error)
{
    folder_ = folder;
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot make %1").arg(folder);
        return false;
    }
    // Leftovers of writes cut short by a crash.
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files))
        QFile::remove(QDir(folder).filePath(name));
    return true;
}

bool ObjectStorage::isKey(const QString& key)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern.match(key).hasMatch();
}

QString ObjectStorage::pathOf(const QString& key) const
{
    // An empty path is the sign for a malformed key, and exists and remove test for it.
    return isKey(key) ? QDir(folder_).filePath(key) : QString();
}

QString ObjectStorage::putWith(const std::function<bool(const QString& path)>& write)
{
    // The key must pass isKey, that is, be 32 lower-case hex digits, or pathOf would give an empty
    // path.
    const QString key = Identifiers::randomHex(16);
    const QString final = pathOf(key);
    const QString partial = final + QStringLiteral(".part");
    // QFile::rename does not replace an existing file, so a key already in use makes the put fail
    // and leaves the older object as it was.
    if (!write(partial) || !QFile::rename(partial, final)) {
        QFile::remove(partial);
        return {};
    }
    return key;
}

QString ObjectStorage::putData(const QByteArray& data)
{
    return putWith([&](const QString& path) {
        QFile file(path);
        // QFile buffers writes, so a full disk may show up only at flush; without it a short file
        // could be renamed into place.
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush();
    });
}

QString ObjectStorage::putFile(const QString& sourcePath)
{
    return putWith([&](const QString& path) { return QFile::copy(sourcePath, path); });
}

QString ObjectStorage::putGenerated(quint64 seed, qint64 size)
{
    return putWith([&](const QString& path) { return SampleContent::writeFile(path, seed, size); });
}

bool ObjectStorage::exists(const QString& key) const
{
    const QString path = pathOf(key);
    return !path.isEmpty() && QFileInfo(path).isFile();
}

qint64 ObjectStorage::size(const QString& key) const
{
    return exists(key) ? QFileInfo(pathOf(key)).size() : -1;
}

void ObjectStorage::remove(const QString& key)
{
    const QString path = pathOf(key);
    if (!path.isEmpty())
        QFile::remove(path);
}
