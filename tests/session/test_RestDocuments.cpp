// The document endpoints against the local server over HTTPS: libraries, listings, paths, names,
// favourites, folder and file changes, and the document locks.
#include "session/DVNetworking.h"
#include "session/NeedModifyPassword.h"
#include "tests/session/rest_fixture.h"

#include "docserver/DocumentStore.h"
#include "docserver/LockStore.h"
#include "docserver/RequestLog.h"
#include "docserver/SessionStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Drives DVNetworking's document calls against a local server and checks both ends: what the
// caller gets back, and what the server's store, lock table or request log holds afterwards. The
// fixture gives each test its own server with two accounts, two libraries, one folder and one
// file, then signs the first account in through the client. Since the client is a shared object
// that outlives the fixture, it must be pointed at the new server before the first call. Queued
// faults replace a server reply where a test needs one that the stored documents would not
// produce.
constexpr qint64 kFull = 0x540;

DVNetworking& net()
{
    return DVNetworking::sharedNetworking();
}

// A missing reply, bytes that do not parse and JSON whose root is no object all give an empty
// object. A test can read fields from the result at once, and a lost reply then shows as a failed
// comparison and not as access to an empty optional.
QJsonObject json(const std::optional<QByteArray>& data)
{
    return data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
}

class RestDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.useForClient();
        lin = server.addAccount(QStringLiteral("lin"), QStringLiteral("secret"), QStringLiteral("Lin Wei"));
        bo = server.addAccount(QStringLiteral("bo"), QStringLiteral("secret"), QStringLiteral("Bo Chen"));
        mine = server.addLibrary(QStringLiteral("userdoc"), QStringLiteral("Lin"), {{lin, kFull}});
        // The backslash is there for the path checks: this one library name comes back as two path
        // steps, "Team/Design". It is also the only library the second account has rights in.
        team = server.addLibrary(QStringLiteral("groupdoc"), QStringLiteral("Team\\Design"), {{lin, kFull}, {bo, kFull}});
        docs = server.addFolder(team, QStringLiteral("Docs"));
        report = server.addFile(docs, QStringLiteral("report.docx"), "report");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // session. An empty optional means the sign-in gave no error.
        ASSERT_EQ(RestTest::signInThroughClient(QStringLiteral("lin"), QStringLiteral("secret")), std::nullopt);
    }

    // Bo holds the lock on the document, from a session of his own.
    void lockAsBo(const Document& document)
    {
        // The lock goes straight into the server's lock store, so the client stays signed in as
        // the first account. The token is issued only to be validated on the next line, because
        // take() is given the result of validate() beside the user id.
        const QString token = server.server().sessions().issueToken(bo.userid);
        server.server().locks().take(document.docid, bo.userid, server.server().sessions().validate(bo.userid, token));
    }

    // Parses the latest logged body for the target, so it has to be called before another request
    // to the same target is made. The empty check comes first because last() needs at least one
    // entry; a target that was never requested gives an empty object.
    QJsonObject lastBody(const QString& target)
    {
        const auto entries = server.server().requestLog().entriesFor(target);
        return entries.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(entries.last().body).object();
    }

    // Looks the document up again by its docid, so a check after a rename or a move sees the name
    // and parent the server has now. An empty result means the store no longer holds it, which is
    // how the removal test proves a deletion.
    std::optional<Document> find(const Document& document) { return server.server().documents().find(document.docid); }

    RestTest::LocalServer server;
    Account lin, bo;
    Document mine, team, docs, report;
};

} // namespace

