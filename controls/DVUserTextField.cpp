/*
 * Answers the base field's two hooks by posting a notification name of its own for each.
 */
#include "controls/DVUserTextField.h"

DVUserTextField::DVUserTextField(QWidget* parent)
    : DVFocusNotifyingTextField(parent)
{
}

void DVUserTextField::postActive()
{
    post(QStringLiteral("NotificationUserActive"));
}

void DVUserTextField::postDeactive()
{
    post(QStringLiteral("NotificationUserDeactive"));
}
