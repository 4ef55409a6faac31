#pragma once
// The namespace: libraries, folders and files in the database. The store keeps the tree consistent
// (children of one folder differ in name ignoring case, revisions change with content or children) but
// checks no rights: the request handlers do that before they call it. Callers that check and then change
// hold the database lock around both.
#include "docserver/Document.h"

#include <QList>
#include <QStringList>
#include <optional>

class Database;

class DocumentStore {
public:
    explicit DocumentStore(Database& database) : database_(database) {}

    std::optional<Document> find(const QString& docid) const;
    QList<Document> children(const QString& docid) const;
    std::optional<Document> childNamed(const QString& parent, const QString& name) const;
    QStringList childNames(const QString& parent) const;
    QList<Document> libraries() const;
    // The library of that type whose docname (backslash-separated levels) is the given one.
    std::optional<Document> libraryNamed(const QString& doctype, const QString& docname) const;

    Document createLibrary(const QString& doctype, const QString& docname, const QString& creator);
    Document createDirectory(const QString& parent, const QString& name, const QString& creator);
    Document createFile(const QString& parent, const QString& name, const QString& object, qint64 size,
                        qint64 clientMtime, const QString& creator);

    // Gives the file new content (a new revision); answers the object key of the old content, for the
    // caller to remove from object storage. Empty when the document is no file.
    QString replaceContent(const QString& docid, const QString& object, qint64 size, qint64 clientMtime);
    // Gives the document a new name in its folder (the caller has made sure the name is free).
    void rename(const QString& docid, const QString& name);
    // Moves the document (and everything below it) into another folder or library.
    void move(const QString& docid, const QString& destination);
    // Deletes the document with everything below it, and the locks, favourites and links on them; answers the
    // object keys whose content is no longer referenced, for the caller to remove from object storage.
    QStringList removeTree(const QString& docid);

    // The docids of the document and everything below it.
    QStringList subtree(const QString& docid) const;
    // The path of names from the library down to the document, levels joined with "/" (a library's own
    // backslashes included), as the client puts it after the category folder.
    QString namePath(const QString& docid) const;
    // The folder chain from the document up to its library: [document, parent, ..., library].
    QList<Document> ancestry(const QString& docid) const;
    // The file whose content the object is; empty when none.
    QString docidOfObject(const QString& object) const;
    // Bytes of all files of the library.
    qint64 usedBytes(const QString& library) const;

private:
    void touchFolder(const QString& docid);

    Database& database_;
};
