#pragma once
// The drop area of the direct-upload window: takes a drag that carries local files (copy) and hands their
// full paths, in order, to dragDropFilePathList. A drag with no local file (text, a web address, a remote
// URL) is refused. Main thread only.
#include <QMimeData>
#include <QStringList>
#include <QWidget>

class DVDragDropView : public QWidget {
    Q_OBJECT
public:
    explicit DVDragDropView(QWidget* parent = nullptr);

    // The local paths of the data's URLs; empty when it names none (other URLs are left out).
    static QStringList filePathList(const QMimeData* data);

signals:
    void dragDropFilePathList(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
