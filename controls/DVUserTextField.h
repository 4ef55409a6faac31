/*
 * Differs from its base only in the names its two overridden hooks post.
 */
#pragma once
// The sign-in window's user-name field.
#include "controls/DVFocusNotifyingTextField.h"

class DVUserTextField : public DVFocusNotifyingTextField {
    Q_OBJECT
public:
    explicit DVUserTextField(QWidget* parent = nullptr);

protected:
    void postActive() override;
    void postDeactive() override;
};
