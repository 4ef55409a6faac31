#pragma once
// The settings window: three panes chosen by three tab buttons. The account pane shows the signed-in
// user's information and quota (both fetched off the main thread when the window loads, once), and opens
// the change-password window; the general pane holds the clear-cache option Diskmere reads at its quit;
// the about pane shows the version. A tab switch keeps the window's bottom-left corner, and the red
// underline glides to the chosen tab.
#include "app/ControllerWindow.h"
#include "app/DVChangePasswordController.h"
#include "app/ServerCall.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace Ui {
class SettingWindowsController;
}
class QAbstractButton;

class SettingWindowsController : public QObject {
    Q_OBJECT
public:
    explicit SettingWindowsController(QObject* parent = nullptr);
    ~SettingWindowsController() override;

    QWidget* window();
    // Shows the window centred on the screen, in front.
    void showWindow();
    void close();

    // The opener's first switch, before the window shows.
    void selectGeneralPane();
    // Shows the pane of the tab button; the tab already shown changes nothing.
    void buttonClicked(QAbstractButton* sender);
    void clickClearCacheBtn(bool on);
    void changePassowrds();
    DVChangePasswordController* changePasswordWindowController() const { return changePasswordController; }

private:
    void windowDidLoad();
    void requestAccount();
    void initialAccountView(const std::optional<QVariantMap>& userInfo);
    void initialProgressIndicator(const std::optional<QVariantMap>& quotaReply);
    void initialAboutView();
    void initialGeneralView();
    void setTabTitles(QAbstractButton* selected);

    std::unique_ptr<Ui::SettingWindowsController> ui;
    QPointer<ControllerWindow> window_;
    QPointer<ServerCall> serverCall_;
    QWidget* underlineView = nullptr;
    QString lastButtonIdentify;
    QPointer<DVChangePasswordController> changePasswordController;
};
