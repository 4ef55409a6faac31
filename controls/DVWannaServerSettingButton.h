#pragma once
// The sign-in window's button that opens the server settings: a picture per mouse state.
#include "controls/DVCustomButton.h"

class DVWannaServerSettingButton : public DVCustomButton {
    Q_OBJECT
public:
    explicit DVWannaServerSettingButton(QWidget* parent = nullptr);

protected:
    void pointerEntered() override;
    void pointerLeft() override;
    void mouseDown() override;
    void mouseUp() override;
};
