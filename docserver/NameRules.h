#pragma once
// Names of folders and files: which are acceptable, and the free name the server offers when a wished
// name is taken ("Report(1).docx", "Report(2).docx", ...).
#include <QString>
#include <QStringList>

namespace NameRules {

// False for an empty name, "." and "..", names with any of \ / : * ? " < > | or a control character,
// names with leading or trailing white space, and names longer than 255 UTF-8 bytes.
bool isValidName(const QString& name);

// True when the two names are the same ignoring letter case (names in one folder must differ so).
bool sameName(const QString& a, const QString& b);

// The wished name when no taken name equals it ignoring case, else the first free "base(n).ext"
// (the extension split off only for files).
QString freeName(const QString& wished, const QStringList& taken, bool isFile);

} // namespace NameRules
