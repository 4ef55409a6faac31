#include "app/LoginWindowController.h"

#include "app/AppNotifications.h"
#include "app/ApplicationTermination.h"
#include "app/ChangePasswordWindowOpener.h"
#include "app/DVChangePasswordController.h"
#include "app/FieldBox.h"
#include "app/KeyringCheck.h"
#include "app/RememberedAccount.h"
#include "app/ServerCall.h"
#include "app/ThirdLoginWindowController.h"
#include "app/WindowShake.h"
#include "controls/ControlsLook.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "session/Alert.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "session/JsonReply.h"
#include "session/Localization.h"
#include "session/NeedModifyPassword.h"
#include "ui_LoginWindowController.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QUrl>

namespace {

const QString kTable = QStringLiteral("LoginWindowController");
const QString kMessages = QStringLiteral("Messages");
const QString kBackUpMessages = QStringLiteral("BackUpMessages");
constexpr qint64 kAccountLocked = 401020;

// A missing entry, or one that is not a map, gives an empty map, so the lookups below chain
// without checks.
QVariantMap thirdAuth(const QVariantMap& serverConfig)
{
    return serverConfig.value(QStringLiteral("thirdauth")).toMap();
}

QVariantMap thirdAuthConfig(const QVariantMap& serverConfig)
{
    return thirdAuth(serverConfig).value(QStringLiteral("config")).toMap();
}

// The table's entry for the key, or an empty text when the table does not know it.
QString entry(const QString& table, const QString& key)
{
    // A returned text equal to the key is the sign of a missing entry, so an entry that merely
    // repeats its key counts as missing too.
    const QString text = Localization::text(table, key);
    return text == key ? QString() : text;
}

} // namespace

LoginWindowController::LoginWindowController(QObject* parent) : QObject(parent)
{
}

LoginWindowController::~LoginWindowController()
{
    // The window has no parent, so it is deleted here; the QPointer is null, and the delete
    // harmless, when it was never built or has gone already.
    delete window_;
}

QString LoginWindowController::failureText(const DVError& failure)
{
    const DVError error = ErrorMessage::errorForFailedRequest(failure);
    const QString key = QString::number(error.code());
    QString text = entry(kMessages, key);
    if (text.isEmpty())
        text = entry(kBackUpMessages, key);
    if (text.isEmpty())
        text = Localization::text(kMessages, QStringLiteral("LoginFailedBy")) + error.localizedDescription();
    const QString lockTime = NeedModifyPassword::lockTime(error);
    if (error.code() == kAccountLocked && !lockTime.isEmpty()) {
        static const std::pair<const char16_t*, const char16_t*> phrases[] = {
            {u"一小时", u"%@分钟"}, {u"一小時", u"%@分鐘"}, {u"1 hour", u"%@ minutes"}};
        for (const auto& [phrase, format] : phrases) {
            const QString found = QString::fromUtf16(phrase);
            if (text.contains(found)) {
                text.replace(found, Localization::fillPlaceholders(QString::fromUtf16(format), {lockTime}));
                break;
            }
        }
    }
    return text;
}

