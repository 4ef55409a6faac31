#pragma once
// The update's progress window: "正在更新，请稍候......" and a bar of the download's percentage (busy while
// the length is unknown). Not modal; it stays until the download ends, so neither its title bar nor
// Escape closes it.
#include "app/ControllerWindow.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QProgressBar;
namespace Ui {
class updateProgressWindowController;
}

class updateProgressWindowController : public QObject {
    Q_OBJECT
public:
    explicit updateProgressWindowController(QObject* parent = nullptr);
    ~updateProgressWindowController() override;

    QWidget* window();
    void showWindow();
    void close();
    // 0 to 100; a negative value makes the bar busy.
    void setProgress(double percentage);
    QProgressBar* dvProgressIndicator() const;

private:
    void windowDidLoad();
    void initialUpdateProgressWindow();

    std::unique_ptr<Ui::updateProgressWindowController> ui;
    QPointer<ControllerWindow> window_;
};
