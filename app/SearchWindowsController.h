#pragma once
// The search window: the user types or pastes a document link ("Dorvane://...") or a web link and presses
// Return; the text goes to Diskmere over "search_socket", which reveals or opens it or says why it cannot.
// The window shows no result and reads nothing back. The window keeps its own connection, made when the
// window first loads; closing and reopening the window keeps it.
#include "app/ControllerWindow.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace Ui {
class SearchWindowsController;
}
class UnixSocketClient;

class SearchWindowsController : public QObject {
    Q_OBJECT
public:
    explicit SearchWindowsController(QObject* parent = nullptr);
    ~SearchWindowsController() override;

    QWidget* window();
    void showWindow();
    void close();

    // Sends the field's text as it is, also when empty; the field keeps it.
    void sendSearchText();
    bool isConnected() const;

private:
    void windowDidLoad();
    void initUI();
    bool windowShouldClose();

    std::unique_ptr<Ui::SearchWindowsController> ui;
    QPointer<ControllerWindow> window_;
    std::unique_ptr<UnixSocketClient> client;
};
