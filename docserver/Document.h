#pragma once
// One document of the namespace: a library (the top of a tree, with its document type), a folder or a
// file. Every document has an opaque docid of the server's own and a revision that changes when its
// content changes (for a folder or library: when its list of children changes).
#include <QString>

enum class DocumentKind { Library = 1, Directory = 2, File = 3 };

struct Document {
    QString docid;
    QString parent;  // empty for a library
    QString library; // the docid of the library the document lies in (its own for a library)
    DocumentKind kind = DocumentKind::File;
    QString name;    // for a library its docname: levels separated by backslashes
    QString doctype; // for a library: "userdoc", "groupdoc", "customdoc", "sharedoc" or "archivedoc"
    QString rev;
    qint64 size = -1; // bytes for a file, -1 for folders and libraries
    QString object;   // the object-storage key of a file's content
    qint64 modified = 0;    // microseconds since 1970
    qint64 clientMtime = 0; // microseconds since 1970
    QString creator;        // user id

    bool isValid() const { return !docid.isEmpty(); }
    bool isFolder() const { return kind != DocumentKind::File; }
};
