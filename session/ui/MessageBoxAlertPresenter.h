#pragma once
// Shows the alerts of the process as Qt message boxes: application-modal, white, the message text, the
// informative text, the buttons in the order added (the first is the default), the suppression check box
// when asked for, and the link line whose click opens the URL in the web browser while the box stays
// open. Boxes are opened without a nested event loop; the queue of AlertPresenter shows them one after
// another. A program installs one at start-up:
//     MessageBoxAlertPresenter presenter;
//     AlertPresenter::install(&presenter);
// Main thread only.
#include "session/AlertPresenter.h"

#include <QPointer>

class QMessageBox;

class MessageBoxAlertPresenter : public AlertPresenter {
public:
    MessageBoxAlertPresenter() = default;
    // An alert still open is answered with its escape button.
    ~MessageBoxAlertPresenter() override;

    void present(const Alert& alert, Alert::Completion done) override;

    // The box on screen, or nullptr.
    QMessageBox* currentMessageBox() const { return current_; }

private:
    QPointer<QMessageBox> current_;
};
