#include "app/ServerSettingWindowController.h"

#include "app/AppNotifications.h"
#include "app/ApplicationTermination.h"
#include "app/FieldBox.h"
#include "app/ServerCall.h"
#include "app/ServerPing.h"
#include "app/UserDefaults.h"
#include "app/WindowShake.h"
#include "app/showUpdateVersionWindowDelegate.h"
#include "controls/ControlsLook.h"
#include "controls/InputDetectFormatter.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "session/DVApiManager.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "session/Localization.h"
#include "ui_ServerSettingWindowController.h"

#include <future>

namespace {

const QString kTable = QStringLiteral("ServerSettingWindowController");
const QString kMessages = QStringLiteral("Messages");
// The info of both notifications carries the field's tag as text, under "Active" or "Deactive";
// paintBox turns it into a box.
const QString kFieldActive = QStringLiteral("NotificationDVServerSettingTextFieldActive");
const QString kFieldDeactive = QStringLiteral("NotificationDVServerSettingTextFieldDeactive");
const QString kThirdPartyDic = QStringLiteral("ThirdPartyDic");
// An error with this code does not stop serverConfigDidEnd; the reply alone then decides where to
// go.
constexpr qint64 kVersionUnknown = 400003;

// The server the defaults hold; empty when any of its three values is missing or empty.
struct StoredServer {
    QString address, authPort, filePort;
};
// The sync picks up changes made to the file outside this object before the values are read. The
// three values count only together: an address and an authentication port without a file port give
// no server.
std::optional<StoredServer> storedServer()
{
    QSettings& defaults = UserDefaults::standardUserDefaults();
    defaults.sync();
    StoredServer server{defaults.value(UserDefaultKeyServerID).toString(), defaults.value(UserDefaultKeyAuthport).toString(),
                        defaults.value(UserDefaultKeyFileport).toString()};
    if (server.address.isEmpty() || server.authPort.isEmpty() || server.filePort.isEmpty())
        return std::nullopt;
    return server;
}

} // namespace

ServerSettingWindowController::ServerSettingWindowController(QObject* parent) : QObject(parent)
{
}

ServerSettingWindowController::~ServerSettingWindowController()
{
    // The widgets that ui points to are children of the window and go with it; ui itself is freed
    // after this body and owns none of them.
    delete window_;
}

QWidget* ServerSettingWindowController::window()
{
    if (!window_)
        windowDidLoad();
    return window_;
}

void ServerSettingWindowController::windowDidLoad()
{
    window_ = new ControllerWindow;
    ui = std::make_unique<Ui::ServerSettingWindowController>();
    ui->setupUi(window_);
    window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window_->setWindowTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("服务器设置")));
    window_->setFixedSize(window_->size());
    window_->setShouldClose([this] { return windowShouldClose(); });
    window_->setEscapeAction([this] { performCancel(); });
    serverCall = new ServerCall(window_, this);
    connect(serverCall, &ServerCall::busyChanged, this, [this](bool busy) {
        if (busy) {
            ui->btnConfirm->setBEnabled(false);
            ui->btnConfirm->setLayerBackgroundColor(ui->btnConfirm->color_Disable());
        } else {
            refreshComfirmButton();
        }
    });

    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(kFieldActive, this, [this](const QVariantMap& info) { paintBox(info, QStringLiteral("Active"), true); });
    center.addObserver(kFieldDeactive, this, [this](const QVariantMap& info) { paintBox(info, QStringLiteral("Deactive"), false); });

    ui->txtServerAddress->setTag(1);
    ui->txtAuthPort->setTag(2);
    ui->txtFilePort->setTag(3);
    new InputDetectFormatter(ui->txtAuthPort);
    new InputDetectFormatter(ui->txtFilePort);
    // Server texts are shown as they are, never as markup.
    ui->txtMessage->setTextFormat(Qt::PlainText);
    for (DVServerSettingTextField* field : {ui->txtServerAddress, ui->txtAuthPort, ui->txtFilePort}) {
        connect(field, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (validateInputs(ui->txtServerAddress->text(), ui->txtAuthPort->text(), ui->txtFilePort->text()))
                performConfirm();
        });
    }
    ui->btnConfirm->setConfirmBtnTitle(QStringLiteral("ConfirmBtnTitle"), Qt::white);
    ui->btnCancel->setCancelBtnTitle(QStringLiteral("CancelBtnTitle"), ControlsLook::calibratedWhite(0, 0.42));
    connect(ui->btnConfirm, &DVCustomButton::action, this, [this] { performConfirm(); });
    connect(ui->btnCancel, &DVCustomButton::action, this, [this] { performCancel(); });

    initialUI();
    performUserDefaults();
    refreshComfirmButton();
    hideMessage();
}

