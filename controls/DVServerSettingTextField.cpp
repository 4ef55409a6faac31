/*
 * Reports focus gained and lost under two notification names, each with the field's tag, and fixes
 * the two border colours when made.
 */
#include "controls/DVServerSettingTextField.h"

#include "controls/ControlsLook.h"

DVServerSettingTextField::DVServerSettingTextField(QWidget* parent)
    : DVFocusNotifyingTextField(parent)
    , colorActive_(ControlsLook::accentRed())
    , colorDeactive_(ControlsLook::calibratedWhite(0, 0.42))
{
}

// The tag is read when posting: 0 until setTag has run, "2" after setTag(2).
void DVServerSettingTextField::postActive()
{
    post(QStringLiteral("NotificationDVServerSettingTextFieldActive"), {{QStringLiteral("Active"), QString::number(tag_)}});
}

void DVServerSettingTextField::postDeactive()
{
    post(QStringLiteral("NotificationDVServerSettingTextFieldDeactive"), {{QStringLiteral("Deactive"), QString::number(tag_)}});
}
