#include "app/DVChangePasswordController.h"

#include "app/PasswordChangeRules.h"
#include "app/RememberedAccount.h"
#include "controls/ControlsLook.h"
#include "controls/DVBGColorButton.h"
#include "platform/Log.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "session/Localization.h"
#include "ui_DVChangePasswordController.h"

#include <QLabel>

namespace {

QString defaultText(const QString& key)
{
    return Localization::text(LocalizationDefaultTable, key);
}

const QColor kRed = ControlsLook::deviceCmyk(0, 1, 1, 0.1569);
constexpr int kFirstFocusDelayMs = 100;
// The form's rows from the bottom one (the confirmation) up, in the window's top-left coordinates.
constexpr int kConfirmationTop = 163;
constexpr int kRowStep = 45;
constexpr int kCaptionLeft = 40;
constexpr int kFieldsRight = 355;

QLabel* caption(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ControlsLook::systemFont(13));
    return label;
}

void styleButton(DVBGColorButton* button, const QString& title, const QColor& background, const QColor& titleColour)
{
    button->setText(title);
    button->setBackgroundColor(background);
    button->setTitleColor(titleColour);
}

} // namespace

DVChangePasswordController::DVChangePasswordController(QObject* parent) : QObject(parent)
{
    closeTimer_.setSingleShot(true);
    connect(&closeTimer_, &QTimer::timeout, this, [this] { cancelChangePassword(); });
}

DVChangePasswordController::~DVChangePasswordController()
{
    delete myWindow;
}

QWidget* DVChangePasswordController::window()
{
    if (!myWindow)
        windowDidLoad();
    return myWindow;
}

void DVChangePasswordController::windowDidLoad()
{
    myWindow = new ControllerWindow;
    ui = std::make_unique<Ui::DVChangePasswordController>();
    ui->setupUi(myWindow);
    myWindow->setWindowTitle(defaultText(QStringLiteral("修改密码")));
    // Only the close button: the window has a fixed size.
    myWindow->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    myWindow->setFixedSize(myWindow->size());
    myWindow->setAutoFillBackground(true);
    QPalette palette = myWindow->palette();
    palette.setColor(QPalette::Window, Qt::white);
    myWindow->setPalette(palette);
    myWindow->setEscapeAction([this] { cancelChangePassword(); });
    serverCall_ = new ServerCall(myWindow, this);
    setupUI();
    requestPasswordRule();
}

void DVChangePasswordController::setupUI()
{
    QWidget* content = myWindow;
    accountName_ = DVNetworking::sharedNetworking().notLoginAccountName();
    // After a sign-in by ticket no password sign-in named an account: the record's account is shown, and
    // the client refuses the change itself.
    if (accountName_.isEmpty())
        accountName_ = DVGlobeInformation::defaultGlobeInformation().snapshot().name;

    const QStringList captionTexts{defaultText(QStringLiteral("确认新密码：")), defaultText(QStringLiteral("新密码：")),
                                   defaultText(QStringLiteral("旧密码：")), defaultText(QStringLiteral("账号："))};
    QList<QLabel*> captions;
    int captionWidth = 0;
    for (const QString& text : captionTexts) {
        captions << caption(content, text);
        captionWidth = std::max(captionWidth, captions.last()->sizeHint().width());
    }
    // Every field starts 10 after the widest caption, so no language's caption runs under a field.
    const int fieldLeft = kCaptionLeft + captionWidth + 10;
    QList<QLineEdit*> fields;
    for (int row = 0; row < 3; ++row) {
        auto* field = new QLineEdit(content);
        field->setEchoMode(QLineEdit::Password);
        field->setGeometry(fieldLeft, kConfirmationTop - 2 - row * kRowStep, kFieldsRight - fieldLeft, 24);
        fields << field;
    }
    comfirmPassword = fields[0];
    theNewpassword = fields[1];
    oldPassword = fields[2];
    comfirmPassword->setObjectName(QStringLiteral("comfirmPassword"));
    theNewpassword->setObjectName(QStringLiteral("theNewpassword"));
    oldPassword->setObjectName(QStringLiteral("oldPassword"));
    for (int row = 0; row < captions.size(); ++row)
        captions[row]->setGeometry(kCaptionLeft, kConfirmationTop - row * kRowStep, captionWidth, 22);
    auto* account = caption(content, accountName_);
    account->setObjectName(QStringLiteral("accountValue"));
    account->setGeometry(fieldLeft, kConfirmationTop - 3 * kRowStep, kFieldsRight - fieldLeft + 25, 22);

    QWidget::setTabOrder(oldPassword, theNewpassword);
    QWidget::setTabOrder(theNewpassword, comfirmPassword);
    for (QLineEdit* field : fields) {
        connect(field, &QLineEdit::returnPressed, this, [this, field] { handleReturn(field); });
        connect(field, &QLineEdit::textEdited, this, [this] { showMessage(QStringLiteral(" ")); });
    }

    ui->passwordRegulation->setTextFormat(Qt::PlainText);
    ui->passwordRegulation->setFont(ControlsLook::systemFont(11));
    ui->passwordRegulation->setStyleSheet(QStringLiteral("color: %1").arg(ControlsLook::deviceCmyk(0, 0, 0, 0.4).name()));
    ui->passwordRegulation->setText(defaultText(QStringLiteral("弱密码提示")));
    ui->errorMessage->setTextFormat(Qt::PlainText);
    ui->errorMessage->setFont(ControlsLook::systemFont(12));
    ui->errorMessage->setStyleSheet(QStringLiteral("color: red"));
    ui->bottomView->setAutoFillBackground(true);
    QPalette bar = ui->bottomView->palette();
    bar.setColor(QPalette::Window, ControlsLook::deviceCmyk(0, 0, 0, 0.0196));
    ui->bottomView->setPalette(bar);

    okButton = new DVBGColorButton(content);
    okButton->setObjectName(QStringLiteral("okButton"));
    styleButton(okButton, defaultText(QStringLiteral("确定")), kRed, Qt::white);
    styleButton(ui->cancelButton, defaultText(QStringLiteral("取消")), Qt::white, Qt::black);
    okButton->setGeometry(220, 259, 80, 30);
    // Each button at least as wide as its title needs, Cancel ending at the same right edge.
    QPushButton* cancel = ui->cancelButton;
    const int cancelWidth = std::max(cancel->width(), cancel->sizeHint().width());
    cancel->setGeometry(cancel->geometry().right() + 1 - cancelWidth, cancel->y(), cancelWidth, cancel->height());
    const int okWidth = std::max(okButton->width(), okButton->sizeHint().width());
    okButton->setGeometry(cancel->x() - 11 - okWidth, okButton->y(), okWidth, okButton->height());
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, [this] { changePassword(); });
    connect(ui->cancelButton, &QPushButton::clicked, this, [this] { cancelChangePassword(); });
    QWidget::setTabOrder(comfirmPassword, okButton);
    QWidget::setTabOrder(okButton, ui->cancelButton);
    // The bar lies above the form, the buttons above the bar.
    ui->passwordRegulation->raise();
    ui->bottomView->raise();
    okButton->raise();
    ui->cancelButton->raise();
    connect(serverCall_, &ServerCall::busyChanged, okButton, [this](bool busy) { okButton->setEnabled(!busy); });
}

