#pragma once
// Accessors of a document descriptor: the server's dictionary of one document or library, as the listing
// parser keeps it (with the key "type" added by the parser). A missing entry reads as a null string for the
// string accessors and as 0 for the integer ones. No state: safe from any thread.
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

namespace Descriptor {

QString identifier(const QVariantMap& descriptor); // "docid"
QString name(const QVariantMap& descriptor);       // "name"
QString docname(const QVariantMap& descriptor);    // "docname", every backslash turned into "/"
QString rev(const QVariantMap& descriptor);        // "rev"
QString otag(const QVariantMap& descriptor);       // "otag"
quint64 type(const QVariantMap& descriptor);       // "type": 1 library entry, 2 directory, 3 file
// "doctype": "userdoc" 1, "groupdoc" 2, "customdoc" 3, "sharedoc" 4, "archivedoc" 5, anything else 0.
quint64 docType(const QVariantMap& descriptor);
qint64 attrbute(const QVariantMap& descriptor);     // "attr", the rights bits
qint64 size(const QVariantMap& descriptor);         // "size"
qint64 modifiedTime(const QVariantMap& descriptor); // "modified"
qint64 clientTime(const QVariantMap& descriptor);   // "client_mtime"

// The name with every backslash replaced by "/"; a null string for a null or empty name.
QString formatDocName(const QString& name);

// The integer value of an entry, whether the server sent a number or decimal text (leading blanks and a
// sign allowed, reading stops at the first other character); 0 when there is none.
qint64 integerValue(const QVariant& value);

} // namespace Descriptor
