#include "service_windows/FSWebPage.h"

#include "platform/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QWebEngineSettings>

FSWebPage::FSWebPage(QObject* parent) : QWebEnginePage(parent)
{
    QWebEngineSettings* s = settings();
    // The pages are local files that call the server.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
}

bool FSWebPage::isOwnPage(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QString folder = QDir::cleanPath(Paths::resourcePath(QStringLiteral("web")));
    const QString path = QDir::cleanPath(url.toLocalFile());
    return path.startsWith(folder + QLatin1Char('/')) && QFileInfo(path).suffix() == QLatin1String("html");
}

bool FSWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    (void)type;
    if (isOwnPage(url))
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
