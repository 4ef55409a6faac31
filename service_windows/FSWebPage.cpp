/*
 * Decides what a web-page window may load. Each navigation request goes through isAllowed, which
 * first tries the local page folder and then compares scheme and host with the configured server.
 * Refusals are logged without query or user info, so a token carried in an address's query stays
 * out of the log.
 */
#include "service_windows/FSWebPage.h"

#include "platform/Log.h"
#include "platform/Paths.h"
#include "session/DVNetworking.h"

#include <QDir>
#include <QFileInfo>
#include <QWebEngineCertificateError>
#include <QWebEngineSettings>

FSWebPage::FSWebPage(QObject* parent) : QWebEnginePage(parent)
{
    QWebEngineSettings* s = settings();
    // The pages are local files that call the server.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    connect(this, &QWebEnginePage::certificateError, this, [](QWebEngineCertificateError error) {
        Log::write(QStringLiteral("ERROR: the certificate of %1 is refused: %2")
                       .arg(error.url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo), error.description()));
        error.rejectCertificate();
    });
}

bool FSWebPage::isOwnPage(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QString folder = QDir::cleanPath(Paths::resourcePath(QStringLiteral("web")));
    const QString path = QDir::cleanPath(url.toLocalFile());
    // The "/" added to the folder keeps a sibling such as "web2/a.html" from passing as a page
    // under "web". Both sides are cleaned first, so "web/../x.html" is compared as the path it
    // really leads to.
    return path.startsWith(folder + QLatin1Char('/')) && QFileInfo(path).suffix() == QLatin1String("html");
}

bool FSWebPage::isAllowed(const QUrl& url)
{
    if (isOwnPage(url))
        return true;
    const QString server = DVNetworking::sharedNetworking().serverAddress();
    // The empty check matters because a URL without a host has an empty host too, which would
    // equal an unset server address. The port is not compared.
    return url.scheme() == QLatin1String("https") && !server.isEmpty() && url.host().compare(server, Qt::CaseInsensitive) == 0;
}

bool FSWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    (void)type;
    if (isAllowed(url))
        return true;
    Log::write(QStringLiteral("NOTE: a web page's navigation to %1 (%2) is refused")
                   .arg(url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo), isMainFrame ? QStringLiteral("page") : QStringLiteral("frame")));
    return false;
}

QWebEnginePage* FSWebPage::createWindow(WebWindowType type)
{
    (void)type;
    Log::write(QStringLiteral("NOTE: a web page asked for a new window; refused"));
    return nullptr;
}
