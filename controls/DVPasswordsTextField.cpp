#include "controls/DVPasswordsTextField.h"

DVPasswordsTextField::DVPasswordsTextField(QWidget* parent)
    : DVFocusNotifyingTextField(parent)
{
    // The password echo also keeps the text from the clipboard and from input methods.
    setEchoMode(QLineEdit::Password);
}

void DVPasswordsTextField::postActive()
{
    post(QStringLiteral("NotificationPasswordsActive"));
}

void DVPasswordsTextField::postDeactive()
{
    post(QStringLiteral("NotificationPasswordsDeactive"));
}
