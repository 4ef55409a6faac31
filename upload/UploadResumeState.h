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

// The document an upload began from: the record's identifier and revision before "osinitmultiupload"
// (no identifier for a new document). The document that reply names exists only once the upload ends,
// so an upload begun anew starts from here again, or it would name a document the server never made.
struct UploadOrigin {
    QString identifier;
    QString rev;
    bool operator==(const UploadOrigin&) const = default;
};

namespace UploadResumeState {

// The record's text for the parts sent so far of the file with the fingerprint.
QString partRecordText(const QVariantMap& parts, const UploadFingerprint& fingerprint, const UploadOrigin& origin = {});
// The parts of a stored text (only members named by a part number); empty for no or unreadable text.
QVariantMap partsOf(const QString& text);
// The origin of a stored text; none when the text has none.
std::optional<UploadOrigin> originOf(const QString& text);
// The fingerprint of a stored text; none when the text has none (or cannot be read).
std::optional<UploadFingerprint> fingerprintOf(const QString& text);
// The text with the note that object storage has joined every part: once it has, the parts are gone
// there and only the end of the upload ("osendupload") is left to do, also after a restart. It drops the
// note of a refused completion.
QString withPartsJoined(const QString& text);
bool partsJoined(const QString& text);
// The text with the note that object storage refused the completion once and the upload began anew (a
// second refusal fails it); true when the text carries it. The note keeps across a new part record made
// from it (withNotesOf).
QString withCompletionRefused(const QString& text);
bool completionRefused(const QString& text);
// The new text with the notes of the earlier one that outlive a new beginning.
QString withNotesOf(const QString& text, const QString& earlier);
// The fingerprint of the file as it is now; none when it cannot be examined.
std::optional<UploadFingerprint> fingerprintOfFile(int fd, quint64 partSize);

} // namespace UploadResumeState
