#include "docserver/UpdateDownload.h"

#include "docserver/ApiReply.h"
#include "docserver/ConnectionDropper.h"
#include "docserver/RequestLog.h"
#include "docserver/ServerContext.h"

#include <QFile>
#include <QRegularExpression>

#include <httplib.h>
#include <memory>

namespace UpdateDownload {

namespace {

void serve(ServerContext& context, const httplib::Request& request, httplib::Response& response)
{
    context.requestLog.append({QStringLiteral("auth"), QStringLiteral("update"), QString::fromStdString(request.method),
                               QString::fromStdString(request.path), {}, {}, {}});
    const auto fault = context.faults.take(QStringLiteral("update"), QStringLiteral("auth"));
    if (fault && fault->delayMs > 0)
        context.pause(fault->delayMs);
    if (fault && fault->kind == Fault::Kind::Drop) {
        ConnectionDropper::drop(request);
        response.status = 500;
        return;
    }
    if (fault && fault->kind == Fault::Kind::Error) {
        response.status = fault->httpStatus ? fault->httpStatus : 404;
        response.set_content("<html><body>Not Found</body></html>", "text/html; charset=utf-8");
        return;
    }
    if (fault && fault->kind == Fault::Kind::NotJson) {
        response.status = 200;
        response.set_content("<html><body>The service is unavailable</body></html>", "text/html; charset=utf-8");
        return;
    }
    QFile file(context.options.updateArchiveFile);
    if (!file.open(QIODevice::ReadOnly)) {
        response.status = 404;
        response.set_content("No update archive.\n", "text/plain; charset=utf-8");
        return;
    }
    auto body = std::make_shared<QByteArray>(file.readAll());
    const bool shortBody = fault && fault->kind == Fault::Kind::ShortBody;
    const size_t stopAt = shortBody ? size_t(body->size() / 2) : size_t(body->size());
    response.status = 200;
    response.set_content_provider(size_t(body->size()), "application/gzip",
                                  [body, stopAt](size_t at, size_t wanted, httplib::DataSink& sink) {
                                      if (at >= stopAt)
                                          return false;
                                      return sink.write(body->constData() + at, std::min(wanted, stopAt - at));
                                  });
}

} // namespace

void install(httplib::Server& server, ServerContext& context)
{
    const QString path = context.options.updateDownloadPath;
    if (path.isEmpty() || context.options.updateArchiveFile.isEmpty())
        return;
    const QString route = QLatin1Char('/') + QRegularExpression::escape(path.startsWith(QLatin1Char('/')) ? path.mid(1) : path);
    server.Get(route.toStdString(), [&context](const httplib::Request& request, httplib::Response& response) {
        serve(context, request, response);
    });
}

} // namespace UpdateDownload
