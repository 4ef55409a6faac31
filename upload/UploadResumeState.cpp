/*
 * Writes the part map and the fingerprint into one JSON text, reads them back, and takes a file's
 * fingerprint from its descriptor. No state is kept: each reader parses the text anew through
 * objectOf, where unreadable text becomes an empty object and so yields no parts and no
 * fingerprint.
 */
#include "upload/UploadResumeState.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>

namespace {

const QString kFingerprint = QStringLiteral("fingerprint");
const QString kNewDocument = QStringLiteral("newDocument");

QJsonObject objectOf(const QString& text)
{
    return text.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

namespace UploadResumeState {

QString partRecordText(const QVariantMap& parts, const UploadFingerprint& fingerprint, bool newDocument)
{
    QJsonObject object = QJsonObject::fromVariantMap(parts);
    object.insert(kFingerprint, QJsonObject{{QStringLiteral("size"), fingerprint.size},
                                            {QStringLiteral("mtime"), fingerprint.modifiedMicroseconds},
                                            {QStringLiteral("partSize"), qint64(fingerprint.partSize)},
                                            {kNewDocument, newDocument}});
    // QJsonObject keeps its keys sorted.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QVariantMap partsOf(const QString& text)
{
    QVariantMap parts = objectOf(text).toVariantMap();
    // The key "12" stays; "fingerprint" is no number and "0" is below 1, so both go and only parts
    // reach the completion request.
    parts.removeIf([](const auto& member) {
        bool number = false;
        return member.key().toLongLong(&number) < 1 || !number;
    });
    return parts;
}

bool makesNewDocument(const QString& text)
{
    return objectOf(text).value(kFingerprint).toObject().value(kNewDocument).toBool();
}

std::optional<UploadFingerprint> fingerprintOf(const QString& text)
{
    const QJsonObject stored = objectOf(text).value(kFingerprint).toObject();
    if (stored.isEmpty())
        return std::nullopt;
    // A member that is missing reads as 0, which then fails the comparison with a real file's
    // values.
    return UploadFingerprint{stored.value(QStringLiteral("size")).toInteger(), stored.value(QStringLiteral("mtime")).toInteger(),
                             quint64(stored.value(QStringLiteral("partSize")).toInteger())};
}

std::optional<UploadFingerprint> fingerprintOfFile(int fd, quint64 partSize)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return std::nullopt;
    // Whole microseconds, so stored and fresh values compare exactly: 5 s and 1999 ns give
    // 5000001.
    return UploadFingerprint{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000, partSize};
}

} // namespace UploadResumeState
