#include "docserver/UpdateArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <filesystem>

namespace UpdateArchive {

namespace {

mode_t typeBits(Entry::Type type)
{
    switch (type) {
    case Entry::Type::Folder:
        return AE_IFDIR;
    case Entry::Type::Link:
        return AE_IFLNK;
    case Entry::Type::Fifo:
        return AE_IFIFO;
    case Entry::Type::File:
    case Entry::Type::HardLink:
        break;
    }
    return AE_IFREG;
}

} // namespace

bool write(const QString& archivePath, const QList<Entry>& entries, QString* error)
{
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    bool ok = archive_write_open_filename(writer, QFile::encodeName(archivePath).constData()) == ARCHIVE_OK;
    for (const Entry& item : entries) {
        if (!ok)
            break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.toUtf8().constData());
        archive_entry_set_filetype(entry, typeBits(item.type));
        archive_entry_set_perm(entry, mode_t(item.mode));
        if (item.type == Entry::Type::Link)
            archive_entry_set_symlink(entry, item.target.toUtf8().constData());
        if (item.type == Entry::Type::HardLink)
            archive_entry_set_hardlink(entry, item.target.toUtf8().constData());
        const bool carriesData = item.type == Entry::Type::File;
        archive_entry_set_size(entry, carriesData ? item.data.size() : 0);
        ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        if (ok && carriesData && !item.data.isEmpty())
            ok = archive_write_data(writer, item.data.constData(), size_t(item.data.size())) == item.data.size();
        archive_entry_free(entry);
    }
    if (!ok && error)
        *error = QString::fromUtf8(archive_error_string(writer));
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

QList<Entry> entriesOf(const QString& sourcePath, const QString& prefix)
{
    const QFileInfo info(sourcePath);
    const int permissions = (info.isExecutable() || info.isDir()) ? 0755 : 0644;
    if (info.isSymLink())
        return {Entry{prefix, Entry::Type::Link, {}, QFile::decodeName(QByteArray::fromStdString(std::filesystem::read_symlink(QFile::encodeName(sourcePath).toStdString()).string())), 0777}};
    if (info.isDir()) {
        QList<Entry> entries{Entry{prefix, Entry::Type::Folder, {}, {}, permissions}};
        const QStringList names = QDir(sourcePath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& name : names)
            entries << entriesOf(sourcePath + QLatin1Char('/') + name, prefix + QLatin1Char('/') + name);
        return entries;
    }
    QFile file(sourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return {Entry{prefix, Entry::Type::File, file.readAll(), {}, permissions}};
}

bool pack(const QString& archivePath, const QString& topFolder, const QList<QPair<QString, QString>>& sources, QString* error)
{
    QList<Entry> entries{Entry{topFolder, Entry::Type::Folder, {}, {}, 0755}};
    QStringList folders;
    for (const auto& [source, name] : sources) {
        // The folders on the way to a packed item come before it.
        const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QString path = topFolder;
        for (int i = 0; i + 1 < parts.size(); ++i) {
            path += QLatin1Char('/') + parts.at(i);
            if (!folders.contains(path)) {
                folders << path;
                entries << Entry{path, Entry::Type::Folder, {}, {}, 0755};
            }
        }
        entries << entriesOf(source, topFolder + QLatin1Char('/') + parts.join(QLatin1Char('/')));
    }
    return write(archivePath, entries, error);
}

} // namespace UpdateArchive
