#pragma once
// One ranged GET of an object through a ready-signed request, streamed: the answer is checked before the
// first byte is kept (a 206 whose "Content-Range" names exactly the bytes asked for and the object's
// size, or a 200 that announces the whole object, whose asked-for bytes are cut out of it), then the
// body goes to the caller block by block as it arrives. A piece is handed out only once it is whole: it
// ends at a 65,536-byte border of the object or at the end of the range. At most one block per stream
// is held in memory. A body that stops early or runs long ends the fetch with an error; the blocks
// handed out before stay handed out, the unfinished one is dropped.
#include "session/DVError.h"

#include <QByteArray>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace DVRangedDownload {

struct Result {
    enum class Outcome {
        Fetched, // every byte of the range went to the sink
        Refused, // the object store refused the request (401 or 403): a new ready-signed request may help
        Failed,  // anything else (also a sink that stopped the fetch)
    };
    Outcome outcome = Outcome::Failed;
    std::optional<DVError> error;
    long status = 0;
};

// Takes one whole piece of the range at its offset in the object; false stops the fetch.
using BlockSink = std::function<bool(qint64 offset, const QByteArray& bytes)>;

// The bytes offset .. offset + size - 1 of an object of objectSize bytes, asked for with a "Range" header,
// and an idle time-out of 300 seconds (there is no local HTTP cache to bypass).
Result fetch(const QVariantMap& request, qint64 offset, qint64 size, qint64 objectSize, const BlockSink& sink);

} // namespace DVRangedDownload
