/*
 * Turns the state of a multi-part upload into JSON text for the record and back. Sent parts sit
 * under their numbers in one flat object, beside named members for the origin, the fingerprint and
 * two marks. The functions hold no state: the with... functions return a new text, which the
 * caller has to store.
 */
#include "upload/UploadResumeState.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>

namespace {

const QString kFingerprint = QStringLiteral("fingerprint");
const QString kJoined = QStringLiteral("joined");
const QString kCompletionRefused = QStringLiteral("completionRefused");
const QString kOrigin = QStringLiteral("origin");

QJsonObject objectOf(const QString& text)
{
    // Text that is not valid JSON gives an empty object as well, so a damaged record reads as
    // having no parts, origin, fingerprint or marks.
    return text.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

namespace UploadResumeState {

// Neither mark is written here, so a rebuilt text loses both unless the caller adds them again.
QString partRecordText(const QVariantMap& parts, const UploadFingerprint& fingerprint, const UploadOrigin& origin)
{
    QJsonObject object = QJsonObject::fromVariantMap(parts);
    object.insert(kOrigin, QJsonObject{{QStringLiteral("identifier"), origin.identifier}, {QStringLiteral("rev"), origin.rev}});
    object.insert(kFingerprint, QJsonObject{{QStringLiteral("size"), fingerprint.size},
                                            {QStringLiteral("mtime"), fingerprint.modifiedMicroseconds},
                                            {QStringLiteral("partSize"), qint64(fingerprint.partSize)}});
    // QJsonObject keeps its keys sorted.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QVariantMap partsOf(const QString& text)
{
    QVariantMap parts = objectOf(text).toVariantMap();
    parts.removeIf([](const auto& member) {
        bool number = false;
        // Named members do not parse as numbers and are dropped: of "1", "2", "0" and "origin",
        // the first two stay.
        return member.key().toLongLong(&number) < 1 || !number;
    });
    return parts;
}

std::optional<UploadOrigin> originOf(const QString& text)
{
    const QJsonValue stored = objectOf(text).value(kOrigin);
    // An origin with an empty identifier still counts, as it stands for a new document; no value
    // means that none was stored.
    if (!stored.isObject())
        return std::nullopt;
    return UploadOrigin{stored[QStringLiteral("identifier")].toString(), stored[QStringLiteral("rev")].toString()};
}

std::optional<UploadFingerprint> fingerprintOf(const QString& text)
{
    const QJsonObject stored = objectOf(text).value(kFingerprint).toObject();
    if (stored.isEmpty())
        return std::nullopt;
    return UploadFingerprint{stored.value(QStringLiteral("size")).toInteger(), stored.value(QStringLiteral("mtime")).toInteger(),
                             quint64(stored.value(QStringLiteral("partSize")).toInteger())};
}

QString withPartsJoined(const QString& text)
{
    QJsonObject object = objectOf(text);
    object.insert(kJoined, true);
    object.remove(kCompletionRefused); // the completion went through
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

bool partsJoined(const QString& text) { return objectOf(text).value(kJoined).toBool(); }

QString withCompletionRefused(const QString& text)
{
    QJsonObject object = objectOf(text);
    object.insert(kCompletionRefused, true);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

bool completionRefused(const QString& text) { return objectOf(text).value(kCompletionRefused).toBool(); }

QString withNotesOf(const QString& text, const QString& earlier)
{
    // Just the refusal is carried over. The joined mark belongs to the earlier parts and would
    // make a new upload skip its completion.
    return completionRefused(earlier) && !completionRefused(text) ? withCompletionRefused(text) : text;
}

std::optional<UploadFingerprint> fingerprintOfFile(int fd, quint64 partSize)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return std::nullopt;
    // The time is cut to whole microseconds: 12 s and 345678900 ns give 12345678. The part size is
    // passed through, as the file itself cannot tell it.
    return UploadFingerprint{qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000, partSize};
}

} // namespace UploadResumeState