QUrl LoginWindowController::thirdAuthURL(const QVariantMap& serverConfig)
{
    const QString authServer = thirdAuthConfig(serverConfig).value(QStringLiteral("authServer")).toString();
    // StrictMode rejects a malformed address instead of repairing it. A text such as "login/page"
    // parses but is relative, so the next check turns it away.
    QUrl url(authServer, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    // The query is taken and set back in encoded form, so an escaped "&" inside a value does not
    // become a separator. "a=1" becomes "a=1&platform=linux", and an empty query becomes
    // "platform=linux" without a leading "&".
    const QString query = url.query(QUrl::FullyEncoded);
    url.setQuery(query.isEmpty() ? QStringLiteral("platform=linux") : query + QStringLiteral("&platform=linux"),
                 QUrl::StrictMode);
    return url;
}

QWidget* LoginWindowController::window()
{
    if (!window_)
        windowDidLoad();
    return window_;
}

void LoginWindowController::windowDidLoad()
{
    window_ = new ControllerWindow;
    ui = std::make_unique<Ui::LoginWindowController>();
    ui->setupUi(window_);
    window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window_->setWindowTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("登录")));
    window_->setFixedSize(window_->size());
    window_->setShouldClose([this] { return windowShouldClose(); });
    serverCall = new ServerCall(window_, this);

    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(QStringLiteral("NotificationUserActive"), this, [this](const QVariantMap&) { paintBox(ui->boxUser, true); });
    center.addObserver(QStringLiteral("NotificationUserDeactive"), this, [this](const QVariantMap&) { paintBox(ui->boxUser, false); });
    center.addObserver(QStringLiteral("NotificationPasswordsActive"), this,
                       [this](const QVariantMap&) { paintBox(ui->boxPasswords, true); });
    center.addObserver(QStringLiteral("NotificationPasswordsDeactive"), this,
                       [this](const QVariantMap&) { paintBox(ui->boxPasswords, false); });

    // Server texts are shown as they are, never as markup.
    ui->txtErrorMessage->setTextFormat(Qt::PlainText);
    ui->txtErrorMessage->setStyleSheet(QStringLiteral("color: rgb(255, 59, 48);"));
    ui->btnRememberPassword->setText(Localization::text(kTable, QStringLiteral("RememberPasswordTitle")));
    ui->btnAutoLogin->setText(Localization::text(kTable, QStringLiteral("AutoLoginTitle")));
    ui->btnLogin->setLoginBtnTitle(QStringLiteral("LoginButtonTitle"), Qt::white);
    ui->btnThirdLogin->setThirdPartyLoginTitle(QStringLiteral("ThirdPartyButtonTitle"), Qt::white);
    ui->btnChangeThirdMode->setChangeLoginModeTitle(ui->btnChangeThirdMode->color_Normal());
    ui->btnChangeNormalMode->setChangeLoginModeTitle(ui->btnChangeNormalMode->color_Normal());

    connect(ui->btnLogin, &DVCustomButton::action, this, [this] { loginBtn(); });
    connect(ui->btnServerSetting, &DVCustomButton::action, this, [this] { serverSettingBtn(); });
    connect(ui->btnThirdLogin, &DVCustomButton::action, this, [this] { thirdLoginBtn(); });
    connect(ui->btnChangeThirdMode, &DVCustomButton::action, this, [this] { changeLoginThirdModeUI(); });
    connect(ui->btnChangeNormalMode, &DVCustomButton::action, this, [this] { changeLoginNormalModeUI(); });
    connect(ui->btnRememberPassword, &QCheckBox::clicked, this, [this] { performRememberPassword(); });
    connect(ui->btnAutoLogin, &QCheckBox::clicked, this, [this] { performAutoLogin(); });
    for (QLineEdit* field : {static_cast<QLineEdit*>(ui->txtUserName), static_cast<QLineEdit*>(ui->txtPassword)}) {
        connect(field, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (!ui->txtUserName->text().isEmpty() && !ui->txtPassword->text().isEmpty())
                loginBtn();
        });
    }
    ui->viewNormal->hide();
    ui->viewThird->hide();
    ui->txtErrorMessage->hide();
    initialUI();
}

void LoginWindowController::initialUI()
{
    initialLogoUI();
    // A set-up asked for while the configuration is on its way runs again once it has come.
    if (serverCall->isRunning()) {
        initialUIAgain = true;
        return;
    }
    serverCall->run(
        [] {
            ConfigReply reply;
            reply.config = DVNetworking::sharedNetworking().getServerConfig(&reply.error);
            return reply;
        },
        [this](const ConfigReply& reply) {
            if (initialUIAgain) {
                initialUIAgain = false;
                initialUI();
                return;
            }
            serverConfigDidArrive(reply);
        });
}

void LoginWindowController::serverConfigDidArrive(const ConfigReply& reply)
{
    dicAuthInfo = reply.config.value_or(QVariantMap());
    if (!reply.config) {
        Log::write(QStringLiteral("The network maybe not connected for the dicAuthInfo is nil."));
        if (reply.error)
            Log::write(QStringLiteral("WARRING: the server configuration did not come: %1").arg(reply.error->debugDescription()));
        const DVError shown = ErrorMessage::errorForFailedRequest(reply.error.value_or(ErrorMessage::errorForNetBreak()));
        // A reply that is not JSON came from a server that answers: the form is offered with the text.
        // Without any reply only the way to the server settings is left to focus.
        if (reply.error && reply.error->domain() == DVJsonErrorDomain)
            showNormalForm(false);
        else
            ui->btnServerSetting->setFocus();
        // An automatic sign-in the form started tells its own outcome.
        if (!isBusy())
            showMessageWithoutShake(shown.localizedDescription());
        return;
    }
    const QVariantMap config = thirdAuthConfig(dicAuthInfo);
    // An identity service without a usable page is not offered, as when the server hides it.
    if (!dicAuthInfo.contains(QStringLiteral("thirdauth")) || config.value(QStringLiteral("hideThirdLogin")).toBool()
        || thirdAuthURL(dicAuthInfo).isEmpty()) {
        showNormalForm(false);
        return;
    }
    ui->txtErrorMessage->hide();
    ui->viewNormal->hide();
    ui->viewThird->show();
    ui->btnChangeNormalMode->setVisible(!config.value(QStringLiteral("hideLogin")).toBool());
    ui->btnThirdLogin->setFocus();
}

