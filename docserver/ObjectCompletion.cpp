#include "docserver/ObjectCompletion.h"

#include "docserver/ApiReply.h"
#include "docserver/ContentDigests.h"
#include "docserver/ObjectRequestGate.h"
#include "docserver/ErrorCodes.h"
#include "docserver/MultipartUploads.h"
#include "docserver/RequestLog.h"
#include "docserver/ServerContext.h"
#include "docserver/UploadCommit.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <httplib.h>
#include <unistd.h>

namespace ObjectCompletion {
namespace {

QString withoutQuotes(QString tag)
{
    if (tag.size() >= 2 && tag.startsWith(QLatin1Char('"')) && tag.endsWith(QLatin1Char('"')))
        tag = tag.mid(1, tag.size() - 2);
    return tag.toLower();
}

// True when the body names every arrived part of the upload, from 1 on, once and in order, each with its tag.
bool partsMatch(const QByteArray& body, const QList<UploadPart>& parts)
{
    const QJsonArray listed = QJsonDocument::fromJson(body).object().value(QStringLiteral("parts")).toArray();
    if (listed.isEmpty() || listed.size() != parts.size())
        return false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QJsonObject entry = listed.at(i).toObject();
        const UploadPart& part = parts.at(i);
        if (part.number != int(i + 1) || part.length < 0 || entry.value(QStringLiteral("number")).toInt() != part.number
            || withoutQuotes(entry.value(QStringLiteral("etag")).toString()) != part.etag)
            return false;
    }
    return true;
}

// Appends the file to out, by the kernel's copy where it can (the bytes need not pass through here).
bool appendFile(int out, const QString& path, qint64* written)
{
    const int in = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    bool ok = true;
    bool kernelCopy = true;
    QByteArray buffer;
    for (;;) {
        ssize_t n = kernelCopy ? ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0) : -1;
        if (n < 0 && kernelCopy && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            kernelCopy = false;
            buffer.resize(1024 * 1024);
        }
        if (!kernelCopy) {
            n = ::read(in, buffer.data(), size_t(buffer.size()));
            if (n > 0 && ::write(out, buffer.constData(), size_t(n)) != n)
                n = -1;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        *written += n;
    }
    ::close(in);
    return ok;
}

// Joins the parts into the object; the content's entity tag (as object stores tag a multi-part
// content: the MD5 of the parts' MD5s and the part count), or empty when it could not be written whole.
// Each part goes once it is in the object: its bytes, not yet on disk, then never need to be written
// there, and a large join is not held up by the write-back of parts about to go. The digests of the
// whole content are made in the background.
QByteArray join(ServerContext& context, const QString& object, const QList<UploadPart>& parts, qint64 expected)
{
    qint64 announced = 0;
    for (const UploadPart& part : parts)
        announced += part.length;
    if (announced != expected)
        return {};
    const QString final = context.objects.pathOf(object);
    const QString partial = final + QStringLiteral(".part");
    const int out = ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        return {};
    QCryptographicHash partTags(QCryptographicHash::Md5);
    qint64 written = 0;
    bool ok = true;
    for (const UploadPart& part : parts) {
        ok = ok && appendFile(out, context.objects.pathOf(part.object), &written);
        if (ok)
            context.objects.remove(part.object);
        partTags.addData(QByteArray::fromHex(part.etag.toLatin1()));
    }
    ok = ::close(out) == 0 && ok;
    if (!ok || written != expected) {
        QFile::remove(partial);
        return {};
    }
    QFile::remove(final);
    if (!QFile::rename(partial, final))
        return {};
    ContentDigests::prepare(context, object);
    return partTags.result().toHex() + '-' + QByteArray::number(parts.size());
}

void serve(ServerContext& context, const httplib::Request& request, httplib::Response& response)
{
    const QString key = QString::fromStdString(request.matches[1]);
    MultipartUploads uploads(context.database);
    const auto upload = context.objects.isKey(key) ? uploads.byObject(key) : std::nullopt;
    const QString docid = upload ? upload->upload.docid : QString();
    const QByteArray body = QByteArray::fromStdString(request.body);
    context.requestLog.append({QStringLiteral("file"), QStringLiteral("object"), QStringLiteral("POST"),
                               queryWithoutParameter(request.target, QStringLiteral("signature")), body, {}, docid});

    const auto fault = context.faults.take(QStringLiteral("object.post"), QStringLiteral("file"), docid);
    if (ObjectRequestGate::answeredByFault(context, request, response, fault))
        return;
    if (!ObjectRequestGate::signatureHolds(context, request, response, QStringLiteral("POST"), key))
        return;
    if (!upload)
        return ObjectRequestGate::jsonReply(response, ApiReply::error(ErrorCodes::DocumentNotFound, QStringLiteral("文档不存在。"),
                                                   QStringLiteral("No multi-part upload goes to this object.")));
    if (upload->ended)
        return ObjectRequestGate::jsonReply(response, UploadCommit::uploadEnded());
    const QList<UploadPart> parts = uploads.parts(upload->uploadid);
    if ((fault && fault->kind == Fault::Kind::RefuseCompletion) || !partsMatch(body, parts))
        return ObjectRequestGate::plainReply(response, 409, "The parts or their tags do not match the upload.\n");
    const QByteArray tag = join(context, key, parts, upload->upload.length);
    if (tag.isEmpty())
        return ObjectRequestGate::jsonReply(response, ApiReply::error(ErrorCodes::InvalidParameter, QStringLiteral("参数错误。"),
                                                   QStringLiteral("The parts do not add up to the upload's length.")));
    for (const UploadPart& part : parts)
        context.objects.remove(part.object);
    uploads.removeParts(upload->uploadid);
    ObjectRequestGate::jsonReply(response, ApiReply::success({{QStringLiteral("etag"), QString::fromLatin1('"' + tag + '"')},
                                           {QStringLiteral("length"), upload->upload.length}}));
}

} // namespace

void install(httplib::Server& server, ServerContext& context)
{
    server.Post(R"(/v1/object/([0-9A-Za-z]+))", [&context](const httplib::Request& request, httplib::Response& response) {
        serve(context, request, response);
        if (context.options.verbose)
            std::fprintf(stderr, "docserver: file object POST %d\n", response.status);
    });
}

} // namespace ObjectCompletion
