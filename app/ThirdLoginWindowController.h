#pragma once
// Stand-in of the ticket sign-in window until the window itself is built: it keeps the page and the
// identity service's id and logs what it is asked to do.
#include "app/WindowControllerStandIn.h"

#include <QUrl>

class ThirdLoginWindowController : public WindowControllerStandIn {
    Q_OBJECT
public:
    ThirdLoginWindowController(const QUrl& authURL, const QString& authID, QObject* parent = nullptr);

    QUrl authURL() const { return authURL_; }
    QString authID() const { return strAuthID_; }
    void loadThirdWebView();

private:
    QUrl authURL_;
    QString strAuthID_;
};