void LoginWindowController::initialLogoUI()
{
    const QPixmap logo = ControlsLook::image(Localization::text(LocalizationDefaultTable, QStringLiteral("DVLogo")), QSize(162, 48));
    if (!logo.isNull())
        ui->imageViewLogo->setPixmap(logo);
    ui->txtVersionMessage->setTextFormat(Qt::PlainText);
    ui->txtVersionMessage->setAlignment(Qt::AlignCenter);
    ui->txtVersionMessage->setFont(ControlsLook::systemFont(16));
    QPalette palette = ui->txtVersionMessage->palette();
    palette.setColor(QPalette::WindowText, ControlsLook::deviceCmyk(0, 0.0449, 0.0337, 0.651));
    ui->txtVersionMessage->setPalette(palette);
    ui->txtVersionMessage->setText(Localization::text(LocalizationDefaultTable, QStringLiteral("统一的文档云")));
}

// The single way into the password form, used by initialUI and by the mode switch. The order
// matters: performUserDefaults fills the fields, and refreshComfirmButton then reads them to set
// the button.
void LoginWindowController::showNormalForm(bool offerThirdMode)
{
    ui->txtErrorMessage->hide();
    // The bar does not exist until the first sign-in attempt.
    if (loginIndicator)
        loginIndicator->hide();
    ui->viewThird->hide();
    ui->viewNormal->show();
    ui->btnChangeThirdMode->setVisible(offerThirdMode);
    initialLoginNormalUI();
    performUserDefaults();
    refreshComfirmButton();
}

void LoginWindowController::initialLoginNormalUI()
{
    ui->imageViewUser->setPixmap(ControlsLook::image(QStringLiteral("User"), QSize(12, 12)));
    ui->imageViewPasswords->setPixmap(ControlsLook::image(QStringLiteral("Passwords"), QSize(12, 12)));
    ui->txtUserName->setPlaceholderText(Localization::text(kTable, QStringLiteral("Username.placeholderString")));
    ui->txtPassword->setPlaceholderText(Localization::text(kTable, QStringLiteral("Password.placeholderString")));
    ui->txtUserName->setFocus();
    paintBox(ui->boxUser, false);
    paintBox(ui->boxPasswords, false);
    ui->btnRememberPassword->adjustSize();
    ui->btnAutoLogin->adjustSize();
    placeCheckBoxes();
}

void LoginWindowController::placeCheckBoxes()
{
    // Side by side, the second ending where the form ends; titles too long for one row (English) stack
    // the boxes, and the buttons below them move down into the room the form keeps for that.
    constexpr int kGap = 8;
    constexpr int kRowTop = 96;
    constexpr int kStackedTop = 90;
    constexpr int kStackedStep = 22;
    const int formWidth = ui->viewNormal->width();
    QCheckBox* remember = ui->btnRememberPassword;
    QCheckBox* automatic = ui->btnAutoLogin;
    if (remember->width() + kGap + automatic->width() <= formWidth) {
        remember->move(0, kRowTop);
        automatic->move(formWidth - automatic->width(), kRowTop);
        ui->btnLogin->move(0, 130);
        ui->btnChangeThirdMode->move(ui->btnChangeThirdMode->x(), 176);
        return;
    }
    remember->move(0, kStackedTop);
    automatic->move(0, kStackedTop + kStackedStep);
    ui->btnLogin->move(0, kStackedTop + 2 * kStackedStep + 4);
    ui->btnChangeThirdMode->move(ui->btnChangeThirdMode->x(), ui->btnLogin->geometry().bottom() + 3);
}

// Fills the form from the remembered account and may start the automatic sign-in. A name whose
// password cannot be read is not shown: both fields are cleared and the reason goes to the log.
void LoginWindowController::performUserDefaults()
{
    const RememberedAccount account = RememberedAccount::read();
    QString password;
    QString reason;
    if (!account.accountName().isEmpty() && !account.password(password, &reason))
        Log::write(QStringLiteral("NOTE: the remembered account shows without its password: %1").arg(reason));
    // password stays empty when the read failed, so this one test covers both a missing account
    // and a failed keyring.
    if (!account.accountName().isEmpty() && !password.isEmpty()) {
        ui->btnRememberPassword->setChecked(true);
        ui->txtUserName->setText(account.accountName());
        ui->txtPassword->setText(password);
    } else {
        ui->btnRememberPassword->setChecked(false);
        ui->txtUserName->setText(QString());
        ui->txtPassword->setText(QString());
    }
    if (account.autoLogin()) {
        ui->btnAutoLogin->setChecked(true);
        // The stored choice ticks the box, but signing in also needs the caller's permission. With
        // the choice on and needAutoLogin false, the form is filled and waits for the user.
        if (needAutoLogin)
            loginBtn();
    }
}

