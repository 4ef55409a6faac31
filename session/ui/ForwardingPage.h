#pragma once
// Hands a browser an address that carries a secret (the web client's sign-in with the session token)
// without putting it on any command line, where every local user could read it in the process list:
// the address goes into a small page of the user's own (mode 0600, in the 0700 runtime folder) that
// forwards the browser to it, and only the page's file name is handed to the desktop's opener. The page
// is removed a while later, once a browser has had time to read it, and at the latest when the
// application ends. Main thread only.
#include <QObject>
#include <QString>
#include <QUrl>

class ForwardingPage : public QObject {
    Q_OBJECT
public:
    // How long a page stays for the browser to read it.
    static constexpr int lifetimeMs = 60000;

    explicit ForwardingPage(QObject* parent = nullptr);
    ~ForwardingPage() override;

    // Writes a page that forwards to the address; its file URL, empty (with the reason) when it could
    // not be written.
    QUrl write(const QUrl& address, QString* error = nullptr);

private:
    void removePage(const QString& path);

    QStringList pages_;
};
