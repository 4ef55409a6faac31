/*
 * Fills a server in-process by calling its stores directly, past the HTTP handlers and their
 * checks of the caller. Accounts come first, as a library takes its creator and members from them;
 * folders and files then hang below the Document returned by an earlier call and take over its
 * creator.
 */
#include "docserver/DirectSeed.h"

#include "docserver/AccountStore.h"
#include "docserver/DocServer.h"
#include "docserver/DocumentStore.h"
#include "docserver/LibraryMembers.h"
#include "docserver/ObjectStorage.h"

namespace DirectSeed {

Account addAccount(DocServer& server, const QString& account, const QString& password, const QString& name)
{
    Account wanted;
    wanted.account = account;
    wanted.name = name.isEmpty() ? account : name;
    wanted.quota = 1 << 30;
    const Account made = server.accounts().ensureAccount(wanted);
    // Uses the userid of the returned account, as wanted never had one. The password is set even
    // if the account was there already.
    server.accounts().setPassword(made.userid, password.toUtf8());
    return made;
}

Document addLibrary(DocServer& server, const QString& doctype, const QString& docname,
                    const QList<QPair<Account, qint64>>& members)
{
    // Without members the creator stays empty.
    const QString creator = members.isEmpty() ? QString() : members.first().first.userid;
    const Document library = server.documents().createLibrary(doctype, docname, creator);
    for (const auto& [account, rights] : members)
        server.members().setMember(library.docid, account.userid, rights);
    return library;
}

Document addFolder(DocServer& server, const Document& parent, const QString& name)
{
    return server.documents().createDirectory(parent.docid, name, parent.creator);
}

Document addFile(DocServer& server, const Document& parent, const QString& name, const QByteArray& content)
{
    const QString object = server.objects().putData(content);
    return server.documents().createFile(parent.docid, name, object, content.size(), 1'600'000'000'000'000LL,
                                         parent.creator);
}

Document addGeneratedFile(DocServer& server, const Document& parent, const QString& name, qint64 size, quint64 seed)
{
    // The seed goes first here but last in this function's own parameters; both are integers, so a
    // swap would compile unnoticed.
    const QString object = server.objects().putGenerated(seed, size);
    return server.documents().createFile(parent.docid, name, object, size, 0, parent.creator);
}

} // namespace DirectSeed