void ServerSettingWindowController::initialUI()
{
    // All three boxes take their colour from the address field, here and in paintBox.
    for (QFrame* box : {ui->boxServerAddress, ui->boxAuthPort, ui->boxFilePort})
        FieldBox::paint(box, ui->txtServerAddress->color_Deactive());
    ui->txtServerAddressTip->setText(Localization::text(kTable, QStringLiteral("ServerAddressTitle")));
    ui->txtAuthPortTip->setText(Localization::text(kTable, QStringLiteral("AppPortTitle")));
    ui->txtFilePortTip->setText(Localization::text(kTable, QStringLiteral("DataPortTitle")));
}

// Missing keys leave the fields as they are. The ports are filled only as a pair: with "Authport"
// stored but not "Fileport", neither port field changes.
void ServerSettingWindowController::performUserDefaults()
{
    QSettings& defaults = UserDefaults::standardUserDefaults();
    if (defaults.contains(UserDefaultKeyServerID))
        ui->txtServerAddress->setText(defaults.value(UserDefaultKeyServerID).toString());
    if (defaults.contains(UserDefaultKeyAuthport) && defaults.contains(UserDefaultKeyFileport)) {
        ui->txtAuthPort->setText(defaults.value(UserDefaultKeyAuthport).toString());
        ui->txtFilePort->setText(defaults.value(UserDefaultKeyFileport).toString());
    }
}

// Keeps the button's colour and its enabled state in step; both follow from the same validation of
// the current texts.
void ServerSettingWindowController::refreshComfirmButton()
{
    const bool valid = validateInputs(ui->txtServerAddress->text(), ui->txtAuthPort->text(), ui->txtFilePort->text());
    ui->btnConfirm->setLayerBackgroundColor(valid ? ui->btnConfirm->color_Normal() : ui->btnConfirm->color_Disable());
    ui->btnConfirm->setBEnabled(valid);
}

void ServerSettingWindowController::controlTextDidChange()
{
    hideMessage();
    refreshComfirmButton();
}

QFrame* ServerSettingWindowController::boxForTag(int tag) const
{
    switch (tag) {
    case 1: return ui->boxServerAddress;
    case 2: return ui->boxAuthPort;
    case 3: return ui->boxFilePort;
    default: return nullptr;
    }
}

// A missing or non-numeric value converts to 0, which matches no box, so such a notification
// paints nothing. The test of ui covers a notification that arrives before the form exists.
void ServerSettingWindowController::paintBox(const QVariantMap& userInfo, const QString& key, bool active)
{
    if (!ui)
        return;
    QFrame* box = boxForTag(userInfo.value(key).toString().toInt());
    if (!box)
        return;
    FieldBox::paint(box, active ? ui->txtServerAddress->color_Active() : ui->txtServerAddress->color_Deactive());
}

void ServerSettingWindowController::showWindow()
{
    window();
    window_->present();
}

// Only hides the widget, so the typed texts and the wiring are still there at the next showWindow.
void ServerSettingWindowController::close()
{
    if (window_)
        window_->hide();
}

// Shows the window with the stored values put back over whatever was typed. The window must come
// first, because the steps after it use ui.
void ServerSettingWindowController::showServerSettingWindowWithCode(int code)
{
    note(QStringLiteral("showServerSettingWindowWithCode: %1").arg(code));
    showWindow();
    initialUI();
    performUserDefaults();
    refreshComfirmButton();
    showMessageWithCode(code);
}

