/*
 * Lets the controller's callback answer close requests and can swallow Escape before QWidget sees
 * it; present() also raises and activates, since show() alone does not lift a window already
 * visible.
 */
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
    QWidget::keyPressEvent(event);
}

void ControllerWindow::present()
{
    show();
    raise();
    activateWindow();
}
