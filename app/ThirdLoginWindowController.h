#pragma once
// The ticket sign-in window: the outside identity service's sign-in page in a web view. Every request
// of the page (its navigations and redirects, and the requests of its resources and scripts) is checked
// for a ticket; the first one of a page load signs in with the ticket and the user name typed on the
// page. Success posts "NotificationLoginSuccess"; a failure shows its alert and posts
// "NotificationCloseThirdLoginWindowShowLoginWindow", as closing the window does. The web view has a
// profile of its own, kept in memory only; a certificate the system does not trust is never accepted.
#include "app/ControllerWindow.h"
#include "app/ServerCall.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <optional>

class QWebEngineProfile;
class QWebEngineView;
class ThirdLoginPage;
class ThirdLoginRequestInterceptor;

class ThirdLoginWindowController : public QObject {
    Q_OBJECT
public:
    ThirdLoginWindowController(const QUrl& authURL, const QString& authID, QObject* parent = nullptr);
    ~ThirdLoginWindowController() override;

    // The ticket a request URL carries: everything after the first "?ticket=", unchanged, when the URL
    // holds "?ticket=" and no "#" anywhere; none otherwise.
    static std::optional<QString> ticketInURL(const QString& absoluteURL);

    QUrl authURL() const { return authURL_; }
    QString authID() const { return strAuthID_; }
    QWidget* window();
    QWebEngineView* webView() const { return webView_; }
    void showWindow();
    // Takes the window off the screen.
    void close();
    // Loads the sign-in page afresh; a new load may start a new sign-in.
    void loadThirdWebView();
    // Posts "NotificationCloseThirdLoginWindowShowLoginWindow"; the window closes.
    bool windowShouldClose();

private:
    void windowDidLoad();
    void willNavigate(const QUrl& url, bool isMainFrame);
    // Every request URL of the page comes here, on the main thread.
    void willSendRequest(const QUrl& url);
    void signInWithTicket(const QString& ticket, const QString& userName);
    void showSignInFailure(const class DVError& error);

    QUrl authURL_;
    QString strAuthID_;
    QPointer<ControllerWindow> window_;
    QPointer<ServerCall> serverCall_;
    QWebEngineView* webView_ = nullptr;
    QWebEngineProfile* profile_ = nullptr;
    ThirdLoginPage* page_ = nullptr;
    std::unique_ptr<ThirdLoginRequestInterceptor> interceptor_;
    // A ticket sign-in started for the current page load: later tickets wait for a new load (the page
    // loaded afresh, or the main frame going to a page without a ticket).
    bool signInOfThisLoad_ = false;
};
