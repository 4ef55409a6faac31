#pragma once
// The download of a document a web page shows, straight from the server's object storage to a file the
// user picks. The file service hands out a ready-signed request ("osdownload"); the save dialog asks where
// to put the document; the request is then sent by the HTTP layer on the global queue.
//
// Only a complete 2xx transfer is kept: its bytes go into a temporary file beside the chosen one, which is
// renamed over it once everything has arrived, so a file that was there is replaced whole or stays as it
// was. A failed request, a reply that is no JSON object, an "authrequest" that is missing, shorter than two
// elements or not fit to be sent (see AuthRequest::replayableRequest: GET, http or https, no line breaks),
// an error status, a cut transfer or a failed write: the download alert "无法执行下载操作.", and nothing
// is written. A cancelled dialog sends nothing more.
#include <QString>
#include <QVariantMap>
#include <optional>

class QWidget;

namespace FSFileDownload {

// The checked request description of the document from the file service; empty (the reason logged) when
// there is none to send. Synchronous server call: never on the main thread.
std::optional<QVariantMap> requestDescription(const QString& docid);
// Sends the described request and keeps its body at path as above; false when nothing was written.
// Synchronous: never on the main thread.
bool saveToFile(const QVariantMap& description, const QString& path);
// Main thread. The page's object {"docid", "name"}: asks for the request off the main thread, then opens
// the save dialog on the window with the name, then downloads; returns at once. A page object without a
// fit document id does nothing.
void doFileDownload(QWidget* window, const QVariantMap& object);
// The download alert, from any thread.
void showDownloadAlert();

} // namespace FSFileDownload