void ServerSettingWindowController::showMessageWithErrorLocalizedDescription(const QString& text)
{
    note(QStringLiteral("showMessageWithErrorLocalizedDescription: %1").arg(text));
    showWindow();
    // An empty text still brings the window up but leaves the message line untouched.
    if (text.isEmpty())
        return;
    messageIsError_ = true;
    ui->txtMessage->setStyleSheet(QStringLiteral("color: rgb(255, 59, 48);"));
    ui->txtMessage->setText(text);
    ui->txtMessage->show();
}

void ServerSettingWindowController::DisplayServerSettingWindow(const QString& text)
{
    // The guarded pointer is tested when the task runs on the main thread, as the controller may
    // be gone by then.
    QPointer<ServerSettingWindowController> self(this);
    Dispatch::mainAsync([self, text] {
        if (self)
            self->showMessageWithErrorLocalizedDescription(text);
    });
}

// The necessary_ flag decides the way out: set, the application quits; cleared, the sign-in window
// is asked for.
void ServerSettingWindowController::performDisappear()
{
    if (necessary_) {
        ApplicationTermination::terminateFrom(this);
        return;
    }
    NotificationCenter::defaultCenter().postNotificationName(NotificationWantLoginWindow);
}

void ServerSettingWindowController::performConfirm()
{
    window();
    if (serverCall->isRunning())
        return;
    const QString failure = checkLegalServerAddress(ui->txtServerAddress->text());
    if (!failure.isEmpty()) {
        refreshComfirmButton();
        showMessage(failure == QLatin1String("InputDomainError") ? Localization::text(kMessages, QStringLiteral("InputDomainError"))
                                                                 : Localization::text(kMessages, QStringLiteral("InputIPError")),
                    true);
        return;
    }
    showMessage(Localization::text(kMessages, QStringLiteral("ServerConfigChecking")), false);
    checkServerConfig();
}

void ServerSettingWindowController::checkServerConfig()
{
    // The ping of both ports and, when they answer, the version check, one after the other off the main thread.
    serverCall->run(
        [address = ui->txtServerAddress->text(), authPort = ui->txtAuthPort->text(), filePort = ui->txtFilePort->text()] {
            CheckOutcome outcome;
            DVNetworking& networking = DVNetworking::sharedNetworking();
            auto pinged = std::make_shared<std::promise<int>>();
            std::future<int> result = pinged->get_future();
            networking.serverConfigWithServer(address, authPort, filePort, [pinged](int handle) { pinged->set_value(handle); });
            outcome.result = result.get();
            if (outcome.result == 1)
                outcome.versionReply = networking.requestCheckClientVersion(&outcome.versionError).value_or(QVariantMap());
            return outcome;
        },
        [this](const CheckOutcome& outcome) { serverConfigDidEnd(outcome); });
}

void ServerSettingWindowController::serverConfigDidEnd(const CheckOutcome& outcome)
{
    ui->btnConfirm->setLayerBackgroundColor(ui->btnConfirm->color_Normal());
    if (outcome.result != 1) {
        showMessageWithCode(outcome.result);
        return;
    }
    necessary_ = false;
    hideMessage();
    saveUserDefaults();
    DVNetworking::sharedNetworking().setDicUpdateVersion(outcome.versionReply);
    if (outcome.versionError && outcome.versionError->code() != kVersionUnknown) {
        Log::write(QStringLiteral("WARRING: the version check failed: %1").arg(outcome.versionError->debugDescription()));
        showMessageWithErrorLocalizedDescription(ErrorMessage::errorForFailedRequest(*outcome.versionError).localizedDescription());
        return;
    }
    const QVariantMap& reply = outcome.versionReply;
    if (!reply.contains(QStringLiteral("result")) || reply.value(QStringLiteral("result")).toString() == QLatin1String("ok")) {
        performDisappear();
        return;
    }
    if (showUpdateVersionDelegate_)
        showUpdateVersionDelegate_->showUpdateVersionWindow(true);
}

