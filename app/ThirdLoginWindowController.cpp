/*
 * Creates the sign-in window on first use and turns a ticket seen in a request URL into a login.
 * URLs arrive from the page's navigation callback and from the profile's interceptor; both end in
 * willSendRequest, where signInOfThisLoad_ lets one ticket per page load through. The user name is
 * then read from the page by script, the login runs through ServerCall, and its outcome is the
 * success notification or an alert followed by the notification that closing also posts.
 */
#include "app/ThirdLoginWindowController.h"

#include "app/AppNotifications.h"
#include "app/KeyringCheck.h"
#include "app/ServerCall.h"
#include "app/ThirdLoginPage.h"
#include "app/ThirdLoginRequestInterceptor.h"
#include "platform/Dispatch.h"
#include "platform/HttpTransport.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "session/DVAlert.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "session/Localization.h"
#include "ui_ThirdLoginWindowController.h"

#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

const QString kMessages = QStringLiteral("Messages");
// The question mark is part of the mark, so a ticket counts only as the first parameter: in
// "p?a=1&ticket=T" nothing is found.
const QString kTicketMark = QStringLiteral("?ticket=");
// The value of the page's user-name field; "" when the page has none.
const QString kUserNameScript =
    QStringLiteral("(function () { var field = document.getElementById(\"username\"); return field ? field.value : \"\"; })()");

} // namespace

ThirdLoginWindowController::ThirdLoginWindowController(const QUrl& authURL, const QString& authID, QObject* parent)
    : QObject(parent), authURL_(authURL), strAuthID_(authID)
{
}

ThirdLoginWindowController::~ThirdLoginWindowController()
{
    // The page goes before its profile.
    delete window_;
    delete page_;
    // The profile keeps a bare pointer to interceptor_, which as a member is freed only after this
    // body, so the interceptor outlives the profile.
    delete profile_;
}

// Cuts out the text after the mark without decoding it: "p?ticket=T1&x=2" gives "T1&x=2", later
// parameters included. An empty rest still counts as a ticket, because the callers test the
// optional and not the text.
std::optional<QString> ThirdLoginWindowController::ticketInURL(const QString& absoluteURL)
{
    const qsizetype mark = absoluteURL.indexOf(kTicketMark);
    if (mark < 0 || absoluteURL.contains(u'#'))
        return std::nullopt;
    return absoluteURL.mid(mark + kTicketMark.size());
}

QWidget* ThirdLoginWindowController::window()
{
    if (!window_)
        windowDidLoad();
    return window_;
}

void ThirdLoginWindowController::windowDidLoad()
{
    window_ = new ControllerWindow;
    Ui::ThirdLoginWindowController ui;
    ui.setupUi(window_);
    webView_ = ui.webView;
    window_->setWindowTitle(Localization::text(LocalizationDefaultTable, QStringLiteral("登录")));
    window_->setShouldClose([this] { return windowShouldClose(); });
    serverCall_ = new ServerCall(window_, this);

    QPointer<ThirdLoginWindowController> self(this);
    const auto handOver = [self](const QUrl& url) {
        if (self)
            self->willSendRequest(url);
    };
    // A profile of its own, in memory only, so the interceptor sees this window's requests alone.
    profile_ = new QWebEngineProfile;
    interceptor_ = std::make_unique<ThirdLoginRequestInterceptor>(handOver);
    profile_->setUrlRequestInterceptor(interceptor_.get());
    page_ = new ThirdLoginPage(profile_, [self](const QUrl& url, bool isMainFrame) {
        if (self)
            self->willNavigate(url, isMainFrame);
    });
    webView_->setPage(page_);
    // A failed load is only logged, with the query cut off because it can carry a ticket.
    connect(page_, &QWebEnginePage::loadingChanged, this, [](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            Log::write(QStringLiteral("ERROR: the identity page did not load (%1): %2")
                           .arg(info.errorString(), HttpTransport::urlWithoutQuery(info.url().toString())));
    });
}

void ThirdLoginWindowController::showWindow()
{
    window();
    window_->present();
}

void ThirdLoginWindowController::close()
{
    if (window_)
        window_->hide();
}

void ThirdLoginWindowController::loadThirdWebView()
{
    window();
    signInOfThisLoad_ = false;
    webView_->load(authURL_);
}

// Runs before the navigation goes on. A URL that does carry a ticket must not clear the flag,
// since the interceptor reports the same request as well and a second sign-in could start.
void ThirdLoginWindowController::willNavigate(const QUrl& url, bool isMainFrame)
{
    // The main frame going to a page without a ticket is a new page load.
    if (isMainFrame && !ticketInURL(url.toString(QUrl::FullyEncoded)))
        signInOfThisLoad_ = false;
    willSendRequest(url);
}

void ThirdLoginWindowController::willSendRequest(const QUrl& url)
{
    const std::optional<QString> ticket = ticketInURL(url.toString(QUrl::FullyEncoded));
    if (!ticket || signInOfThisLoad_)
        return;
    // Set before the script starts: its result comes later, and the same ticket may be reported
    // again in between.
    signInOfThisLoad_ = true;
    QPointer<ThirdLoginWindowController> self(this);
    const QString found = *ticket;
    page_->runJavaScript(kUserNameScript, [self, found](const QVariant& value) {
        if (self)
            self->signInWithTicket(found, value.toString());
    });
}

void ThirdLoginWindowController::signInWithTicket(const QString& ticket, const QString& userName)
{
    struct Outcome {
        std::optional<DVError> error;
        QString keyringProblem;
    };
    serverCall_->run(
        [ticket, userName, authID = strAuthID_] {
            Outcome outcome;
            outcome.keyringProblem = KeyringCheck::whyTokenCannotBeKept();
            // With a keyring problem no login is sent. The callback fills a local, so it has to be
            // called before loginWithTicket returns.
            if (outcome.keyringProblem.isEmpty())
                DVNetworking::sharedNetworking().loginWithTicket(ticket, userName, authID,
                                                                 [&outcome](const std::optional<DVError>& error) { outcome.error = error; });
            return outcome;
        },
        [this](const Outcome& outcome) {
            // Tested first, because error is empty in this case too and would otherwise read as
            // success.
            if (!outcome.keyringProblem.isEmpty()) {
                close();
                KeyringCheck::showMissingKeyringAlert();
                windowShouldClose();
                return;
            }
            if (!outcome.error) {
                NotificationCenter::defaultCenter().postNotificationName(NotificationLoginSuccess);
                close();
                return;
            }
            showSignInFailure(*outcome.error);
        });
}

void ThirdLoginWindowController::showSignInFailure(const DVError& error)
{
    close();
    const QString key = QString::number(error.code());
    const QString text = Localization::text(kMessages, key);
    // A key without an entry comes back as itself, so code 1234 yielding "1234" means the table
    // has no text for it.
    if (text == key) {
        // A request without a usable reply shows the catalogue's text in the user's language.
        DVAlert::defaultDVAlertWithShowsSuppressionButton(false, ErrorMessage::errorForFailedRequest(error)).runModal();
    } else {
        Alert alert;
        alert.setInformativeText(text);
        alert.addButtonWithTitle(Localization::text(kMessages, QStringLiteral("OK")));
        alert.runModal();
    }
    // close() only hides the window, so the notification is posted by this direct call, after the
    // modal alert has been dismissed.
    windowShouldClose();
}

bool ThirdLoginWindowController::windowShouldClose()
{
    NotificationCenter::defaultCenter().postNotificationName(NotificationCloseThirdLoginWindowShowLoginWindow);
    return true;
}
