#pragma once
// Seeding a running server directly, without the seed file: accounts, libraries, folders and files, as
// the tests (and anything else in-process) need them.
#include "docserver/Account.h"
#include "docserver/Document.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class DocServer;

namespace DirectSeed {

// The account (made when missing) with the given password; the display name defaults to the account name.
Account addAccount(DocServer& server, const QString& account, const QString& password, const QString& name = {});
// A library of a document type; the first member is its creator, each member gets the given rights.
Document addLibrary(DocServer& server, const QString& doctype, const QString& docname,
                    const QList<QPair<Account, qint64>>& members);
Document addFolder(DocServer& server, const Document& parent, const QString& name);
// A file with the given content and a fixed client time, so listings compare equal across runs.
Document addFile(DocServer& server, const Document& parent, const QString& name, const QByteArray& content);
// A file of generated content (the same bytes for the same seed), never held in memory whole.
Document addGeneratedFile(DocServer& server, const Document& parent, const QString& name, qint64 size, quint64 seed);

} // namespace DirectSeed
