#include "controls/DVReadProcotolButton.h"

#include "platform/NotificationCenter.h"

#include <QMouseEvent>

DVReadProcotolButton::DVReadProcotolButton(QWidget* parent)
    : QCheckBox(parent)
{
    connect(this, &QCheckBox::stateChanged, this, &DVReadProcotolButton::postState);
}

void DVReadProcotolButton::postState(int state)
{
    NotificationCenter::defaultCenter().postNotificationName(
        state == Qt::Checked ? QStringLiteral("NotificationAlreadyReadUserProcotol") : QStringLiteral("NotificationNotReadUserProcotol"));
}

void DVReadProcotolButton::mousePressEvent(QMouseEvent* event)
{
    // The press is swallowed: no pressed look, no tracking.
    event->accept();
}

void DVReadProcotolButton::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void DVReadProcotolButton::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // Ticked when it was off; off from on and from the mixed state.
    setCheckState(checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
}
