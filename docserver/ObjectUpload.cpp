#include "docserver/ObjectUpload.h"

#include "docserver/ApiReply.h"
#include "docserver/ConnectionDropper.h"
#include "docserver/ErrorCodes.h"
#include "docserver/PendingUploads.h"
#include "docserver/ServerContext.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include "docserver/RequestLog.h"
#include <httplib.h>

namespace ObjectUpload {
namespace {

void jsonError(httplib::Response& response, const ApiReply& reply)
{
    response.status = reply.httpStatus;
    response.set_content(reply.toBytes().toStdString(), "application/json; charset=utf-8");
}

void plainReply(httplib::Response& response, int status, const char* text)
{
    response.status = status;
    response.set_content(text, "text/plain; charset=utf-8");
}

void serve(ServerContext& context, const httplib::Request& request, httplib::Response& response,
           const httplib::ContentReader& reader)
{
    const QString key = QString::fromStdString(request.matches[1]);
    std::optional<PendingUpload> upload;
    if (context.objects.isKey(key))
        upload = PendingUploads(context.database).byObject(key);
    const QString docid = upload ? upload->docid : QString();
    context.requestLog.append({QStringLiteral("file"), QStringLiteral("object"), QStringLiteral("PUT"),
                               queryWithoutParameter(request.target, QStringLiteral("signature")), {}, {}, docid});

    const auto fault = context.faults.take(QStringLiteral("object.put"), QStringLiteral("file"), docid);
    if (fault && fault->delayMs > 0)
        context.pause(fault->delayMs);
    if (fault && fault->kind == Fault::Kind::Drop) {
        ConnectionDropper::drop(request);
        response.status = 500;
        return;
    }
    if (fault && fault->kind == Fault::Kind::Error)
        return jsonError(response, ApiReply::error(fault->errcode, fault->errmsg, fault->causemsg, fault->detail, fault->httpStatus));
    if (fault && fault->kind == Fault::Kind::NotJson) {
        response.status = 200;
        response.set_content("<html><body>The service is unavailable</body></html>", "text/html; charset=utf-8");
        return;
    }

    const UrlSigner::Verdict verdict =
        context.signer.verify(QStringLiteral("PUT"), key, QString::fromStdString(request.get_param_value("expires")),
                              QString::fromStdString(request.get_param_value("signature")),
                              QString::fromStdString(request.get_header_value(UrlSigner::dateHeaderName().constData())));
    if (verdict == UrlSigner::Verdict::BadSignature)
        return plainReply(response, 403, "The request signature does not match.\n");
    if (verdict == UrlSigner::Verdict::Expired)
        return plainReply(response, 403, "The request has expired.\n");
    if (!upload)
        return jsonError(response, ApiReply::error(ErrorCodes::DocumentNotFound, QStringLiteral("文档不存在。"),
                                                   QStringLiteral("No upload goes to this object.")));

    const QString final = context.objects.pathOf(key);
    const QString partial = final + QStringLiteral(".part");
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return jsonError(response, ApiReply::error(500000, QStringLiteral("服务器内部错误。"), QStringLiteral("The content cannot be stored.")));
    QCryptographicHash digest(QCryptographicHash::Md5);
    qint64 received = 0;
    bool failed = false;
    reader([&](const char* data, size_t length) {
        received += qint64(length);
        if (received > upload->length || file.write(data, qint64(length)) != qint64(length)) {
            failed = true;
            return false;
        }
        digest.addData(QByteArrayView(data, qsizetype(length)));
        return true;
    });
    file.close();
    if (failed || received != upload->length || file.error() != QFileDevice::NoError) {
        QFile::remove(partial);
        return jsonError(response, ApiReply::error(ErrorCodes::InvalidParameter, QStringLiteral("参数错误。"),
                                                   QStringLiteral("The body is not of the length announced (%1 bytes).").arg(upload->length)));
    }
    QFile::remove(final);
    if (!QFile::rename(partial, final)) {
        QFile::remove(partial);
        return jsonError(response, ApiReply::error(500000, QStringLiteral("服务器内部错误。"), QStringLiteral("The content cannot be stored.")));
    }
    response.status = 200;
    response.set_header("ETag", ('"' + digest.result().toHex() + '"').toStdString());
}

} // namespace

void install(httplib::Server& server, ServerContext& context)
{
    server.Put(R"(/v1/object/([0-9A-Za-z]+))",
               [&context](const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader) {
                   serve(context, request, response, reader);
                   if (context.options.verbose)
                       std::fprintf(stderr, "docserver: file object PUT %d\n", response.status);
               });
}

} // namespace ObjectUpload
