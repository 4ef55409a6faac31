// Libraries, folders and files: the entry documents, listings, and the changes of the tree with the
// rights, names and revisions they involve.
#include "tests/docserver/docserver_fixture.h"

#include "docserver/AccountStore.h"
#include "docserver/DocumentStore.h"
#include "docserver/ObjectStorage.h"
#include "docserver/Rights.h"

#include <gtest/gtest.h>

using namespace DocServerTest;

namespace {

// Exercises the entrydoc, dir, file and user services on a small tree and checks replies, error
// codes and the state left in the server's stores. Alice has full rights in three libraries of
// different types, while bob may only read Team, so one request sent from both sessions shows the
// effect of rights. Requests go through call(); listing() and namesIn() read the tree back as
// alice, and docnames() does the same for lists of libraries. Steps within a test build on each
// other: names taken, documents moved and files deleted earlier decide what later requests answer.
class DocumentsTest : public ::testing::Test {
protected:
    // Declared first because the members below are initialised through it, in the order they are
    // written.
    TestServer t;
    Account alice = t.addAccount(QStringLiteral("alice"), QStringLiteral("pw-a"), QStringLiteral("Alice"));
    Account bob = t.addAccount(QStringLiteral("bob"), QStringLiteral("pw-b"), QStringLiteral("Bob"));
    Document team = t.addLibrary(QStringLiteral("groupdoc"), QStringLiteral("Team"), {{alice, Rights::Full}, {bob, Rights::Read}});
    // The backslash is part of the library's name. Lists of libraries show it as it is, but name
    // paths turn it into a slash, so this one library takes up two levels of a path.
    Document handbooks =
        t.addLibrary(QStringLiteral("customdoc"), QStringLiteral("Handbooks\\Engineering"), {{alice, Rights::Full}});
    Document mine = t.addLibrary(QStringLiteral("userdoc"), QStringLiteral("Alice"), {{alice, Rights::Full}});
    Document reports = t.addFolder(team, QStringLiteral("Reports"));
    Document plan = t.addFile(team, QStringLiteral("Plan.docx"), "plan");
    Session a = t.signIn(QStringLiteral("alice"), QStringLiteral("pw-a"));
    Session b = t.signIn(QStringLiteral("bob"), QStringLiteral("pw-b"));

    Reply call(const Session& s, const char* service, const char* method, const QJsonObject& body)
    {
        return t.call(s, QLatin1String(service), QLatin1String(method), body);
    }
    // Always asks as alice; what bob sees has to be requested through call().
    QJsonObject listing(const QString& docid, bool attr = true)
    {
        return call(a, "dir", "list", {{QStringLiteral("docid"), docid}, {QStringLiteral("attr"), attr}}).json();
    }
    // Folders come before files, whatever their names, so expected lists must be written that way:
    // Reports stands before old.txt.
    QStringList namesIn(const QString& docid)
    {
        QStringList names;
        const QJsonObject list = listing(docid);
        for (const char* key : {"dirs", "files"}) {
            for (const QJsonValue& entry : list.value(QLatin1String(key)).toArray())
                names.append(entry.toObject().value(QStringLiteral("name")).toString());
        }
        return names;
    }
};

// Entries of the entrydoc service carry the name under "docname", whereas those of a folder
// listing use "name".
QStringList docnames(const QJsonArray& docinfos)
{
    QStringList names;
    for (const QJsonValue& d : docinfos)
        names.append(d.toObject().value(QStringLiteral("docname")).toString());
    return names;
}

} // namespace

