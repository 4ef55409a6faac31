#pragma once
// Writes update archives (gzip-compressed tar) as the server offers them: install trees packed under one
// top folder, or any list of entries, for archives a client must refuse.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace UpdateArchive {

struct Entry {
    enum class Type { File, Folder, Link, HardLink, Fifo };
    QString name; // as written into the archive, unchecked
    Type type = Type::File;
    QByteArray data{};
    QString target{}; // Link and HardLink
    int mode = 0644;
};

// Writes the entries in order; false (with error) when the file cannot be written.
bool write(const QString& archivePath, const QList<Entry>& entries, QString* error = nullptr);

// The entries of a folder tree or a single file (links kept as links), named below prefix.
QList<Entry> entriesOf(const QString& sourcePath, const QString& prefix);

// Packs each (source path, name below the top folder) under the one top folder.
bool pack(const QString& archivePath, const QString& topFolder, const QList<QPair<QString, QString>>& sources,
          QString* error = nullptr);

} // namespace UpdateArchive
