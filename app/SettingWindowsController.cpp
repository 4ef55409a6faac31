#include "app/SettingWindowsController.h"

#include "app/AccountSummary.h"
#include "controls/ControlsLook.h"
#include "platform/Dispatch.h"
#include "session/Alert.h"
#include "session/DVClearCacheInformation.h"
#include "session/DVError.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "session/Localization.h"
#include "ui_SettingWindowsController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>

namespace {

QString defaultText(const QString& key)
{
    return Localization::text(LocalizationDefaultTable, key);
}

const QColor kRed = ControlsLook::deviceCmyk(0, 1, 1, 0.1569);
constexpr int kUnderlineGap = 2;
constexpr int kUnderlineHeight = 3;
constexpr int kUnderlineMoveMs = 200;
constexpr int kTabGap = 6;

QString colourStyle(const QColor& colour)
{
    return QStringLiteral("color: %1").arg(colour.name());
}

void setLabel(QLabel* label, const QString& text, double pointSize, const QColor& colour)
{
    label->setTextFormat(Qt::PlainText);
    label->setFont(ControlsLook::systemFont(pointSize));
    label->setStyleSheet(colourStyle(colour));
    label->setText(text);
}

struct AccountReplies {
    std::optional<QVariantMap> userInfo;
    std::optional<QVariantMap> quota;
};

} // namespace

SettingWindowsController::SettingWindowsController(QObject* parent) : QObject(parent)
{
}

SettingWindowsController::~SettingWindowsController()
{
    delete window_;
}

QWidget* SettingWindowsController::window()
{
    if (!window_)
        windowDidLoad();
    return window_;
}

void SettingWindowsController::windowDidLoad()
{
    window_ = new ControllerWindow;
    ui = std::make_unique<Ui::SettingWindowsController>();
    ui->setupUi(window_);
    window_->setWindowTitle(defaultText(QStringLiteral("设置")));
    window_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window_->setEscapeAction([this] { close(); });
    window_->setAutoFillBackground(true);
    QPalette background = window_->palette();
    background.setColor(QPalette::Window, ControlsLook::deviceCmyk(0, 0, 0, 0.0196));
    window_->setPalette(background);
    ui->viewCustom->setAutoFillBackground(true);
    QPalette white = ui->viewCustom->palette();
    white.setColor(QPalette::Window, Qt::white);
    ui->viewCustom->setPalette(white);
    // The panes wait hidden outside viewCustom until their tab is chosen.
    for (QWidget* pane : {ui->viewAccount, ui->viewGeneral, ui->viewAbout})
        pane->hide();

    setTabTitles(nullptr);
    // The tabs share one width, wide enough for the longest title of the language, centred in a row.
    int tabWidth = 0;
    for (QPushButton* tab : {ui->btnAccount, ui->btnGeneral, ui->btnAbout})
        tabWidth = std::max({tabWidth, tab->width(), tab->sizeHint().width()});
    int tabX = (window_->width() - 3 * tabWidth - 2 * kTabGap) / 2;
    for (QPushButton* tab : {ui->btnAccount, ui->btnGeneral, ui->btnAbout}) {
        tab->setGeometry(tabX, tab->y(), tabWidth, tab->height());
        tabX += tabWidth + kTabGap;
    }

    underlineView = new QWidget(window_);
    underlineView->setObjectName(QStringLiteral("underlineView"));
    underlineView->setAutoFillBackground(true);
    QPalette red = underlineView->palette();
    red.setColor(QPalette::Window, kRed);
    underlineView->setPalette(red);
    const QRect account = ui->btnAccount->geometry();
    underlineView->setGeometry(account.x(), account.bottom() + 1 + kUnderlineGap, account.width(), kUnderlineHeight);

    for (QPushButton* tab : {ui->btnAccount, ui->btnGeneral, ui->btnAbout}) {
        tab->setFlat(true);
        connect(tab, &QPushButton::clicked, this, [this, tab] { buttonClicked(tab); });
    }
    ui->boxSeparator->setStyleSheet(colourStyle(ControlsLook::deviceCmyk(0, 0, 0, 0.3216)));
    ui->boxContentSeparator->setStyleSheet(colourStyle(ControlsLook::deviceCmyk(0, 0, 0, 0.2588)));
    connect(ui->btnChangePassword, &DVCustomButton::action, this, [this] { changePassowrds(); });
    connect(ui->btnCheckClearCache, &QCheckBox::clicked, this, [this](bool on) { clickClearCacheBtn(on); });
    QWidget::setTabOrder(ui->btnAccount, ui->btnGeneral);
    QWidget::setTabOrder(ui->btnGeneral, ui->btnAbout);
    serverCall_ = new ServerCall(window_, this);

    const QColor captionColour = ControlsLook::deviceCmyk(0, 0, 0, 0.8);
    ui->imageViewUser->setPixmap(ControlsLook::image(QStringLiteral("SettingUser"), QSize(96, 96)));
    const std::pair<QLabel*, QString> captions[] = {
        {ui->txtAccountTip, defaultText(QStringLiteral("账号"))},
        {ui->txtNameTip, defaultText(QStringLiteral("显示名"))},
        {ui->txtRoletypesTip, defaultText(QStringLiteral("用户角色"))},
        {ui->txtMailTip, defaultText(QStringLiteral("邮箱"))},
        {ui->txtRoomTip, defaultText(QStringLiteral("配额空间"))},
        {ui->txtDirectdepinfosTip, defaultText(QStringLiteral("直属部门"))},
    };
    for (const auto& [label, text] : captions)
        setLabel(label, text, 12, captionColour);
    for (QLabel* value : {ui->txtAccount, ui->txtName, ui->txtRoletypes, ui->txtMail, ui->txtRoom, ui->txtDirectdepinfos})
        setLabel(value, value->text(), 12, captionColour);
    ui->txtDirectdepinfos->setWordWrap(true);
    ui->progressIndicator->setRange(0, 100);
    ui->progressIndicator->setValue(0);
    requestAccount();
    initialAboutView();
    initialGeneralView();
}