TEST_F(DocumentsTest, ListsTheLibrariesEachUserMaySee)
{
    const QJsonArray all = call(a, "entrydoc", "get", {}).json().value(QStringLiteral("docinfos")).toArray();
    // Alice is a member of Team, Handbooks\Engineering and her own library. Only the number is
    // compared, so the order of the reply does not matter.
    EXPECT_EQ(docnames(all).size(), 3);
    EXPECT_TRUE(docnames(all).contains(QStringLiteral("Handbooks\\Engineering")));
    for (const QJsonValue& value : all) {
        const QJsonObject library = value.toObject();
        // Libraries report -1 as their size, just as folders do, since they have no content of
        // their own.
        EXPECT_EQ(library.value(QStringLiteral("size")).toInteger(), -1);
        EXPECT_EQ(library.value(QStringLiteral("otag")), library.value(QStringLiteral("rev")));
        EXPECT_FALSE(library.value(QStringLiteral("docid")).toString().isEmpty());
        EXPECT_TRUE(library.contains(QStringLiteral("modified")) && library.contains(QStringLiteral("client_mtime")));
    }
    // Comparing the whole list also proves that the two libraries bob is not a member of are
    // absent.
    EXPECT_EQ(docnames(call(b, "entrydoc", "get", {}).json().value(QStringLiteral("docinfos")).toArray()),
              QStringList{QStringLiteral("Team")});

    // By type, named or numbered.
    for (const QJsonValue& type : {QJsonValue(QStringLiteral("customdoc")), QJsonValue(3)}) {
        // The name "customdoc" and the number 3 must select the same type, so both passes expect
        // the same single library.
        const QJsonArray byType = call(a, "entrydoc", "getbytype", {{QStringLiteral("doctype"), type}})
                                      .json().value(QStringLiteral("docinfos")).toArray();
        EXPECT_EQ(docnames(byType), QStringList{QStringLiteral("Handbooks\\Engineering")});
    }
    EXPECT_EQ(call(a, "entrydoc", "getbytype", {{QStringLiteral("doctype"), QStringLiteral("nodoc")}}).errcode(), 400000);

    // A file has the type of the library it lies in: Plan.docx is in Team, which was made as a
    // groupdoc.
    EXPECT_EQ(call(a, "entrydoc", "getdoctype", {{QStringLiteral("docid"), plan.docid}})
                  .json().value(QStringLiteral("doctype")).toString(), QStringLiteral("groupdoc"));
    // What a user may not see answers as missing.
    EXPECT_EQ(call(b, "entrydoc", "getdoctype", {{QStringLiteral("docid"), mine.docid}}).errcode(), 404006);
    // The code is 404006 and not 403002, so the answer does not tell bob that the library exists.
    // He gets 403002 only where he can see the document but lacks the right.
    EXPECT_EQ(call(b, "dir", "list", {{QStringLiteral("docid"), mine.docid}}).errcode(), 404006);
    EXPECT_EQ(call(a, "entrydoc", "getdoctype", {{QStringLiteral("docid"), QStringLiteral("nosuchdoc")}}).status, 404);
}