void LoginWindowController::refreshComfirmButton()
{
    // While a sign-in runs the button stays off, whatever is typed meanwhile.
    const bool filled = !ui->txtUserName->text().isEmpty() && !ui->txtPassword->text().isEmpty() && !isBusy();
    ui->btnLogin->setLayerBackgroundColor(filled ? ui->btnLogin->color_Normal() : ui->btnLogin->color_Disable());
    ui->btnLogin->setBEnabled(filled);
}

void LoginWindowController::controlTextDidChange()
{
    // The old failure no longer belongs to what is being typed.
    ui->txtErrorMessage->hide();
    refreshComfirmButton();
}

void LoginWindowController::paintBox(QFrame* box, bool active)
{
    FieldBox::paint(box, active ? ControlsLook::accentRed() : ControlsLook::calibratedWhite(0, 0.42));
}

void LoginWindowController::showWindow()
{
    window();
    window_->present();
}

void LoginWindowController::close()
{
    // Hiding sends no close event, so this does not take the path through windowShouldClose that
    // ends the application.
    if (window_)
        window_->hide();
}

void LoginWindowController::showLoginWindowAutoLoginIfNeeded(bool allowAutoLogin)
{
    // The controller may be deleted before the queued block runs, so the block holds a guarded
    // pointer and checks it first.
    QPointer<LoginWindowController> self(this);
    Dispatch::mainAsync([self, allowAutoLogin] {
        if (!self)
            return;
        self->note(QStringLiteral("showLoginWindowAutoLoginIfNeeded: %1").arg(allowAutoLogin ? "YES" : "NO"));
        self->showWindow();
        // Set after showWindow on purpose. The first showWindow builds the window and runs
        // initialUI while the flag still has its initial false, so no sign-in starts there; the
        // call below then runs with the caller's answer.
        self->needAutoLogin = allowAutoLogin;
        self->initialUI();
    });
}

void LoginWindowController::changeLoginThirdModeUI()
{
    ui->viewNormal->hide();
    ui->viewThird->show();
}

void LoginWindowController::changeLoginNormalModeUI()
{
    // true keeps the way back visible. The form is filled afresh from the remembered account, so
    // text typed before the switch is lost.
    showNormalForm(true);
}

void LoginWindowController::performRememberPassword()
{
    // Together with performAutoLogin this keeps one rule: automatic sign-in needs a remembered
    // password. Unticking this box unticks the other, and ticking the other ticks this one.
    if (!ui->btnRememberPassword->isChecked())
        ui->btnAutoLogin->setChecked(false);
}

void LoginWindowController::performAutoLogin()
{
    if (ui->btnAutoLogin->isChecked())
        ui->btnRememberPassword->setChecked(true);
}

void LoginWindowController::loginBtn()
{
    window();
    if (serverCall->isRunning())
        return;
    ui->txtErrorMessage->hide();
    if (!loginIndicator) {
        loginIndicator = new QProgressBar(ui->btnLogin);
        loginIndicator->setRange(0, 0);
        loginIndicator->setTextVisible(false);
        loginIndicator->setGeometry(ui->btnLogin->rect());
    }
    loginIndicator->show();
    ui->btnLogin->setBEnabled(false);

    serverCall->run(
        [name = ui->txtUserName->text(), password = ui->txtPassword->text()] {
            SignInOutcome outcome;
            outcome.keyringProblem = KeyringCheck::whyTokenCannotBeKept();
            if (!outcome.keyringProblem.isEmpty())
                return outcome;
            DVNetworking::sharedNetworking().loginWithAccountName(
                name, password, [&outcome](const std::optional<DVError>& error) { outcome.error = error; });
            return outcome;
        },
        [this](const SignInOutcome& outcome) { signInDidEnd(outcome); });
}

