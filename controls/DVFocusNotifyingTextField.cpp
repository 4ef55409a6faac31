#include "controls/DVFocusNotifyingTextField.h"

#include "platform/NotificationCenter.h"

#include <QFocusEvent>

namespace {

// Window activation and popups take the focus away and give it back without the field losing its
// place as the window's focus widget.
bool comesFromWindowOrPopup(const QFocusEvent* event)
{
    return event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason;
}

} // namespace

DVFocusNotifyingTextField::DVFocusNotifyingTextField(QWidget* parent)
    : QLineEdit(parent)
{
}

void DVFocusNotifyingTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (holdsWindowFocus_ && comesFromWindowOrPopup(event))
        return;
    holdsWindowFocus_ = true;
    postActive();
}

void DVFocusNotifyingTextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (!holdsWindowFocus_ || comesFromWindowOrPopup(event))
        return;
    holdsWindowFocus_ = false;
    postDeactive();
}

void DVFocusNotifyingTextField::post(const QString& name, const QVariantMap& userInfo)
{
    NotificationCenter::defaultCenter().postNotificationName(name, userInfo);
}
