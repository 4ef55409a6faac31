/*
 * Reads a bookmarks file into memory as raw lines, adds labelled folders and writes the lines
 * back. Call load first, as it resets the shared state: the lines, the changed flag and whether
 * the text ended in a newline. add alters only memory and marks the change, and save writes
 * nothing without that mark. Lines are kept as bytes and parsed only for comparison, so entries
 * that cannot be understood survive a save unchanged.
 */
#include "platform/GtkBookmarks.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

QString GtkBookmarks::defaultPath()
{
    const QString config = Paths::configHome();
    return config.isEmpty() ? QString() : config + QStringLiteral("/gtk-3.0/bookmarks");
}

GtkBookmarks::GtkBookmarks(const QString& path) : path_(path) {}

bool GtkBookmarks::load(QString* error)
{
    lines_.clear();
    changed_ = false;
    endsWithNewline_ = true;
    if (path_.isEmpty()) {
        if (error)
            *error = QStringLiteral("no config folder is known");
        return false;
    }
    QFile file(path_);
    // A missing file counts as an empty list, not as a failure; save creates it later.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path_, file.errorString());
        return false;
    }
    const QByteArray content = file.readAll();
    if (content.isEmpty())
        return true;
    endsWithNewline_ = content.endsWith('\n');
    lines_ = content.split('\n');
    // Splitting after a final newline leaves an empty last piece: "a\nb\n" gives "a", "b" and "".
    // Keeping it would add a blank line at the next save.
    if (endsWithNewline_)
        lines_.removeLast();
    return true;
}

bool GtkBookmarks::save(QString* error)
{
    if (!changed_)
        return true;
    // Written through a link to the file the link names, so a linked bookmarks file stays linked.
    const QFileInfo info(path_);
    // The canonical path is empty for a link whose target does not exist; the link's own path is
    // used then.
    const QString target = info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : path_;
    if (!QDir().mkpath(QFileInfo(target).path())) {
        if (error)
            *error = QStringLiteral("%1: the folder cannot be made").arg(target);
        return false;
    }
    const bool existed = QFileInfo::exists(target);
    const QFileDevice::Permissions mode = existed ? QFile::permissions(target) : QFileDevice::Permissions();
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(target, file.errorString());
        return false;
    }
    QByteArray content = lines_.join('\n');
    if (!lines_.isEmpty() && endsWithNewline_)
        content += '\n';
    // Set before the commit, so the new file already has the old permissions when it takes the
    // target's place.
    if (existed)
        file.setPermissions(mode);
    // A short write or a failed commit leaves the previous file in place, and the changed flag
    // stays set, so save can be tried again.
    if (file.write(content) != content.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(target, file.errorString());
        return false;
    }
    changed_ = false;
    return true;
}

void GtkBookmarks::add(const QString& folder, const QString& label)
{
    const QString clean = QDir::cleanPath(folder);
    for (const QByteArray& line : lines_) {
        QString named;
        // labelOf also fills in named, so it has to be evaluated before the folder comparison.
        // Both label and folder must match: the same folder under another label is added as a new
        // line.
        if (labelOf(line, &named) == label && named == clean)
            return;
    }
    if (!endsWithNewline_ && !lines_.isEmpty())
        endsWithNewline_ = true; // the new line goes after the last one, not into it
    lines_.append(lineFor(clean, label));
    changed_ = true;
}

QStringList GtkBookmarks::foldersWithLabel(const QString& label) const
{
    QStringList folders;
    for (const QByteArray& line : lines_) {
        QString folder;
        if (labelOf(line, &folder) == label && !folder.isEmpty())
            folders << folder;
    }
    return folders;
}

QByteArray GtkBookmarks::lineFor(const QString& folder, const QString& label)
{
    return QUrl::fromLocalFile(QDir::cleanPath(folder)).toEncoded() + ' ' + label.toUtf8();
}

QString GtkBookmarks::labelOf(const QByteArray& line, QString* folder)
{
    // Only the first space separates, so a label may itself contain spaces. Without a space, the
    // whole line is the address and the label is a null string.
    const qsizetype space = line.indexOf(' ');
    const QByteArray uri = space < 0 ? line : line.left(space);
    const QUrl url = QUrl::fromEncoded(uri, QUrl::StrictMode);
    *folder = url.isValid() && url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
    return space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1));
}
