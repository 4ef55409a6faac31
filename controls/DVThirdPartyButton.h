#pragma once
// The button that signs in through the outside identity service: a layer colour per mouse state, never
// disabled.
#include "controls/DVLayerColorButton.h"

class DVThirdPartyButton : public DVLayerColorButton {
    Q_OBJECT
public:
    explicit DVThirdPartyButton(QWidget* parent = nullptr);
    QColor color_ThirdLoginNormal() const { return color_Normal(); }
    QColor color_ThirdLoginMouseEnter() const { return color_MouseEnter(); }
    QColor color_ThirdLoginMouseDown() const { return color_MouseDown(); }
    // The key's text of the sign-in window's table, bold 13, centred, in the colour.
    void setThirdPartyLoginTitle(const QString& key, const QColor& colour);
};
