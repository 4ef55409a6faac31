/*
 * Copies the handler and URL into a main-thread task, which then needs neither the request info
 * nor this object.
 */
#include "app/ThirdLoginRequestInterceptor.h"

#include "platform/Dispatch.h"

ThirdLoginRequestInterceptor::ThirdLoginRequestInterceptor(std::function<void(const QUrl&)> onMainThread)
    : onMainThread_(std::move(onMainThread))
{
}

void ThirdLoginRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    Dispatch::mainAsync([handler = onMainThread_, url] { handler(url); });
}
