#pragma once
// XML property lists (the shared settings files and the lists among the resources), read and written
// through libplist and handed to the rest of the system as QVariant values:
// dict <-> QVariantMap, array <-> QVariantList, string <-> QString, integer <-> qint64, real <-> double,
// true/false <-> bool, data <-> QByteArray, date <-> QDateTime (UTC).
#include <QString>
#include <QVariant>
#include <optional>

namespace PropertyList {

// The root object of the file (XML or binary), or an invalid QVariant when the file is missing, empty
// or not a property list. Never throws, never crashes on bad input.
QVariant read(const QString& path);

// The root dictionary of the file; empty optional when the file is missing, empty, not a property list,
// or its root is not a dictionary ("no dictionary").
std::optional<QVariantMap> readDictionary(const QString& path);

// Parses property-list bytes (XML or binary); invalid QVariant on failure.
QVariant fromData(const QByteArray& data);

// The XML form of a value; empty on a value that has no property-list form (an invalid QVariant).
QByteArray toXml(const QVariant& root);

// Writes the XML form to the path atomically: into a temporary file beside it that then replaces the old
// one, so a reader sees either the old or the new file whole. The parent folder must exist. On failure
// answers false, fills error when given, and leaves the old file untouched.
bool writeAtomically(const QString& path, const QVariant& root, QString* error = nullptr);

} // namespace PropertyList
