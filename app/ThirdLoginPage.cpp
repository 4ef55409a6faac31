/*
 * Tells a callback about each navigation before letting it go on, and rejects certificates that
 * raise an error.
 */
#include "app/ThirdLoginPage.h"

#include "platform/HttpTransport.h"
#include "platform/Log.h"

#include <QWebEngineCertificateError>

ThirdLoginPage::ThirdLoginPage(QWebEngineProfile* profile, std::function<void(const QUrl&, bool isMainFrame)> willNavigate, QObject* parent)
    : QWebEnginePage(profile, parent), willNavigate_(std::move(willNavigate))
{
    connect(this, &QWebEnginePage::certificateError, this, [](QWebEngineCertificateError error) {
        // The address goes through urlWithoutQuery because a query here may carry a ticket.
        Log::write(QStringLiteral("ERROR: the identity page's certificate is not trusted (%1): %2")
                       .arg(error.description(), HttpTransport::urlWithoutQuery(error.url().toString())));
        error.rejectCertificate();
    });
}

bool ThirdLoginPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    // Runs before the page moves on; an empty callback is skipped.
    if (willNavigate_)
        willNavigate_(url, isMainFrame);
    return true;
}