void ServerSettingWindowController::saveUserDefaults()
{
    QSettings& defaults = UserDefaults::standardUserDefaults();
    QString address = ui->txtServerAddress->text();
    // A host name is resolved before saving, so the stored address can differ from the text in the
    // field, and performUserDefaults will later show the stored one.
    if (isHostName(address))
        address = DVApiManager::ipAddressFromDomain(address);
    defaults.setValue(UserDefaultKeyServerID, address);
    defaults.setValue(UserDefaultKeyAuthport, ui->txtAuthPort->text());
    defaults.setValue(UserDefaultKeyFileport, ui->txtFilePort->text());
    defaults.sync();
}

void ServerSettingWindowController::performCancel()
{
    window();
    const std::optional<StoredServer> server = storedServer();
    if (!server) {
        ApplicationTermination::terminateFrom(this);
        return;
    }
    serverCall->run([server = *server] { return ServerPing::authPortAnswers(server.address, server.authPort, server.filePort); },
                    [this](bool answered) {
                        if (answered)
                            NotificationCenter::defaultCenter().postNotificationName(NotificationWantLoginWindow);
                        else
                            ApplicationTermination::terminateFrom(this);
                    });
}

bool ServerSettingWindowController::windowShouldClose()
{
    // The window closes once the stored server has answered, or not, off the main thread.
    if (serverCall->isRunning())
        return false;
    const std::optional<StoredServer> server = storedServer();
    if (!server) {
        ApplicationTermination::terminateFrom(this);
        return true;
    }
    serverCall->run([server = *server] { return ServerPing::authPortAnswers(server.address, server.authPort, server.filePort); },
                    [this](bool answered) { closeDidEnd(answered); });
    return false;
}

void ServerSettingWindowController::closeDidEnd(bool answered)
{
    close();
    if (!answered) {
        ApplicationTermination::terminateFrom(this);
        return;
    }
    const QVariantMap config = UserDefaults::standardUserDefaults().value(kThirdPartyDic).toMap().value(QStringLiteral("thirdauth")).toMap()
                                   .value(QStringLiteral("config")).toMap();
    if (config.value(QStringLiteral("hideLogin")).toInt() == 1)
        ApplicationTermination::terminateFrom(this);
    else
        NotificationCenter::defaultCenter().postNotificationName(NotificationWantLoginWindow);
}

// Code 2 is the only one with a text; every other code leaves the message line as it is.
void ServerSettingWindowController::showMessageWithCode(int code)
{
    if (code == 2)
        showMessage(Localization::text(kMessages, QStringLiteral("ServerConfigFailed")), true);
}

// An empty text changes nothing, so an earlier message stays. Errors are red and shake the window;
// progress is blue and does not.
void ServerSettingWindowController::showMessage(const QString& text, bool isError)
{
    if (text.isEmpty())
        return;
    messageIsError_ = isError;
    ui->txtMessage->setStyleSheet(isError ? QStringLiteral("color: rgb(255, 59, 48);") : QStringLiteral("color: rgb(0, 122, 255);"));
    ui->txtMessage->setText(text);
    ui->txtMessage->show();
    if (isError)
        WindowShake::shakeWindow(window_);
}

// Only the visibility changes: messageText() and messageIsError() still answer for the last
// message, so messageShown() must be asked as well.
void ServerSettingWindowController::hideMessage()
{
    ui->txtMessage->hide();
}

DVServerSettingTextField* ServerSettingWindowController::serverAddressField() const { return ui ? ui->txtServerAddress : nullptr; }
DVServerSettingTextField* ServerSettingWindowController::authPortField() const { return ui ? ui->txtAuthPort : nullptr; }
DVServerSettingTextField* ServerSettingWindowController::filePortField() const { return ui ? ui->txtFilePort : nullptr; }
QString ServerSettingWindowController::messageText() const { return ui ? ui->txtMessage->text() : QString(); }
bool ServerSettingWindowController::messageShown() const { return ui && !ui->txtMessage->isHidden(); }
bool ServerSettingWindowController::confirmEnabled() const { return ui && ui->btnConfirm->bEnabled(); }
bool ServerSettingWindowController::isBusy() const { return serverCall && serverCall->isRunning(); }

void ServerSettingWindowController::note(const QString& request) const
{
    Log::write(QStringLiteral("NOTE: ServerSettingWindowController: %1").arg(request));
}