void LoginWindowController::signInDidEnd(const SignInOutcome& outcome)
{
    QPointer<LoginWindowController> self(this);
    if (!outcome.keyringProblem.isEmpty()) {
        // No automatic retry: the user reads why and tries again once a keyring runs.
        needAutoLogin = false;
        showKeyringAlert();
    } else if (!outcome.error) {
        saveUserDefaults();
        NotificationCenter::defaultCenter().postNotificationName(NotificationLoginSuccess);
    } else {
        if (outcome.error->domain() == HttpTransportErrorDomain)
            Log::write(QStringLiteral("WARRING: the sign-in got no reply: %1").arg(outcome.error->debugDescription()));
        showError(outcome.error);
    }
    if (!self || !ui)
        return;
    ui->btnLogin->setLoginBtnTitle(QStringLiteral("LoginButtonTitle"), Qt::white);
    refreshComfirmButton();
    loginIndicator->hide();
}

void LoginWindowController::showKeyringAlert()
{
    KeyringCheck::showMissingKeyringAlert();
    showMessageWithoutShake(KeyringCheck::missingKeyringTitle());
}

void LoginWindowController::saveUserDefaults()
{
    const bool autoLogin = ui->btnAutoLogin->isChecked();
    if (!ui->btnRememberPassword->isChecked()) {
        // Unticked means the name and password are dropped and just the automatic sign-in choice
        // is stored.
        RememberedAccount::forget(autoLogin);
        return;
    }
    QString reason;
    // A refusal by the keyring is logged and goes no further: the sign-in itself has succeeded and
    // continues.
    if (!RememberedAccount::remember(ui->txtUserName->text(), ui->txtPassword->text(), autoLogin, &reason))
        Log::write(QStringLiteral("WARRING: the account is not remembered, the keyring did not take its password: %1").arg(reason));
}

void LoginWindowController::showError(const std::optional<DVError>& error)
{
    if (!error)
        return;
    const QString text = failureText(*error);
    // A demanded password change needs a decision from the user and gets an alert; other failures
    // appear under the form.
    if (NeedModifyPassword::needModifyPassword(*error))
        showChangePasswordAlertWithMessage(text);
    else
        showMessage(text);
}

void LoginWindowController::showMessage(const QString& text)
{
    showMessageWithoutShake(text);
    window_->present();
    shakeWindow();
}

void LoginWindowController::showMessageWithoutShake(const QString& text)
{
    ui->txtErrorMessage->setText(text);
    ui->txtErrorMessage->show();
}

void LoginWindowController::shakeWindow()
{
    WindowShake::shakeWindow(window());
}

void LoginWindowController::showChangePasswordAlertWithMessage(const QString& text)
{
    Alert alert;
    alert.setMessageText(Localization::text(kMessages, QStringLiteral("AlertLoginFailedTitle")));
    alert.setInformativeText(text);
    // The order of the buttons matters: the first one added is the one isFirstButton reports, and
    // it leads to the password change.
    alert.addButtonWithTitle(Localization::text(kMessages, QStringLiteral("AlertLoginFailedGo")));
    alert.addButtonWithTitle(Localization::text(kMessages, QStringLiteral("AlertLoginFailedBack")));
    QPointer<LoginWindowController> self(this);
    alert.beginModal([self](const AlertResponse& response) {
        if (!self || !response.isFirstButton())
            return;
        // An opener that has been set takes precedence over a controller made here. It is a plain
        // pointer, so it must stay valid as long as it is set.
        if (self->changePasswordOpener_) {
            self->changePasswordOpener_->openChangePasswordWindow();
            return;
        }
        if (self->changePasswordController)
            self->changePasswordController->deleteLater();
        self->changePasswordController = new DVChangePasswordController(self);
        self->changePasswordController->showWindow();
    });
}

void LoginWindowController::serverSettingBtn()
{
    // Only a notification is sent, so this class needs no knowledge of the settings window.
    NotificationCenter::defaultCenter().postNotificationName(NotificationWantServerSettingWindow);
}

void LoginWindowController::thirdLoginBtn()
{
    const QUrl url = thirdAuthURL(dicAuthInfo);
    if (url.isEmpty())
        return;
    // The controller is made at the first click and reused while it exists, with this object as
    // its parent. The page is loaded at each click.
    if (!thirdLoginWC)
        thirdLoginWC = new ThirdLoginWindowController(url, thirdAuth(dicAuthInfo).value(QStringLiteral("id")).toString(), this);
    close();
    thirdLoginWC->showWindow();
    thirdLoginWC->loadThirdWebView();
}

bool LoginWindowController::windowShouldClose()
{
    // The user's close button arrives here, whereas close() only hides the window.
    ApplicationTermination::terminateFrom(this);
    return true;
}

void LoginWindowController::note(const QString& request) const
{
    Log::write(QStringLiteral("NOTE: LoginWindowController: %1").arg(request));
}
