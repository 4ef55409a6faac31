#pragma once
// The confirm button of the server settings: as the sign-in button, without the signing-in title.
#include "controls/DVLayerColorButton.h"

class DVConfirmButton : public DVLayerColorButton {
    Q_OBJECT
public:
    explicit DVConfirmButton(QWidget* parent = nullptr);
    // The key's text of the server-settings table, 13, centred, in the colour.
    void setConfirmBtnTitle(const QString& key, const QColor& colour);
};
