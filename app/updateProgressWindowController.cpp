/*
 * Builds the progress window on first use and feeds it percentages. Showing it and setting
 * progress both go through window(), so either may come first. Closing only hides the window,
 * which keeps its bar for the next showing.
 */
#include "app/updateProgressWindowController.h"

#include "app/UpdateWindowLook.h"
#include "session/Localization.h"
#include "ui_updateProgressWindowController.h"

#include <cmath>

updateProgressWindowController::updateProgressWindowController(QObject* parent)
    : QObject(parent)
{
}

updateProgressWindowController::~updateProgressWindowController()
{
    // The window is created without a parent, so it is deleted here; if it is already gone, the
    // QPointer is null and the delete does nothing.
    delete window_;
}

QWidget* updateProgressWindowController::window()
{
    if (!window_)
        windowDidLoad();
    return window_;
}

void updateProgressWindowController::windowDidLoad()
{
    window_ = new ControllerWindow;
    ui = std::make_unique<Ui::updateProgressWindowController>();
    ui->setupUi(window_);
    initialUpdateProgressWindow();
}

void updateProgressWindowController::initialUpdateProgressWindow()
{
    window_->setWindowTitle(Localization::text(QStringLiteral("UpdateWindow"), QStringLiteral("软件更新")));
    UpdateWindowLook::apply(window_);
    ui->txtMsg->setTextFormat(Qt::PlainText);
    ui->txtMsg->setText(Localization::text(QStringLiteral("UpdateWindow"), QStringLiteral("正在更新，请稍候......")));
}

void updateProgressWindowController::showWindow()
{
    window();
    window_->present();
}

void updateProgressWindowController::close()
{
    if (window_)
        window_->hide();
}

void updateProgressWindowController::setProgress(double percentage)
{
    window();
    if (percentage < 0) {
        // An empty range, 0 to 0, is how Qt draws a busy bar.
        ui->dvProgressIndicator->setRange(0, 0);
        return;
    }
    ui->dvProgressIndicator->setRange(0, 100);
    // Rounded and capped at 100: 42.5 shows 43, 130 shows 100.
    ui->dvProgressIndicator->setValue(int(std::lround(std::min(percentage, 100.0))));
}

// Null until the window has been built.
QProgressBar* updateProgressWindowController::dvProgressIndicator() const { return ui ? ui->dvProgressIndicator : nullptr; }