void DVChangePasswordController::requestPasswordRule()
{
    QPointer<QLabel> hint = ui->passwordRegulation;
    serverCall_->run([] { return DVNetworking::sharedNetworking().getServerConfig(); },
                     [hint](const std::optional<QVariantMap>& config) {
                         if (hint && config && config->value(QStringLiteral("enable_strong_pwd")).toBool())
                             hint->setText(defaultText(QStringLiteral("强密码提示")));
                     });
}

void DVChangePasswordController::showWindow()
{
    window();
    myWindow->present();
    QPointer<QLineEdit> first = oldPassword;
    QTimer::singleShot(kFirstFocusDelayMs, this, [first] {
        if (first)
            first->setFocus();
    });
}

void DVChangePasswordController::close()
{
    closeTimer_.stop();
    if (myWindow)
        myWindow->close();
}

void DVChangePasswordController::cancelChangePassword()
{
    close();
}

void DVChangePasswordController::showMessage(const QString& text)
{
    ui->errorMessage->setText(text);
}

void DVChangePasswordController::handleReturn(QLineEdit* field)
{
    // Return in the old or new field goes on only with all three filled: a half-filled form is not
    // refused while the user is still on the way down.
    if (field == comfirmPassword
        || (!oldPassword->text().isEmpty() && !theNewpassword->text().isEmpty() && !comfirmPassword->text().isEmpty()))
        changePassword();
}

void DVChangePasswordController::changePassword()
{
    window();
    const QString oldText = oldPassword->text();
    const QString newText = theNewpassword->text();
    const QString fault = PasswordChangeRules::inputFault(oldText, newText, comfirmPassword->text());
    if (!fault.isNull()) {
        showMessage(fault);
        return;
    }
    QPointer<DVChangePasswordController> self(this);
    serverCall_->run(
        [oldText, newText] {
            std::optional<DVError> failure;
            DVNetworking::sharedNetworking().changeThePassword(oldText, newText, &failure);
            return failure;
        },
        [self, newText](const std::optional<DVError>& failure) {
            if (self)
                self->finishChange(newText, failure);
        });
}

void DVChangePasswordController::finishChange(const QString& newPassword, const std::optional<DVError>& failure)
{
    if (failure)
        Log::write(QStringLiteral("ERROR: the password of %1 was not changed: %2").arg(accountName_, failure->debugDescription()));
    const PasswordChangeRules::Outcome outcome = PasswordChangeRules::outcomeOf(failure);
    showMessage(outcome.message);
    if (outcome.succeeded) {
        // The remembered password of this account follows, or the next automatic sign-in would fail with
        // the old one and count towards the account's lock.
        const RememberedAccount remembered = RememberedAccount::read();
        QString reason;
        if (remembered.accountName() == accountName_ && !accountName_.isEmpty()
            && !RememberedAccount::remember(accountName_, newPassword, remembered.autoLogin(), &reason))
            Log::write(QStringLiteral("WARRING: the remembered password of %1 could not follow the change: %2").arg(accountName_, reason));
    }
    if (outcome.closeAfterMs > 0)
        closeTimer_.start(outcome.closeAfterMs);
}
