#pragma once
// The update prompt: the new version from the server's check and the running one, "以后再说" and
// "立即更新". It is application-modal and has no window buttons; neither Escape nor the window manager's
// close ends it, and a forced update shows only "立即更新". Each showing reads the check's reply again.
// Either answer first records in "AppUpdate.plist" that the prompt was answered.
#include "app/ControllerWindow.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace Ui {
class UpdateWindowController;
}

class UpdateWindowController : public QObject {
    Q_OBJECT
public:
    enum Answer { Later = 0, UpdateNow = 1 };

    explicit UpdateWindowController(QObject* parent = nullptr);
    ~UpdateWindowController() override;

    QWidget* window();
    // Fills the window from the reply ("latest", "result") and shows it modally; answered gets the answer
    // once a button ends it.
    void runModal(const QVariantMap& updateReply, std::function<void(int answer)> answered);

    // The buttons' actions.
    void updateLater();
    void updateNow();
    static void UpdateShownUpdateWindowFlag();

private:
    void windowDidLoad();
    void initialUpdateWindow();
    void answer(int value);

    std::unique_ptr<Ui::UpdateWindowController> ui;
    QPointer<ControllerWindow> window_;
    std::function<void(int)> answered_;
};
