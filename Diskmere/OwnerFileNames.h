#pragma once
// The owner files that office programs make beside a document while they hold it open for editing:
// "~$" files (the owner file of "Memo.docx" is "~$Memo.docx"; of a long name, the name shortened by one
// or two leading characters, "~$port2024.docx" for "Report2024.docx") and LibreOffice's ".~lock.NAME#"
// for the document NAME. Both are kept local by the file-name guard, so they are never uploaded.
#include <QString>
#include <QStringList>

namespace OwnerFileNames {

// True when a file of this name tells that an office program holds a document open.
bool isOwnerFileName(const QString& name);
// A key shared by the owner files of one document in one folder (the folder and the document name they
// point at, without letter case), so that the work for the same document runs in order.
QString documentKey(const QString& ownerPath);
// The names of the folder listing that may be the owner file's document, in the order listed. For
// ".~lock.NAME#" only NAME. For a "~$" name, O is the name with every "~$" taken out, and a listed name
// other than the owner file's own that ends with O counts when it equals O, or when it is one or two
// characters longer and O has more than 5 characters before its extension.
QStringList candidateDocuments(const QString& ownerName, const QStringList& listedNames);

} // namespace OwnerFileNames
