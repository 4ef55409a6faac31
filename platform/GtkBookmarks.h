#pragma once
// The file manager's sidebar places: the GTK bookmarks file ($XDG_CONFIG_HOME/gtk-3.0/bookmarks), one
// place a line, "URI" or "URI label". Only lines this code adds or removes change; every other line the
// user has stays as it was, byte for byte and in its place. The file is replaced in one step (a reader
// sees the old or the new file, never a part) and keeps its mode; a file that is a link is written
// through the link.
#include <QByteArrayList>
#include <QString>

class GtkBookmarks {
public:
    // The bookmarks file of the user; empty when no config folder is known.
    static QString defaultPath();

    explicit GtkBookmarks(const QString& path = defaultPath());

    // Reads the file; a missing file has no lines. False with the reason when it cannot be read.
    bool load(QString* error = nullptr);
    // Writes the lines back when they changed (making the folder when missing); true when nothing changed.
    bool save(QString* error = nullptr);

    // Adds the folder under the label unless a line already names that folder with that label.
    void add(const QString& folder, const QString& label);
    // Removes the lines with the label whose folder the predicate picks; answers how many went.
    template <typename Predicate>
    int removeIf(const QString& label, Predicate picks)
    {
        int removed = 0;
        for (qsizetype i = lines_.size() - 1; i >= 0; --i) {
            QString folder;
            if (labelOf(lines_[i], &folder) == label && !folder.isEmpty() && picks(folder)) {
                lines_.removeAt(i);
                ++removed;
            }
        }
        changed_ = changed_ || removed > 0;
        return removed;
    }
    // The folders of the lines with the label, in file order.
    QStringList foldersWithLabel(const QString& label) const;

    // The line of a folder and a label, as the file writes it.
    static QByteArray lineFor(const QString& folder, const QString& label);

private:
    // The label of a line (null when it has none) and, for a local folder, its path.
    static QString labelOf(const QByteArray& line, QString* folder);

    QString path_;
    QByteArrayList lines_;
    bool endsWithNewline_ = true;
    bool changed_ = false;
};
