#pragma once
// Copies a folder tree: files with their modes, folders, links as links. Anything else (a FIFO, a
// device, a socket) fails the copy, as does any error; the caller removes what was made.
#include <QString>

namespace TreeCopy {

// Empty on success, else why it failed.
QString copyFolder(const QString& source, const QString& destination);

} // namespace TreeCopy
