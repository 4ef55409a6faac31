#pragma once
// The file service's fast and multi-part uploads:
// - "predupload" {"length", "slice_md5"}: {"match": true} when a stored content has that length and the
//   MD5 of its first 204,800 bytes;
// - "dupload" {"docid", "length", "name"?, "ondup", "client_mtime", "md5", "crc32"}: when a stored
//   content has that length, MD5 and CRC-32, the document (or a new revision) takes it without any byte
//   sent: {"success": true, "docid", "rev", "name"}; else {"success": false};
// - "osoption": {"partminsize", "partmaxnum"} (DocServerOptions; 501002 inside a 200 when switched off);
// - "osinitmultiupload" (the target as "dupload", less the digests): {"docid", "rev", "uploadid", "name"};
// - "osuploadpart" {"docid", "rev", "uploadid", "parts", "reqhost"}: {"authrequests": {part: signed PUT}};
// - "oscompleteupload" {"docid", "rev", "uploadid", "partinfo", "reqhost"}: a multipart text of the
//   completion body and the signed POST that sends it ({"authrequest"} on the line before the closing
//   boundary).
// "osendupload" (UploadHandlers) ends the upload; a later call on it answers 403014.
class ServiceRouter;

namespace MultipartHandlers {
void registerRoutes(ServiceRouter& router);
}
