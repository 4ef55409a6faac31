#pragma once
// The file service's whole-file requests: "read" (a range of a file's content), "download" (the content
// part by part, each part a two-part multipart reply with the chunk and a JSON description) and "upload"
// (a multipart request with the content and a JSON description, making a new file or replacing the
// content of an existing one).
#include <QtGlobal>

class ServiceRouter;

namespace FileContentHandlers {

// Bytes of content per "download" part.
inline constexpr qint64 DownloadChunkSize = 1024 * 1024;

void registerRoutes(ServiceRouter& router);

} // namespace FileContentHandlers
