#pragma once
// The server calls a web page may ask the client to make for it (the engine would need the server's
// cross-origin consent for a page's own requests): each one named, with its argument checked, made by
// the client's REST layer.
//
//   "entrydoc.get"                       the libraries
//   "dir.list"          docid            a folder's entries
//   "file.convertpath"  docid            the document's name path
//   "file.preview"      docid            the content to show (FSPreviewContent)
//   "favorites.list"                     the user's favourites
//   "favorites.delete"  docid            one removed from them
//   "link.get" / "link.close"  docid     the document's external link, or its end
//   "link.open"  docid or {"docid", "endtime"}  the link opened until endtime (microseconds)
//
// The argument is the document id as text, or an object with "docid" (and "endtime"); a document id is
// non-empty text without control characters. Anything else is refused.
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace FSPageServerCalls {

struct Call {
    QString what;
    QString docid;
    std::optional<qint64> endTime;
};

// True for a text that may be a document id.
bool isDocumentID(const QString& docid);
// The call, when the page may make it with that argument.
std::optional<Call> checked(const QString& what, const QVariant& argument);
// Makes the call (synchronous: never on the main thread); the reply, empty when it failed or the
// server refused.
std::optional<QVariantMap> perform(const Call& call);

} // namespace FSPageServerCalls