TEST_F(RestDocuments, LibrariesListingsAndTypes)
{
    // Starts out set, so the check after the call passes only if a success clears the caller's
    // optional.
    std::optional<DVError> error = DVError(NSPOSIXErrorDomain, 1);
    const QJsonObject entries = json(net().requestEntries(&error));
    EXPECT_FALSE(error);
    EXPECT_EQ(entries.value(QStringLiteral("docinfos")).toArray().size(), 2);

    const QJsonObject listing = json(net().requestDirectoryListWithDocID(docs.docid, true, &error));
    EXPECT_FALSE(error);
    const QJsonObject file = listing.value(QStringLiteral("files")).toArray().first().toObject();
    EXPECT_EQ(file.value(QStringLiteral("docid")).toString(), report.docid);
    EXPECT_TRUE(file.contains(QStringLiteral("attr")));
    // Compares the whole body, so a field sent beyond these two would fail as well.
    EXPECT_EQ(lastBody(QStringLiteral("dir.list")), QJsonObject({{QStringLiteral("docid"), docs.docid}, {QStringLiteral("attr"), true}}));
    const QJsonObject plain = json(net().requestDirectoryListWithDocID(docs.docid, false, &error));
    // Without the flag the field has to be absent from the entry, not just empty.
    EXPECT_FALSE(plain.value(QStringLiteral("files")).toArray().first().toObject().contains(QStringLiteral("attr")));

    // Asked about a file, the call answers with the type of the library that holds it.
    EXPECT_EQ(net().getDocType(report.docid)->value(QStringLiteral("doctype")).toString(), QStringLiteral("groupdoc"));
    const auto groups = net().getInfoByDocType(QStringLiteral("groupdoc"));
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->value(QStringLiteral("docinfos")).toList().size(), 1);
    // The overload that takes a number: 1 selects the library that was added as "userdoc".
    const auto own = net().getInfoByDocType(1);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->value(QStringLiteral("docinfos")).toList().value(0).toMap().value(QStringLiteral("docid")).toString(), mine.docid);

    EXPECT_EQ(net().getPathByDocID(report.docid)->value(QStringLiteral("namepath")).toString(),
              QStringLiteral("Team/Design/Docs/report.docx"));
    // The display path is the name path from the check above with "/GroupDocuments.localized/" put
    // in front.
    EXPECT_EQ(net().convertDisplayPathByDocID(report.docid), QStringLiteral("/GroupDocuments.localized/Team/Design/Docs/report.docx"));
    // A failed lookup gives a null string, which callers can tell from an empty one only with
    // isNull().
    EXPECT_TRUE(net().convertDisplayPathByDocID(QStringLiteral("no-such-doc")).isNull());

    const auto byPath = net().getInfoByPath(QStringLiteral("Team/Design/Docs/report.docx"));
    ASSERT_TRUE(byPath);
    EXPECT_EQ(byPath->value(QStringLiteral("docid")).toString(), report.docid);
    // A path that leads nowhere answers the parsed error reply.
    EXPECT_EQ(net().getInfoByPath(QStringLiteral("Team/Design/none"))->value(QStringLiteral("errcode")).toInt(), 404006);
}

