#pragma once
// The page of the ticket sign-in window: hands every navigation request (links, form posts, redirects,
// scripts' location changes), with whether it is the main frame's, to the window before it goes on
// unchanged, and refuses every certificate
// the system does not trust.
#include <QUrl>
#include <QWebEnginePage>
#include <functional>

class ThirdLoginPage : public QWebEnginePage {
    Q_OBJECT
public:
    ThirdLoginPage(QWebEngineProfile* profile, std::function<void(const QUrl&, bool isMainFrame)> willNavigate, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    std::function<void(const QUrl&, bool isMainFrame)> willNavigate_;
};
