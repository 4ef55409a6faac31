#pragma once
// The sign-in window's password field: its text is never shown, copied or cut.
#include "controls/DVFocusNotifyingTextField.h"

class DVPasswordsTextField : public DVFocusNotifyingTextField {
    Q_OBJECT
public:
    explicit DVPasswordsTextField(QWidget* parent = nullptr);

protected:
    void postActive() override;
    void postDeactive() override;
};
