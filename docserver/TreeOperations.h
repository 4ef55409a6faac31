#pragma once
// The changes of the namespace that folders and files share: create, rename, move, delete and free
// names, each with the caller's rights, the names in the folder and other users' locks checked first.
//
// "ondup" tells what to do when the name is taken in the folder: 1 (the default) refuse with 403039,
// 2 take the next free name, 3 use the existing folder (create) or replace the existing file (rename
// and move of a file).
#include "docserver/ApiCall.h"
#include "docserver/ApiReply.h"
#include "docserver/DocumentAccess.h"

struct ServerContext;

class TreeOperations {
public:
    TreeOperations(ServerContext& context, const ApiCall& call);

    ApiReply createDirectory(const QString& parent, const QString& name, int ondup);
    // folder: the request came to the folder service (a file's docid then answers as missing).
    ApiReply rename(const QString& docid, const QString& name, int ondup, bool folder);
    ApiReply move(const QString& docid, const QString& destination, int ondup, bool folder);
    ApiReply remove(const QString& docid, bool folder);
    ApiReply suggestName(const QString& parent, const QString& name, bool isFile);

    // "ondup" of the request body, 1 when missing.
    static int ondupOf(const ApiCall& call);

private:
    std::optional<VisibleDocument> changeable(const QString& docid, bool folder, ApiReply* error);
    // Resolves a name clash in the folder by ondup; answers the name to use, or an error in *error. With
    // ondup 3 and a file in the way, *replaced names it.
    QString nameFor(const QString& parent, const QString& wished, const QString& exceptDocid, int ondup, bool isFile,
                    ApiReply* error, Document* replaced);
    bool replace(const Document& old, ApiReply* error);
    void keepLockedFilesInPlace(const Document& folder, const QString& oldParent, const QList<DocumentLock>& locks);
    void removeObjects(const QStringList& objects);

    ServerContext& context_;
    const ApiCall& call_;
    DocumentAccess access_;
};
