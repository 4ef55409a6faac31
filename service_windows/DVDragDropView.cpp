/*
 * Filters drags down to local file paths and emits them on a drop. The three event handlers share
 * filePathList, so a drag is accepted on entry by the same test that decides the drop.
 */
#include "service_windows/DVDragDropView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QUrl>

DVDragDropView::DVDragDropView(QWidget* parent) : QWidget(parent) { setAcceptDrops(true); }

QStringList DVDragDropView::filePathList(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    // Mixed data is filtered, not refused: two local files and one web address give two paths.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << url.toLocalFile();
    }
    return paths;
}

void DVDragDropView::dragEnterEvent(QDragEnterEvent* event)
{
    if (filePathList(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // Copy is set explicitly because a source that proposes a move might otherwise remove its
    // files after the drop.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DVDragDropView::dragMoveEvent(QDragMoveEvent* event)
{
    if (filePathList(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DVDragDropView::dropEvent(QDropEvent* event)
{
    const QStringList paths = filePathList(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit dragDropFilePathList(paths);
}
