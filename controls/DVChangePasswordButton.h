#pragma once
// The settings window's change-password text button. It keeps the signed-in user's information that its
// window fetched (off the main thread) for the account pane, and shows itself only for users of type
// "1"; without a reply it keeps the visibility the layout gave it.
#include "controls/DVTitleColorButton.h"

#include <QVariantMap>
#include <optional>

class DVChangePasswordButton : public DVTitleColorButton {
    Q_OBJECT
public:
    explicit DVChangePasswordButton(QWidget* parent = nullptr);
    // The user information of the sign-in; empty when the request failed.
    const std::optional<QVariantMap>& dicUserInfo() const { return dicUserInfo_; }
    void setDicUserInfo(const std::optional<QVariantMap>& userInfo);
    void setChangePasswordBtnTitle(const QColor& colour);

protected:
    void applyTitleColour(const QColor& colour) override { setChangePasswordBtnTitle(colour); }
    void mouseUp() override;

private:
    void applyUserType();
    std::optional<QVariantMap> dicUserInfo_;
};
