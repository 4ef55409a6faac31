#include "app/SearchWindowsController.h"

#include "app/SearchSocketPath.h"
#include "platform/Log.h"
#include "platform/UnixSocketClient.h"
#include "session/Localization.h"
#include "ui_SearchWindowsController.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

namespace {

// Diskmere takes everything up to this as one message.
const QByteArray kMessageEnd = QByteArrayLiteral("\r\n");
constexpr int kConnectTimeoutMs = 2000;

} // namespace

SearchWindowsController::SearchWindowsController(QObject* parent) : QObject(parent)
{
}

SearchWindowsController::~SearchWindowsController()
{
    delete window_;
}

QWidget* SearchWindowsController::window()
{
    if (!window_)
        windowDidLoad();
    return window_;
}

void SearchWindowsController::windowDidLoad()
{
    window_ = new ControllerWindow;
    ui = std::make_unique<Ui::SearchWindowsController>();
    ui->setupUi(window_);
    initUI();
    window_->setShouldClose([this] { return windowShouldClose(); });
    window_->setEscapeAction([this] { window_->close(); });
    connect(ui->txtSearchInputField, &QLineEdit::returnPressed, this, [this] { sendSearchText(); });
    client = std::make_unique<UnixSocketClient>(searchSocketPath());
    QString error;
    if (!client->connect(kConnectTimeoutMs, &error))
        Log::write(QStringLiteral("NOTE: the search window is not connected to Diskmere yet: %1").arg(error));
}

void SearchWindowsController::initUI()
{
    window_->setWindowTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("查找定位")));
    ui->txtSearchInputField->setPlaceholderText(
        Localization::text(LocalizationDefaultTable, QStringLiteral("请输入内链地址或外链地址")));
    window_->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window_->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
}

void SearchWindowsController::showWindow()
{
    window();
    window_->present();
    ui->txtSearchInputField->setFocus();
}

void SearchWindowsController::close()
{
    if (window_)
        window_->close();
}

bool SearchWindowsController::isConnected() const
{
    return client && client->isConnected();
}

bool SearchWindowsController::windowShouldClose()
{
    ui->txtSearchInputField->clear();
    return true;
}

void SearchWindowsController::sendSearchText()
{
    window();
    const QJsonObject message{{QStringLiteral("StatusBarSearching"), ui->txtSearchInputField->text()}};
    QString error = QStringLiteral("no connection");
    // Diskmere may have started listening only after the window loaded: one more try then.
    if (!client->isConnected() && !client->connect(kConnectTimeoutMs, &error)) {
        Log::write(QStringLiteral("ERROR: the search text cannot go to Diskmere: %1").arg(error));
        return;
    }
    if (!client->send(QJsonDocument(message).toJson(QJsonDocument::Indented) + kMessageEnd, &error))
        Log::write(QStringLiteral("ERROR: the search text could not be written to Diskmere: %1").arg(error));
}
