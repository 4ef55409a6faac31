#pragma once
// Open and show-folder of a document a web page shows: the page's path becomes the document's place in
// the volume, and when the item store does not know it yet, the folders on the way are listed from the
// deepest known one down (the root first for a document never listed), as a link to a document is
// resolved. Then, from the main thread:
//   - showFolder reveals the folder that holds the document in the file manager;
//   - open opens the document with its default application; a type that could run code when opened (a
//     desktop entry, a script) is revealed instead.
// A path that is not the page form, a document type the server does not name, or a document the server
// does not have either: nothing happens (logged). Both return at once; the work runs on the global queue.
#include <QVariantMap>

namespace FSDocumentReveal {

// The page's object {"docid", "path"}.
void showFolder(const QVariantMap& object);
void open(const QVariantMap& object);

} // namespace FSDocumentReveal
