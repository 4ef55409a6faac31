#pragma once
// Names and name paths sent by the server, as the client accepts them. A name becomes one path component
// on the volume, so one that could step out of its folder or cut a path short is refused. No state: safe
// from any thread.
#include <QString>

namespace ServerName {

// Not empty, not "." or "..", and without "/" or NUL.
bool isAcceptableName(const QString& name);

// The server's path of names with its leading and trailing slashes trimmed, or a null string when any
// component between them is not an acceptable name (an empty one included, as in "a//b").
QString acceptableNamePath(const QString& namePath);

} // namespace ServerName
