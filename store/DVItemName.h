#pragma once
// Item names as the tree compares and accepts them. No state: safe from any thread.
#include <QString>

namespace DVItemName {

// The key of case-insensitive lookups: the name case-folded and in Unicode composed form, so that "Report"
// and "report", or an accent written as one character and as two, find the same child.
QString nameKey(const QString& name);

// Whether a name sent by the server may become the name of an item: not empty, not "." or "..", and
// without "/" or NUL. A name that fails would make a path that points somewhere else.
bool isAcceptableServerName(const QString& name);

} // namespace DVItemName
