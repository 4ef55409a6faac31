#include "app/ControllerWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>

ControllerWindow::ControllerWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
}

void ControllerWindow::closeEvent(QCloseEvent* event)
{
    if (!shouldClose_ || shouldClose_())
        event->accept();
    else
        event->ignore();
}

void ControllerWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && ignoresEscape_) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && escapeAction_) {
        event->accept();
        escapeAction_();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ControllerWindow::present()
{
    show();
    raise();
    activateWindow();
}
