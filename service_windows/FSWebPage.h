#pragma once
// The page of a web-page window: it stays among the install's own pages (file URLs under the "web"
// resources folder) and the configured server over https; any other navigation, and every new window a
// page asks for, is refused. Certificate errors are never accepted: the server's certificate must come
// from a CA the user's browser trust holds.
#include <QWebEnginePage>

class FSWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit FSWebPage(QObject* parent = nullptr);

    // True for a file URL of a page of ours.
    static bool isOwnPage(const QUrl& url);
    // True for an own page and for an https address of the configured server.
    static bool isAllowed(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};