void SettingWindowsController::requestAccount()
{
    // The user information first, then the quota only when there is a user: one call, off the main thread.
    QPointer<SettingWindowsController> self(this);
    serverCall_->run(
        [] {
            AccountReplies replies;
            replies.userInfo = DVNetworking::sharedNetworking().requestUserInfo();
            if (replies.userInfo)
                replies.quota = DVNetworking::sharedNetworking().requestQuota();
            return replies;
        },
        [self](const AccountReplies& replies) {
            if (!self)
                return;
            self->ui->btnChangePassword->setDicUserInfo(replies.userInfo);
            self->initialAccountView(replies.userInfo);
            if (replies.userInfo)
                self->initialProgressIndicator(replies.quota);
        });
}

void SettingWindowsController::initialAccountView(const std::optional<QVariantMap>& userInfo)
{
    // Without the user information the values keep the layout's texts.
    if (!userInfo)
        return;
    ui->txtAccount->setText(userInfo->value(QStringLiteral("account")).toString());
    ui->txtName->setText(userInfo->value(QStringLiteral("name")).toString());
    const QString mail = userInfo->value(QStringLiteral("mail")).toString();
    ui->txtMail->setText(mail.isEmpty() ? QStringLiteral("--") : mail);
    ui->txtRoletypes->setText(AccountSummary::role(*userInfo));
    const QString departments = AccountSummary::departments(*userInfo);
    if (!departments.isNull())
        ui->txtDirectdepinfos->setText(departments);
}

void SettingWindowsController::initialProgressIndicator(const std::optional<QVariantMap>& quotaReply)
{
    if (!quotaReply)
        return;
    const AccountSummary::Quota quota = AccountSummary::quota(*quotaReply);
    ui->txtRoom->setText(quota.text);
    ui->progressIndicator->setValue(quota.barValue);
}

void SettingWindowsController::initialAboutView()
{
    ui->imageViewSettingLogo->setPixmap(ControlsLook::image(defaultText(QStringLiteral("DVLogo")), QSize(162, 48)));
    const QColor aboutColour = ControlsLook::deviceCmyk(0, 0, 0, 0.4);
    setLabel(ui->txtAppVersion,
             Localization::text(LocalizationDefaultTable, QStringLiteral("当前版本"), {QCoreApplication::applicationVersion()}),
             12, aboutColour);
    setLabel(ui->txtAppTime, defaultText(QStringLiteral("发布时间")), 12, aboutColour);
    setLabel(ui->txtCopyright, defaultText(QStringLiteral("版权所有")), 11, aboutColour);
}

