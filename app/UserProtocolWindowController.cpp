/*
 * Builds the terms window on first use and steers its one button by notifications: one enables it
 * and, the first time, sends the agreement to the server; the other disables it. The button only
 * posts that the volume should be shown; hiding the window is left to whoever calls close().
 */
#include "app/UserProtocolWindowController.h"

#include "app/AppNotifications.h"
#include "app/ServerCall.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "session/Alert.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "session/Localization.h"
#include "ui_UserProtocolWindowController.h"

#include <QTextCursor>

UserProtocolWindowController::UserProtocolWindowController(QObject* parent) : QObject(parent)
{
}

UserProtocolWindowController::~UserProtocolWindowController()
{
    delete window_;
}

QWidget* UserProtocolWindowController::window()
{
    if (!window_)
        windowDidLoad();
    return window_;
}

void UserProtocolWindowController::windowDidLoad()
{
    window_ = new ControllerWindow;
    ui = std::make_unique<Ui::UserProtocolWindowController>();
    ui->setupUi(window_);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // The state of the box reaches this class through these two notifications; btnReadUserProtocol
    // itself is not connected here.
    center.addObserver(QStringLiteral("NotificationAlreadyReadUserProcotol"), this, [this](const QVariantMap&) { showBtnShowVolumeNormal(); });
    center.addObserver(QStringLiteral("NotificationNotReadUserProcotol"), this, [this](const QVariantMap&) { showBtnShowVolumeDisable(); });
    connect(ui->btnShowVolume, &QPushButton::clicked, this, [this] { showVolume(); });
    initWindow();
}

void UserProtocolWindowController::initWindow()
{
    window_->setWindowTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("用户协议")));
    // A title without close, minimise or zoom buttons; a close request of the window manager is refused.
    window_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window_->setShouldClose([] { return false; });
    serverCall_ = new ServerCall(window_, this);
    window_->setIgnoresEscape(true);
    ui->txtViewUserProtocol->setReadOnly(true);
    // Tab leaves the terms for the box and the button; Return on the enabled button goes on.
    ui->txtViewUserProtocol->setTabChangesFocus(true);
    ui->btnShowVolume->setAutoDefault(true);
    // Stays disabled until the first "already read" notification arrives.
    ui->btnShowVolume->setEnabled(false);
    ui->btnShowVolume->setText(Localization::text(LocalizationDefaultTable, QStringLiteral("打开云盘")));
    ui->btnShowVolume->adjustSize();
    ui->btnReadUserProtocol->setText(Localization::text(LocalizationDefaultTable, QStringLiteral("已阅读并同意用户协议")));
    ui->btnReadUserProtocol->adjustSize();
}

void UserProtocolWindowController::showWindow()
{
    window();
    window_->present();
}

// Only hides: the terms, the button's state and bFirstClickReadProtocol stay as they are for the
// next showWindow().
void UserProtocolWindowController::close()
{
    if (window_)
        window_->hide();
}

void UserProtocolWindowController::loadUserProtocol(const QString& text)
{
    window();
    // textCursor() returns a copy, so moving it to the end leaves the view's own cursor alone.
    // Text is added after what is already there: two calls show both texts in order.
    QTextCursor end = ui->txtViewUserProtocol->textCursor();
    end.movePosition(QTextCursor::End);
    end.insertText(text);
}

void UserProtocolWindowController::showBtnShowVolumeNormal()
{
    // Enabled on every notification, ahead of the flag check; otherwise ticking again after
    // unticking would leave the button disabled. It does not wait for the server's reply, and a
    // failure leaves it enabled.
    ui->btnShowVolume->setEnabled(true);
    if (bFirstClickReadProtocol)
        return;
    // At most once per window, also when the server refused it.
    bFirstClickReadProtocol = true;
    // Told to the server off the main thread; a failure is shown once it is back.
    serverCall_->run(
        [] {
            // Stays empty when the call reports no error, which is how the second function tells
            // success from failure.
            std::optional<DVError> error;
            DVNetworking::sharedNetworking().agreedToTermsOfUse(&error);
            return error;
        },
        [this](const std::optional<DVError>& error) {
            if (error)
                showAgreementFailure(ErrorMessage::errorForFailedRequest(*error));
        });
}

void UserProtocolWindowController::showAgreementFailure(const DVError& failure)
{
    if (window_) {
        window_->raise();
        window_->activateWindow();
    }
    {
        Alert alert;
        alert.setMessageText(failure.localizedDescription());
        alert.setInformativeText(failure.localizedRecoverySuggestion());
        alert.addButtonWithTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("确定")));
        alert.runModal();
    }
}

void UserProtocolWindowController::showBtnShowVolumeDisable()
{
    ui->btnShowVolume->setEnabled(false);
}

void UserProtocolWindowController::showVolume()
{
    NotificationCenter::defaultCenter().postNotificationName(NotificationUserProtocolShowVolume);
}
