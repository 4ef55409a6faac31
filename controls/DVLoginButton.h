#pragma once
// The sign-in button: a layer colour per mouse state, its own enabled flag (off when made), and the
// signing-in title while a sign-in runs.
#include "controls/DVLayerColorButton.h"

class DVLoginButton : public DVLayerColorButton {
    Q_OBJECT
public:
    explicit DVLoginButton(QWidget* parent = nullptr);
    // The key's text of the sign-in window's table, bold 13, centred, in the colour.
    void setLoginBtnTitle(const QString& key, const QColor& colour);

protected:
    void releasedWhileEnabled() override;
};
