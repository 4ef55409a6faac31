/*
 * Builds the update prompt once and refills it for each showing. runModal stores the callback,
 * writes the texts from the reply and shows the window; either button records that the prompt was
 * answered, hides the window and passes its number to the callback.
 */
#include "app/UpdateWindowController.h"

#include "app/UpdateWindowLook.h"
#include "controls/ControlsLook.h"
#include "platform/Log.h"
#include "session/AppUpdateList.h"
#include "session/Localization.h"
#include "ui_UpdateWindowController.h"

#include <QCoreApplication>
#include <QPalette>

namespace {

const QString kTable = QStringLiteral("UpdateWindow");

} // namespace

UpdateWindowController::UpdateWindowController(QObject* parent)
    : QObject(parent)
{
}

UpdateWindowController::~UpdateWindowController()
{
    delete window_;
}

QWidget* UpdateWindowController::window()
{
    if (!window_)
        windowDidLoad();
    return window_;
}

void UpdateWindowController::windowDidLoad()
{
    window_ = new ControllerWindow;
    ui = std::make_unique<Ui::UpdateWindowController>();
    ui->setupUi(window_);
    connect(ui->btnLater, &QPushButton::clicked, this, [this] { updateLater(); });
    connect(ui->btnUpdateNow, &QPushButton::clicked, this, [this] { updateNow(); });
    initialUpdateWindow();
}

void UpdateWindowController::initialUpdateWindow()
{
    window_->setWindowTitle(Localization::text(kTable, QStringLiteral("软件更新")));
    // Closing and Escape never end the prompt; only its buttons do.
    UpdateWindowLook::apply(window_);
    // Set while the window is still hidden: Qt applies a modality change to a visible window only
    // after it is hidden and shown again.
    window_->setWindowModality(Qt::ApplicationModal);

    const QPixmap logo = ControlsLook::image(Localization::text(LocalizationDefaultTable, QStringLiteral("DVLogo")), QSize(162, 48));
    if (!logo.isNull())
        ui->imageView->setPixmap(logo);
    else
        ui->imageView->hide();
    // Plain text keeps markup in the version received from the server from being interpreted.
    ui->txtMessage->setTextFormat(Qt::PlainText);
    ui->txtVersion->setTextFormat(Qt::PlainText);
    ui->txtVersion->setFont(ControlsLook::systemFont(12));
    QPalette grey = ui->txtVersion->palette();
    grey.setColor(QPalette::WindowText, ControlsLook::deviceCmyk(0, 0, 0, 0.4));
    ui->txtVersion->setPalette(grey);
    ui->btnLater->setText(Localization::text(kTable, QStringLiteral("以后再说")));
    ui->btnUpdateNow->setText(Localization::text(kTable, QStringLiteral("立即更新")));
    // Return is "立即更新"; Tab moves between the two buttons.
    ui->btnUpdateNow->setDefault(true);
    ui->btnUpdateNow->setAutoDefault(true);
    ui->btnLater->setAutoDefault(true);
}

// The answer comes through answered, not as a return value. A call made before the last prompt was
// answered replaces its callback, which is then never called.
void UpdateWindowController::runModal(const QVariantMap& updateReply, std::function<void(int answer)> answered)
{
    window();
    Log::write(QStringLiteral("NOTE: UpdateWindowController: showUpdateDVVersionWindow: %1 \"%2\"")
                   .arg(updateReply.value(QStringLiteral("result")).toString(), updateReply.value(QStringLiteral("latest")).toString()));
    answered_ = std::move(answered);
    ui->txtMessage->setText(Localization::text(kTable, QStringLiteral("发现新版本%@，是否需要更新？"),
                                               {updateReply.value(QStringLiteral("latest")).toString()}));
    ui->txtVersion->setText(Localization::text(kTable, QStringLiteral("当前版本%@"), {QCoreApplication::applicationVersion()}));
    // Set at each showing, so that a forced prompt does not leave the button hidden for the next
    // one. Only "forced" hides it; a reply without "result" gives an empty text and keeps it.
    ui->btnLater->setVisible(updateReply.value(QStringLiteral("result")).toString() != QLatin1String("forced"));
    window_->adjustSize();
    window_->present();
    ui->btnUpdateNow->setFocus();
}

void UpdateWindowController::updateLater()
{
    UpdateShownUpdateWindowFlag();
    answer(Later);
}

void UpdateWindowController::updateNow()
{
    UpdateShownUpdateWindowFlag();
    answer(UpdateNow);
}

void UpdateWindowController::UpdateShownUpdateWindowFlag() { AppUpdateList::setShownUpdateWindow(true); }

void UpdateWindowController::answer(int value)
{
    window_->hide();
    // The callback is taken out before it runs: a repeated answer finds none and does nothing, and
    // the callback may itself call runModal without its new callback being cleared.
    if (auto answered = std::exchange(answered_, nullptr))
        answered(value);
}
