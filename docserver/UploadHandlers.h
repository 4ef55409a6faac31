#pragma once
// The file service's whole-file uploads through object storage: "ospartminsize" (the smallest part of a
// multi-part upload), "osbeginupload" (records the upload and hands out a ready-signed PUT request for
// its content, with the docid and the revision the file will have) and "osendupload" (once the content
// has arrived whole, the file takes it at that revision; a new file appears in its folder). The PUT
// itself is ObjectUpload's.
#include <QtGlobal>

class ServiceRouter;

namespace UploadHandlers {

inline constexpr qint64 MinimumPartSize = 5 * 1024 * 1024;

void registerRoutes(ServiceRouter& router);

} // namespace UploadHandlers
