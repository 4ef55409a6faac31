#pragma once
// The cancel button of the server settings: a picture per mouse state and a gray title. The pressed
// picture stays after a click until the pointer leaves.
#include "controls/DVCustomButton.h"

class DVCancelButton : public DVCustomButton {
    Q_OBJECT
public:
    explicit DVCancelButton(QWidget* parent = nullptr);
    // The key's text of the server-settings table, 13, centred, in the colour.
    void setCancelBtnTitle(const QString& key, const QColor& colour);

protected:
    void pointerEntered() override;
    void pointerLeft() override;
    void mouseDown() override;
    void mouseUp() override;
};
