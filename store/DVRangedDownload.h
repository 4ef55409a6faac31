#pragma once
// One ranged GET of an object through a ready-signed request, checked before anything is kept: the bytes
// come back only when the answer is a 206 whose "Content-Range" names exactly the bytes asked for (and
// the object's size) with a body of exactly that length, or a 200 that carries the whole object, complete
// (its length is the object's size); the asked-for bytes are then cut out of it. Anything else (an error
// page, a short body, a range that differs, a dropped connection) is an error and no byte is handed out.
// The body streams through; at most twice the asked-for length is held in memory, also when a server
// answers with the whole object.
#include "session/DVError.h"

#include <QByteArray>
#include <QVariantMap>
#include <optional>

namespace DVRangedDownload {

struct Result {
    enum class Outcome {
        Fetched, // data holds the bytes asked for
        Refused, // the object store refused the request (401 or 403): a new ready-signed request may help
        Failed,  // anything else
    };
    Outcome outcome = Outcome::Failed;
    QByteArray data;
    std::optional<DVError> error;
    long status = 0;
};

// The bytes offset .. offset + size - 1 of an object of objectSize bytes, asked for with a "Range" header,
// and an idle time-out of 300 seconds (there is no local HTTP cache to bypass).
Result fetch(const QVariantMap& request, qint64 offset, qint64 size, qint64 objectSize);

} // namespace DVRangedDownload
