#pragma once
// The server's error codes that end an upload as failed, and the catalogue error each is shown with.
#include "session/DVError.h"

#include <QString>
#include <QVariantMap>
#include <functional>

namespace UploadFailureCodes {

// 401001, 401036, 401033, 404027: the session is no longer valid.
bool endsSession(qint64 code);

// The catalogue error of a failing code: 403002 names the target folder (asked only then), 403171,
// 403172, 403181 (the file), 403070 whose "detail" names a "file_limit_size" (the file and that limit),
// 403180; every other code (403070 without a limit too) the error list's text of the server error.
DVError errorFor(const DVError& serverError, const QVariantMap& reply, const QString& fileName,
                 const std::function<QString()>& targetFolderName);

// A byte count as the binary count style writes it (1 KB = 1024 bytes): "512 bytes", "4 KB", "1.5 MB".
QString binaryByteCount(qint64 bytes);

} // namespace UploadFailureCodes