void SettingWindowsController::initialGeneralView()
{
    ui->btnCheckClearCache->setText(defaultText(QStringLiteral("注销或退出时，自动清除所有缓存")));
}

void SettingWindowsController::setTabTitles(QAbstractButton* selected)
{
    const std::pair<QPushButton*, QString> tabs[] = {{ui->btnAccount, defaultText(QStringLiteral("账户"))},
                                                     {ui->btnAbout, defaultText(QStringLiteral("关于"))},
                                                     {ui->btnGeneral, defaultText(QStringLiteral("常用"))}};
    for (const auto& [tab, title] : tabs) {
        tab->setText(title);
        tab->setFont(ControlsLook::systemFont(13));
        tab->setStyleSheet(colourStyle(tab == selected ? kRed : QColor(Qt::black)));
    }
}

void SettingWindowsController::selectGeneralPane()
{
    window();
    buttonClicked(ui->btnGeneral);
}

void SettingWindowsController::buttonClicked(QAbstractButton* sender)
{
    window();
    if (sender->objectName() == lastButtonIdentify)
        return;
    lastButtonIdentify = sender->objectName();
    for (QWidget* pane : {ui->viewAccount, ui->viewGeneral, ui->viewAbout}) {
        if (pane->parentWidget() == ui->viewCustom) {
            pane->hide();
            pane->setParent(window_);
        }
    }
    QWidget* pane = ui->viewGeneral;
    if (lastButtonIdentify == QLatin1String("btnAccount"))
        pane = ui->viewAccount;
    else if (lastButtonIdentify == QLatin1String("btnAbout"))
        pane = ui->viewAbout;

    // The window takes the pane's size; its bottom-left corner stays where it is.
    const QRect frame = window_->geometry();
    const int chrome = frame.height() - ui->viewCustom->height();
    const int height = chrome + pane->height();
    window_->setFixedSize(pane->width(), height);
    window_->setGeometry(frame.x(), frame.y() + frame.height() - height, pane->width(), height);
    ui->viewCustom->resize(pane->size());
    pane->setParent(ui->viewCustom);
    pane->move(0, 0);
    pane->show();

    setTabTitles(sender);
    if (pane == ui->viewGeneral) {
        const QString userID = DVGlobeInformation::defaultGlobeInformation().snapshot().userID;
        if (DVClearCacheInformation::defaultClearCacheInformation().clearCacheSettingWindowFlag(userID))
            ui->btnCheckClearCache->setChecked(true);
    }
    auto* move = new QPropertyAnimation(underlineView, "pos", underlineView);
    move->setDuration(kUnderlineMoveMs);
    move->setEndValue(QPoint(sender->x(), underlineView->y()));
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

void SettingWindowsController::clickClearCacheBtn(bool on)
{
    const QString userID = DVGlobeInformation::defaultGlobeInformation().snapshot().userID;
    DVClearCacheInformation& flags = DVClearCacheInformation::defaultClearCacheInformation();
    flags.updateClearCacheSettingWindowFlag(on, userID);
    // Switched off again later, the option is reminded of at quit once more.
    if (on)
        flags.updateClearCacheShowFlag(false, userID);
}

void SettingWindowsController::changePassowrds()
{
    const std::optional<QVariantMap>& userInfo = ui->btnChangePassword->dicUserInfo();
    if (userInfo && userInfo->value(QStringLiteral("pwdcontrol")).toString() == QLatin1String("1")) {
        const DVError error(DVServerErrorDomain, 1000, defaultText(QStringLiteral("pwdcontrolInfo")));
        Dispatch::mainAsync([error] {
            Alert alert;
            alert.setMessageText(error.localizedDescription());
            alert.addButtonWithTitle(defaultText(QStringLiteral("OK")));
            alert.beginModal();
        });
        return;
    }
    if (changePasswordController)
        changePasswordController->deleteLater();
    changePasswordController = new DVChangePasswordController(this);
    changePasswordController->showWindow();
}

void SettingWindowsController::showWindow()
{
    window();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    window_->present();
}

void SettingWindowsController::close()
{
    if (changePasswordController)
        changePasswordController->close();
    if (window_)
        window_->close();
}