TEST_F(DocumentsTest, ListsFoldersAndFilesWithTheirDescriptors)
{
    // This file lies one level deeper. The counts of one folder and one file below hold only
    // because a listing does not descend into subfolders.
    t.addFile(reports, QStringLiteral("Q1.txt"), "12345");
    const QJsonObject list = listing(team.docid);
    ASSERT_EQ(list.value(QStringLiteral("dirs")).toArray().size(), 1);
    ASSERT_EQ(list.value(QStringLiteral("files")).toArray().size(), 1);
    const QJsonObject folder = list.value(QStringLiteral("dirs")).toArray().at(0).toObject();
    const QJsonObject file = list.value(QStringLiteral("files")).toArray().at(0).toObject();
    EXPECT_EQ(folder.value(QStringLiteral("name")).toString(), QStringLiteral("Reports"));
    EXPECT_EQ(folder.value(QStringLiteral("size")).toInteger(), -1);
    EXPECT_EQ(file.value(QStringLiteral("name")).toString(), QStringLiteral("Plan.docx"));
    // The content is the four bytes of "plan".
    EXPECT_EQ(file.value(QStringLiteral("size")).toInteger(), 4);
    EXPECT_EQ(file.value(QStringLiteral("client_mtime")).toInteger(), 1'600'000'000'000'000LL);
    EXPECT_EQ(file.value(QStringLiteral("attr")).toInteger(), Rights::Full);
    for (const char* key : {"docid", "rev", "otag", "modified"})
        EXPECT_TRUE(file.contains(QLatin1String(key))) << key;
    // A member with read rights sees the same documents with its own rights.
    const QJsonObject bobs = call(b, "dir", "list", {{QStringLiteral("docid"), team.docid}, {QStringLiteral("attr"), true}}).json();
    EXPECT_EQ(bobs.value(QStringLiteral("files")).toArray().at(0).toObject().value(QStringLiteral("attr")).toInteger(), Rights::Read);
    // Without "attr" the rights are left out; a file is no folder to list.
    EXPECT_FALSE(listing(team.docid, false).value(QStringLiteral("files")).toArray().at(0).toObject().contains(QStringLiteral("attr")));
    EXPECT_EQ(call(a, "dir", "list", {{QStringLiteral("docid"), plan.docid}}).errcode(), 404006);
}

TEST_F(DocumentsTest, CreatesFoldersAndResolvesNameClashesByOndup)
{
    // Takes the session as a parameter so that the same request can be sent as bob at the end.
    auto create = [&](const Session& s, const QString& name, int ondup) {
        return call(s, "dir", "create", {{QStringLiteral("docid"), team.docid}, {QStringLiteral("name"), name},
                                         {QStringLiteral("ondup"), ondup}});
    };
    const QString revBefore = t.server().documents().find(team.docid)->rev;
    const Reply made = create(a, QStringLiteral("Minutes"), 1);
    ASSERT_EQ(made.status, 200) << made.body.toStdString();
    EXPECT_EQ(made.json().value(QStringLiteral("name")).toString(), QStringLiteral("Minutes"));
    EXPECT_EQ(made.json().value(QStringLiteral("size")).toInteger(), -1);
    // Adding a child gives the parent folder a new revision. The old one was copied before the
    // request, and the folder is looked up again to see the change.
    EXPECT_NE(t.server().documents().find(team.docid)->rev, revBefore);

    // An errcode of 0 stands for success, and resultName is compared only then. The name can
    // differ from the one asked for when ondup is 2.
    struct Case {
        QString name;
        int ondup;
        qint64 errcode;
        QString resultName;
    };
    // The rows run in order against one tree. An ondup of 1 refuses a taken name, 2 picks the next
    // free one and 3 accepts an existing folder. The first row with 2 creates Reports(1), which is
    // why the same request then yields Reports(2); swapping or removing rows changes these
    // results.
    const Case cases[] = {
        {QStringLiteral("reports"), 1, 403039, {}},                         // taken, ignoring case
        {QStringLiteral("Reports"), 2, 0, QStringLiteral("Reports(1)")},   // the next free name
        {QStringLiteral("Reports"), 2, 0, QStringLiteral("Reports(2)")},
        {QStringLiteral("Reports"), 3, 0, QStringLiteral("Reports")},      // the existing folder
        {QStringLiteral("Plan.docx"), 3, 403039, {}},                      // a file is in the way
        {QStringLiteral("a/b"), 1, 400012, {}},
        {QStringLiteral("what?"), 1, 400012, {}},
        {QStringLiteral(""), 1, 400012, {}},
        {QStringLiteral(".."), 1, 400012, {}},
        {QStringLiteral(" padded"), 1, 400012, {}},
        {QStringLiteral("会议纪要"), 1, 0, QStringLiteral("会议纪要")},
    };
    for (const Case& c : cases) {
        const Reply reply = create(a, c.name, c.ondup);
        EXPECT_EQ(reply.errcode(), c.errcode) << c.name.toStdString();
        if (c.errcode == 0) {
            EXPECT_EQ(reply.json().value(QStringLiteral("name")).toString(), c.resultName) << c.name.toStdString();
        }
    }
    // Matching names alone would not show that the folder was reused; the docid proves that
    // nothing new was made.
    EXPECT_EQ(create(a, QStringLiteral("Reports"), 3).json().value(QStringLiteral("docid")).toString(), reports.docid);
    // Read rights do not let bob create.
    EXPECT_EQ(create(b, QStringLiteral("Bobs"), 1).errcode(), 403002);
    // A file cannot be a parent, so its docid answers as a missing folder although alice has full
    // rights on it.
    EXPECT_EQ(call(a, "dir", "create", {{QStringLiteral("docid"), plan.docid}, {QStringLiteral("name"), QStringLiteral("x")}}).errcode(),
              404006);
}

TEST_F(DocumentsTest, RenamesAndMovesWithinTheRules)
{
    const Document archive = t.addFolder(team, QStringLiteral("Archive"));
    const Document inner = t.addFolder(archive, QStringLiteral("2023"));
    const QString fileRev = plan.rev;

    // By default a clash is solved with a free name; a test that wants a refusal passes 1.
    auto rename = [&](const char* service, const QString& docid, const QString& name, int ondup = 2) {
        return call(a, service, "rename", {{QStringLiteral("docid"), docid}, {QStringLiteral("name"), name},
                                           {QStringLiteral("ondup"), ondup}});
    };
    auto move = [&](const char* service, const QString& docid, const QString& destination) {
        return call(a, service, "move", {{QStringLiteral("docid"), docid}, {QStringLiteral("destparent"), destination}});
    };

    EXPECT_EQ(rename("file", plan.docid, QStringLiteral("Plan 2024.docx")).json().value(QStringLiteral("name")).toString(),
              QStringLiteral("Plan 2024.docx"));
    EXPECT_EQ(t.server().documents().find(plan.docid)->rev, fileRev); // a new name is no new content
    // Files and folders share the names of a parent, and case is ignored, so the file's new name
    // clashes with the folder Archive. It becomes archive(1), keeping the spelling that was asked
    // for.
    EXPECT_EQ(rename("file", plan.docid, QStringLiteral("archive")).json().value(QStringLiteral("name")).toString(),
              QStringLiteral("archive(1)"));
    EXPECT_EQ(rename("file", plan.docid, QStringLiteral("Archive"), 1).errcode(), 403039);
    EXPECT_EQ(rename("dir", reports.docid, QStringLiteral("Berichte")).status, 200);
    EXPECT_EQ(rename("dir", reports.docid, QStringLiteral("BERICHTE")).status, 200); // its own name, other case
    EXPECT_EQ(rename("dir", team.docid, QStringLiteral("Renamed")).errcode(), 403002); // a library
    EXPECT_EQ(rename("file", reports.docid, QStringLiteral("x")).errcode(), 404006);   // a folder to the file service

    // Puts the file two levels below Archive, so that the later move of Archive has to carry it
    // along.
    EXPECT_EQ(move("file", plan.docid, inner.docid).status, 200);
    EXPECT_EQ(namesIn(inner.docid), QStringList{QStringLiteral("archive(1)")});
    // The destination 2023 lies inside Archive. Allowing this would make the folder its own
    // ancestor and cut both off from the library.
    EXPECT_EQ(move("dir", archive.docid, inner.docid).errcode(), 400000); // into itself
    EXPECT_EQ(move("dir", archive.docid, handbooks.docid).status, 200);   // into another library
    // The library is recorded on each document, so moving a folder across libraries must update
    // what lies below it as well, not just the folder.
    EXPECT_EQ(t.server().documents().find(plan.docid)->library, handbooks.docid);
    EXPECT_EQ(call(a, "file", "convertpath", {{QStringLiteral("docid"), plan.docid}}).json().value(QStringLiteral("namepath")).toString(),
              QStringLiteral("Handbooks/Engineering/Archive/2023/archive(1)"));
    // A name taken at the destination is refused.
    const Document other = t.addFile(team, QStringLiteral("archive(1)"), "other");
    // The file moved earlier already has this name in 2023. The request gives no ondup, and the
    // clash is refused instead of solved with a new name.
    EXPECT_EQ(move("file", other.docid, inner.docid).errcode(), 403039);
    // Bob may read but not change.
    EXPECT_EQ(call(b, "file", "rename", {{QStringLiteral("docid"), other.docid}, {QStringLiteral("name"), QStringLiteral("y")}}).errcode(),
              403002);
    EXPECT_EQ(call(b, "file", "move", {{QStringLiteral("docid"), other.docid}, {QStringLiteral("destparent"), reports.docid}}).errcode(),
              403002);
}

TEST_F(DocumentsTest, RenameOntoAFileReplacesItWhenAsked)
{
    const Document old = t.addFile(team, QStringLiteral("Old.txt"), "old");
    // Kept so that the stored content can still be looked for once the document is gone.
    const QString oldObject = old.object;
    // The name differs from Old.txt only in case and so counts as taken. With ondup 3 a file that
    // is in the way is replaced, where creating a folder would hand back the existing one.
    EXPECT_EQ(call(a, "file", "rename", {{QStringLiteral("docid"), plan.docid}, {QStringLiteral("name"), QStringLiteral("old.txt")},
                                         {QStringLiteral("ondup"), 3}}).status, 200);
    EXPECT_FALSE(t.server().documents().find(old.docid));
    // Replacing has to remove the content as well as the entry in the tree, or the object would
    // stay in storage with no document pointing to it.
    EXPECT_FALSE(t.server().objects().exists(oldObject));
    // The renamed file takes the spelling of the request, old.txt, and not that of the file it
    // replaced.
    EXPECT_EQ(namesIn(team.docid), (QStringList{QStringLiteral("Reports"), QStringLiteral("old.txt")}));
}

TEST_F(DocumentsTest, DeletesDocumentsWithEverythingBelow)
{
    const Document q1 = t.addFile(reports, QStringLiteral("Q1.txt"), "q1");
    // Two levels below Reports, so the deletion has to go beyond the folder's direct children.
    const Document deep = t.addFile(t.addFolder(reports, QStringLiteral("Drafts")), QStringLiteral("d.txt"), "d");
    // Tried first, while the folder still exists; after the deletion the answer would be that it
    // is missing.
    EXPECT_EQ(call(b, "dir", "delete", {{QStringLiteral("docid"), reports.docid}}).errcode(), 403002);
    EXPECT_EQ(call(a, "dir", "delete", {{QStringLiteral("docid"), reports.docid}}).status, 200);
    // These are the copies made before the deletion, so their docids and names can still be used
    // to look for them.
    for (const Document& gone : {reports, q1, deep})
        EXPECT_FALSE(t.server().documents().find(gone.docid)) << gone.name.toStdString();
    EXPECT_FALSE(t.server().objects().exists(q1.object));
    EXPECT_FALSE(t.server().objects().exists(deep.object));
    EXPECT_EQ(call(a, "file", "delete", {{QStringLiteral("docid"), plan.docid}}).status, 200);
    // Team held just Reports and Plan.docx, and both are gone now.
    EXPECT_TRUE(namesIn(team.docid).isEmpty());
    EXPECT_EQ(call(a, "file", "delete", {{QStringLiteral("docid"), plan.docid}}).errcode(), 404006);
    // A library cannot be deleted through the dir service, not even with full rights and when it
    // is empty.
    EXPECT_EQ(call(a, "dir", "delete", {{QStringLiteral("docid"), team.docid}}).errcode(), 403002);
}

TEST_F(DocumentsTest, TranslatesBetweenNamePathsAndDocuments)
{
    const Document guides = t.addFolder(handbooks, QStringLiteral("Guides"));
    const Document start = t.addFile(guides, QStringLiteral("Start.txt"), "hi");
    EXPECT_EQ(call(a, "file", "convertpath", {{QStringLiteral("docid"), start.docid}}).json().value(QStringLiteral("namepath")).toString(),
              QStringLiteral("Handbooks/Engineering/Guides/Start.txt"));
    // The path of a library is its name alone, with no leading slash.
    EXPECT_EQ(call(a, "file", "convertpath", {{QStringLiteral("docid"), team.docid}}).json().value(QStringLiteral("namepath")).toString(),
              QStringLiteral("Team"));

    // The lookup ignores case, as "guides" finds Guides, and must recognise the first two parts of
    // the path as the one library Handbooks\Engineering.
    const QJsonObject info = call(a, "file", "getinfobypath", {{QStringLiteral("namepath"), QStringLiteral("Handbooks/Engineering/guides/Start.txt")}}).json();
    EXPECT_EQ(info.value(QStringLiteral("docid")).toString(), start.docid);
    EXPECT_EQ(info.value(QStringLiteral("doctype")).toString(), QStringLiteral("customdoc"));
    EXPECT_EQ(call(a, "file", "getinfobypath", {{QStringLiteral("namepath"), QStringLiteral("Handbooks/Engineering/Nope.txt")}}).errcode(),
              404006);
    // The folder exists, but bob is not a member of its library, so he gets the same code as for a
    // path that leads nowhere.
    EXPECT_EQ(call(b, "file", "getinfobypath", {{QStringLiteral("namepath"), QStringLiteral("Handbooks/Engineering/Guides")}}).errcode(),
              404006);

    // The number goes before the extension, so the suggestion is still a .docx file. The name is
    // taken because Plan.docx differs from it only in case.
    EXPECT_EQ(call(a, "file", "getsuggestname", {{QStringLiteral("docid"), team.docid}, {QStringLiteral("name"), QStringLiteral("plan.docx")}})
                  .json().value(QStringLiteral("name")).toString(), QStringLiteral("plan(1).docx"));
    EXPECT_EQ(call(a, "dir", "getsuggestname", {{QStringLiteral("docid"), team.docid}, {QStringLiteral("name"), QStringLiteral("Reports")}})
                  .json().value(QStringLiteral("name")).toString(), QStringLiteral("Reports(1)"));
    // A name that is free comes back unchanged.
    EXPECT_EQ(call(a, "dir", "getsuggestname", {{QStringLiteral("docid"), team.docid}, {QStringLiteral("name"), QStringLiteral("New")}})
                  .json().value(QStringLiteral("name")).toString(), QStringLiteral("New"));
}

TEST_F(DocumentsTest, AFrozenAccountChangesNothing)
{
    // Set directly in the account store while alice is signed in. Her session stays valid, so the
    // refusals below come from the freeze and not from a lost sign-in.
    t.server().accounts().setFrozen(alice.userid, true);
    EXPECT_TRUE(call(a, "user", "get", {}).json().value(QStringLiteral("freezestatus")).toBool());
    // Alice has full rights here, so 403171 marks the frozen account, as distinct from 403002 for
    // missing rights.
    EXPECT_EQ(call(a, "dir", "create", {{QStringLiteral("docid"), team.docid}, {QStringLiteral("name"), QStringLiteral("x")}}).errcode(),
              403171);
    EXPECT_EQ(call(a, "file", "delete", {{QStringLiteral("docid"), plan.docid}}).errcode(), 403171);
    // Reading goes on working; a freeze blocks changes only.
    EXPECT_EQ(call(a, "dir", "list", {{QStringLiteral("docid"), team.docid}}).status, 200);
}