TEST_F(RestDocuments, AFailedListingHandsOutTheUnmappedError)
{
    std::optional<DVError> error;
    EXPECT_FALSE(net().requestDirectoryListWithDocID(QStringLiteral("gone"), false, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("com.valcrest"));
    EXPECT_EQ(error->code(), 404006);

    // The library list hands out the error as the catalogue maps it.
    server.addFault(RestTest::errorFault(QStringLiteral("entrydoc.get"), 404006, QStringLiteral("raw text")));
    EXPECT_FALSE(net().requestEntries(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 404006);
}

TEST_F(RestDocuments, SuggestedNames)
{
    // The folder already holds report.docx, so the suggestion must differ from it and still keep
    // the extension. How the server varies the name is left open here.
    const auto fileName = net().getFileSuggestName(docs.docid, QStringLiteral("report.docx"));
    ASSERT_TRUE(fileName);
    const QString suggested = fileName->value(QStringLiteral("name")).toString();
    EXPECT_FALSE(suggested.isEmpty());
    EXPECT_NE(suggested, QStringLiteral("report.docx"));
    EXPECT_TRUE(suggested.endsWith(QStringLiteral(".docx")));
    // A free name comes back as it was asked for; the next check asks for one that the library
    // already contains.
    EXPECT_EQ(net().getDirSuggestName(team.docid, QStringLiteral("New"))->value(QStringLiteral("name")).toString(), QStringLiteral("New"));
    EXPECT_NE(net().getDirSuggestName(team.docid, QStringLiteral("Docs"))->value(QStringLiteral("name")).toString(), QStringLiteral("Docs"));
    // Indented, as the server's own client writes these bodies.
    EXPECT_TRUE(server.server().requestLog().entriesFor(QStringLiteral("dir.getsuggestname")).last().body.contains('\n'));
}

TEST_F(RestDocuments, Favourites)
{
    std::optional<DVError> error = DVError(NSPOSIXErrorDomain, 1);
    net().addFavoriteFile(report.docid, &error);
    EXPECT_FALSE(error);
    auto answer = net().checkFileFavorite({report.docid}, &error);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value(QStringLiteral("docid")).toString(), report.docid);
    EXPECT_TRUE(answer->value(QStringLiteral("favorited")).toBool());

    net().deleteFavoriteFile(report.docid, &error);
    EXPECT_FALSE(error);
    // A document that is not a favourite still gets an answer, with the flag false. An empty
    // result is kept for calls that fail.
    EXPECT_FALSE(net().checkFileFavorite({report.docid}, &error)->value(QStringLiteral("favorited")).toBool());

    net().addFavoriteFile(QStringLiteral("gone"), &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 404006);

    // An empty list is refused; no reply leaves the error as it was.
    EXPECT_FALSE(net().checkFileFavorite({}, &error));
    EXPECT_EQ(error->code(), 400000);
    server.addFault(RestTest::dropFault(QStringLiteral("favorites.check")));
    // A set value with a code of its own tells three outcomes apart: had the call cleared the
    // optional or stored an error for the lost reply, the comparison below would fail.
    const DVError marker(NSPOSIXErrorDomain, 77);
    error = marker;
    EXPECT_FALSE(net().checkFileFavorite({report.docid}, &error));
    EXPECT_EQ(error, marker);
}

TEST_F(RestDocuments, FolderCreation)
{
    std::optional<DVError> error;
    const QJsonObject made = json(net().requestCreateDirWithParentDocID(docs.docid, QStringLiteral("Plans"), &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(made.value(QStringLiteral("name")).toString(), QStringLiteral("Plans"));
    // The overload without a conflict choice sends "ondup" 1, which makes the server refuse a name
    // that is taken, as the second call shows.
    EXPECT_EQ(lastBody(QStringLiteral("dir.create")).value(QStringLiteral("ondup")).toInt(), 1);

    // A taken name: refused with the error reply as data.
    const QJsonObject clash = json(net().requestCreateDirWithParentDocID(docs.docid, QStringLiteral("Plans"), &error));
    // The reply body is handed back although the call failed, so a caller has to test the error
    // and cannot take returned data as a sign of success.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 403039);
    EXPECT_EQ(clash.value(QStringLiteral("errcode")).toInt(), 403039);

    // With 2 the server creates a second folder under a name it picks itself, so the caller must
    // read the name from the reply.
    const QJsonObject renamed = json(net().requestCreateDirWithParentDocID(docs.docid, QStringLiteral("Plans"), 2, &error));
    EXPECT_FALSE(error);
    EXPECT_NE(renamed.value(QStringLiteral("name")).toString(), QStringLiteral("Plans"));
    // With 3 nothing new is made: the reply carries the docid of the folder created by the first
    // call.
    const QJsonObject existing = json(net().requestCreateDirWithParentDocID(docs.docid, QStringLiteral("Plans"), 3, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(existing.value(QStringLiteral("docid")).toString(), made.value(QStringLiteral("docid")).toString());
}

TEST_F(RestDocuments, RemoveRefusedByAnotherUsersLockNamesTheHolder)
{
    lockAsBo(report);
    std::optional<DVError> error;
    EXPECT_FALSE(net().requestRemoveFileWithDocID(report.docid, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 403031);
    // The user info holds the display name of the lock's owner, not the account name or the user
    // id, so it can be shown as it is.
    EXPECT_EQ(error->userInfo().value(DVErrorKeyLockUser).toString(), QStringLiteral("Bo Chen"));
    EXPECT_TRUE(find(report));

    // Frees the document in the store without a session of the holder. The error still carries the
    // refusal at this point, so the check after the removal also shows that a success clears it.
    server.server().locks().release(report.docid);
    EXPECT_TRUE(net().requestRemoveFileWithDocID(report.docid, &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(find(report));
    EXPECT_TRUE(net().requestRemoveDirWithDocID(docs.docid, &error));
    EXPECT_FALSE(find(docs));
    // Removing the same folder twice is an error the second time, not a silent success.
    EXPECT_FALSE(net().requestRemoveDirWithDocID(docs.docid, &error));
    EXPECT_EQ(error->code(), 404006);
}

TEST_F(RestDocuments, RenameHandsBackTheNameTheServerGave)
{
    server.addFile(docs, QStringLiteral("taken.docx"), "other");
    std::optional<DVError> error;
    QString nameOnServer;
    // The wanted name is taken, yet the rename succeeds: it is sent with "ondup" 2, and the server
    // picks another name. A caller that kept the name it asked for would then disagree with the
    // server, which is why the last argument hands back the real one.
    EXPECT_TRUE(net().requestRenameFileWithDocID(report.docid, QStringLiteral("taken.docx"), &error, &nameOnServer));
    EXPECT_FALSE(error);
    EXPECT_EQ(lastBody(QStringLiteral("file.rename")).value(QStringLiteral("ondup")).toInt(), 2);
    EXPECT_NE(nameOnServer, QStringLiteral("taken.docx"));
    EXPECT_EQ(find(report)->name, nameOnServer);

    // The docid survives a rename, so the document from the set-up still names the same file. A
    // free name is given back unchanged.
    EXPECT_TRUE(net().requestRenameFileWithDocID(report.docid, QStringLiteral("final.docx"), &error, &nameOnServer));
    EXPECT_EQ(nameOnServer, QStringLiteral("final.docx"));

    server.addFolder(team, QStringLiteral("Archive"));
    // Folders follow the same rule as files: a taken name leads to a different one and not to a
    // refusal.
    EXPECT_TRUE(net().requestRenameDirWithDocID(docs.docid, QStringLiteral("Archive"), &error, &nameOnServer));
    EXPECT_EQ(lastBody(QStringLiteral("dir.rename")).value(QStringLiteral("ondup")).toInt(), 2);
    EXPECT_NE(nameOnServer, QStringLiteral("Archive"));
    EXPECT_EQ(find(docs)->name, nameOnServer);

    lockAsBo(report);
    EXPECT_FALSE(net().requestRenameFileWithDocID(report.docid, QStringLiteral("again.docx"), &error, &nameOnServer));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 403031);
    EXPECT_EQ(error->userInfo().value(DVErrorKeyLockUser).toString(), QStringLiteral("Bo Chen"));
}

TEST_F(RestDocuments, Move)
{
    const Document target = server.addFolder(mine, QStringLiteral("Target"));
    const Document sub = server.addFolder(docs, QStringLiteral("Sub"));
    std::optional<DVError> error;
    // The target lies in the other library, so this move crosses from one library to another and
    // the folder keeps its docid.
    EXPECT_TRUE(net().requestMoveDirWithDocID(sub.docid, target.docid, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(find(sub)->parent, target.docid);
    // The whole body is compared: unlike a rename, a move sends no "ondup" field.
    EXPECT_EQ(lastBody(QStringLiteral("dir.move")),
              QJsonObject({{QStringLiteral("docid"), sub.docid}, {QStringLiteral("destparent"), target.docid}}));

    lockAsBo(report);
    EXPECT_FALSE(net().requestMoveFileWithDocID(report.docid, target.docid, &error));
    ASSERT_TRUE(error);
    // A move of a locked file is refused with a code of its own, 403176, where removal and rename
    // give 403031. The holder's name is found under the same key in both cases.
    EXPECT_EQ(error->code(), 403176);
    EXPECT_EQ(error->userInfo().value(DVErrorKeyLockUser).toString(), QStringLiteral("Bo Chen"));
    server.server().locks().release(report.docid);
    EXPECT_TRUE(net().requestMoveFileWithDocID(report.docid, target.docid, &error));
    EXPECT_EQ(find(report)->parent, target.docid);
}

TEST_F(RestDocuments, AnErrorPageIsNeverASuccess)
{
    const Document target = server.addFolder(mine, QStringLiteral("Target"));
    // Taken for the signed-in user with the client's own token, so that the unlock case has a lock
    // to work on. The last check of the test needs this lock to be still there.
    server.server().locks().take(report.docid, lin.userid, server.server().sessions().validate(lin.userid, net().tokenID()));
    // Pairs the request target to break with the client call that sends it. The call gets the
    // error pointer as an argument, so each round can start with an empty optional.
    struct Case {
        const char* target;
        std::function<bool(std::optional<DVError>*)> call;
    };
    const QList<Case> cases = {
        {"file.delete", [&](auto* e) { return net().requestRemoveFileWithDocID(report.docid, e); }},
        {"dir.delete", [&](auto* e) { return net().requestRemoveDirWithDocID(docs.docid, e); }},
        {"file.rename", [&](auto* e) { return net().requestRenameFileWithDocID(report.docid, QStringLiteral("x.docx"), e); }},
        {"dir.rename", [&](auto* e) { return net().requestRenameDirWithDocID(docs.docid, QStringLiteral("X"), e); }},
        {"file.move", [&](auto* e) { return net().requestMoveFileWithDocID(report.docid, target.docid, e); }},
        {"dir.move", [&](auto* e) { return net().requestMoveDirWithDocID(docs.docid, target.docid, e); }},
        {"autolock.unlock", [&](auto* e) { return net().requestUnLockFileWithDocID(report.docid, e); }},
    };
    for (const Case& c : cases) {
        // The reply has no JSON to take an error code from, so the HTTP status itself has to
        // become the code, here 502. Reading such a page as a reply without an error would report
        // a deletion or a move that never took place.
        Fault page = RestTest::faultFor(QString::fromLatin1(c.target), Fault::Kind::NotJson);
        page.httpStatus = 502;
        server.addFault(page);
        std::optional<DVError> error;
        EXPECT_FALSE(c.call(&error)) << c.target;
        ASSERT_TRUE(error) << c.target;
        EXPECT_EQ(error->code(), 502) << c.target;
    }
    // Nothing changed on the server.
    EXPECT_EQ(find(report)->name, QStringLiteral("report.docx"));
    EXPECT_EQ(find(report)->parent, docs.docid);
    EXPECT_EQ(find(docs)->parent, team.docid);
    EXPECT_TRUE(server.server().locks().lockOf(report.docid));
}

TEST_F(RestDocuments, DocumentLocks)
{
    std::optional<DVError> error;
    // A map comes back whether the lock was granted or refused, as the later attempt on a locked
    // document shows. Callers therefore have to read "issucceed" and cannot go by the presence of
    // an answer.
    const auto taken = net().requestLockFileWithDocID(report.docid, &error);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(error);
    EXPECT_TRUE(taken->value(QStringLiteral("issucceed")).toBool());

    // Refreshing takes a list of docids and answers under "lockinfos"; the first entry belongs to
    // the one document asked for here.
    const auto refreshed = net().requestRefreshLockFile({report.docid}, &error);
    ASSERT_TRUE(refreshed);
    EXPECT_TRUE(refreshed->value(QStringLiteral("lockinfos")).toList().value(0).toMap().value(QStringLiteral("issucceed")).toBool());
    EXPECT_TRUE(net().requestUnLockFileWithDocID(report.docid, &error));
    EXPECT_FALSE(server.server().locks().lockOf(report.docid));

    lockAsBo(report);
    const auto refused = net().requestLockFileWithDocID(report.docid, &error);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->value(QStringLiteral("issucceed")).toBool());
    EXPECT_EQ(refused->value(QStringLiteral("lockername")).toString(), QStringLiteral("Bo Chen"));
    EXPECT_EQ(refused->value(QStringLiteral("lockerid")).toString(), bo.userid);
    // One locked file inside the folder is enough for the folder to be reported as locked.
    EXPECT_TRUE(net().requestGetDirLockInfoWithDocID(docs.docid, &error)->value(QStringLiteral("islocked")).toBool());
    // A user cannot release a lock that someone else holds; the code is the one that removal and
    // rename give.
    EXPECT_FALSE(net().requestUnLockFileWithDocID(report.docid, &error));
    EXPECT_EQ(error->code(), 403031);
}

TEST_F(RestDocuments, DisplayPathRefusesNamePathsThatLeaveTheirFolder)
{
    struct Case {
        QString namePath;
        QString expected; // null: refused
    };
    // A step is refused when it is exactly "." or "..", when it is empty or when it contains a
    // null character. Dots inside a longer name are fine, so "Docs..x" passes. A single slash at
    // either end is dropped, which turns "/Team/Docs/" into "Team/Docs", while "Team//Docs" has an
    // empty step in the middle and "///" leaves no name at all.
    const std::vector<Case> cases = {
        {QStringLiteral("/Team/Docs/"), QStringLiteral("/GroupDocuments.localized/Team/Docs")},
        {QStringLiteral("Team/Docs..x/a.b"), QStringLiteral("/GroupDocuments.localized/Team/Docs..x/a.b")},
        {QStringLiteral("Team/../../../etc"), {}},
        {QStringLiteral(".."), {}},
        {QStringLiteral("./Team"), {}},
        {QStringLiteral("Team//Docs"), {}},
        {QStringLiteral("Team/Do") + QChar(0) + QStringLiteral("cs"), {}},
        {QStringLiteral("///"), {}},
    };
    for (const Case& c : cases) {
        // The fault supplies the name path, so the docid in the call below only serves to make the
        // request and its real path plays no part.
        Fault fault = RestTest::faultFor(QStringLiteral("file.convertpath"), Fault::Kind::Reply);
        fault.reply = QJsonObject{{QStringLiteral("namepath"), c.namePath}};
        server.addFault(fault);
        const QString path = net().convertDisplayPathByDocID(report.docid);
        EXPECT_EQ(path, c.expected) << c.namePath.toStdString();
        // QString's == treats a null string and an empty one as equal, so the comparison above
        // cannot tell a refusal from an empty path. This check does.
        EXPECT_EQ(path.isNull(), c.expected.isNull()) << c.namePath.toStdString();
        // Keeps a reply that was not used up from answering the next round.
        server.clearFaults();
    }
}
