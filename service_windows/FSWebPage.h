#pragma once
// The page of a web-page window: it stays among the install's own pages (file URLs under the "web"
// resources folder); any other navigation, and every new window a page asks for, is refused. Requests of
// the page's script to the server are no navigation and go their way; certificate errors are never
// accepted (the engine refuses them unless told otherwise).
#include <QWebEnginePage>

class FSWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit FSWebPage(QObject* parent = nullptr);

    // True for a file URL of a page of ours.
    static bool isOwnPage(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};
