#pragma once
// The download of a whole object through a ready-signed request into a file. The body goes into a
// temporary file beside the destination; only a 2xx answer whose body is complete (as long as its
// "Content-Length" says, when it says) replaces the destination, by a rename, so an error page or a cut
// transfer is never stored as the document and the old file stays as it was.
//
// When the finished download cannot be put in place, it is not thrown away: it is moved to the user's
// download folder when that works, else it stays where it was written. The error then names where it is.
#include "session/DVError.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace DVObjectDownload {

struct Outcome {
    std::optional<DVError> error;
    // Where the downloaded file is when it could not be put in place; empty otherwise.
    QString keptAt;
    long status = 0;
};

// Asked under the item's lock right before the replacement: false keeps the destination as it is and
// drops the download (the destination took content meanwhile that must not be overwritten).
using ReplaceCheck = std::function<bool()>;

// Synchronous on the calling thread. lockKey: the item whose lock is held around the replacement (0:
// none). keptName: the file name a download kept in the download folder gets (the document's name; the
// destination's own name when empty). mayReplace: see ReplaceCheck (none: always).
Outcome downloadToPath(const QVariantMap& request, const QString& destination, qint64 lockKey = 0,
                       const QString& keptName = {}, const ReplaceCheck& mayReplace = {});

} // namespace DVObjectDownload
