#pragma once
// The part record of a multi-part upload as the upload record keeps it (a JSON text, pretty-printed with
// sorted keys: part number -> [entity tag, length]), together with the fingerprint of the file the parts
// were cut from. A resume may reuse the parts already sent only while the file is still the one they came
// from; otherwise the server would join parts of two versions. The fingerprint lives in the same text
// under "fingerprint", so it reaches the store in the same save as the parts it vouches for.
#include <QString>
#include <QVariantMap>
#include <optional>

struct UploadFingerprint {
    qint64 size = 0;
    qint64 modifiedMicroseconds = 0; // the file's st_mtim
    quint64 partSize = 0;
    bool operator==(const UploadFingerprint&) const = default;
};

namespace UploadResumeState {

// The record's text for the parts sent so far of the file with the fingerprint. newDocument: the
// multi-part upload makes a new document, whose id (from "osinitmultiupload") names nothing on the server
// until the upload ends; an upload begun anew must ask for a new document again.
QString partRecordText(const QVariantMap& parts, const UploadFingerprint& fingerprint, bool newDocument = false);
bool makesNewDocument(const QString& text);
// The parts of a stored text (only members named by a part number); empty for no or unreadable text.
QVariantMap partsOf(const QString& text);
// The fingerprint of a stored text; none when the text has none (or cannot be read).
std::optional<UploadFingerprint> fingerprintOf(const QString& text);
// The fingerprint of the file as it is now; none when it cannot be examined.
std::optional<UploadFingerprint> fingerprintOfFile(int fd, quint64 partSize);

} // namespace UploadResumeState
