#pragma once
// Opens a document of the volume with its default application, the one way every part of the disk
// service does it. A link to a document can come from any web page (through the URL scheme), so a type
// that would run code when opened (a desktop entry, a script, an executable) is never opened: the caller
// reveals it in the file manager instead. The type is judged by name and by content, and either one
// naming such a type is enough to refuse.
#include <QString>

namespace DocumentOpener {

// True when neither the name nor the content of the file makes it a type that runs code.
bool isSafeToOpen(const QString& fullPath);
// Checks the type (on the calling thread), then opens the file from the main thread. False (logged)
// when the type is refused.
bool openDocument(const QString& fullPath);

} // namespace DocumentOpener
