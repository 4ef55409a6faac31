#pragma once
// Sees every request of the ticket window's profile (documents, redirects, resources, scripts' fetches)
// and hands its URL to the main thread; the request itself goes on unchanged.
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <functional>

class ThirdLoginRequestInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    explicit ThirdLoginRequestInterceptor(std::function<void(const QUrl&)> onMainThread);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    std::function<void(const QUrl&)> onMainThread_;
};
