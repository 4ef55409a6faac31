#pragma once
// How the sign-in window opens the change-password window after the server demanded a new password.
// The application installs nothing: the sign-in window then makes its own change-password controller.
class ChangePasswordWindowOpener {
public:
    virtual ~ChangePasswordWindowOpener() = default;
    virtual void openChangePasswordWindow() = 0;
};
