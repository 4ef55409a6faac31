// Favourites: add, delete, and the check whose reply is a JSON array, one element per asked document.
#include "tests/docserver/docserver_fixture.h"

#include "docserver/Rights.h"

#include <gtest/gtest.h>

using namespace DocServerTest;

namespace {

// Takes favourites of two users on one server through their life: not set, added, added twice,
// deleted, and gone with their document. checked() turns a check reply into pairs of docid and
// flag in reply order, so one comparison covers the flags and the order of the answers. An element
// without these fields, such as an error, becomes an empty docid with false and cannot pass for a
// real answer. The steps build on each other, so their order matters.
QList<QPair<QString, bool>> checked(const Reply& reply)
{
    QList<QPair<QString, bool>> out;
    for (const QJsonValue& v : reply.array())
        out.append({v.toObject().value(QStringLiteral("docid")).toString(), v.toObject().value(QStringLiteral("favorited")).toBool()});
    return out;
}

} // namespace

TEST(Favorites, AddsChecksAndDeletesPerUser)
{
    TestServer t;
    const Account alice = t.addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
    const Account bob = t.addAccount(QStringLiteral("bob"), QStringLiteral("pw"));
    // Bob may read this library but has no rights in alice's own, which makes the diary the
    // document he cannot see.
    const Document team = t.addLibrary(QStringLiteral("groupdoc"), QStringLiteral("Team"), {{alice, Rights::Full}, {bob, Rights::Read}});
    const Document mine = t.addLibrary(QStringLiteral("userdoc"), QStringLiteral("Alice"), {{alice, Rights::Full}});
    const Document plan = t.addFile(team, QStringLiteral("Plan.docx"), "p");
    const Document notes = t.addFolder(team, QStringLiteral("Notes"));
    const Document diary = t.addFile(mine, QStringLiteral("Diary.txt"), "d");
    const Session a = t.signIn(QStringLiteral("alice"), QStringLiteral("pw"));
    const Session b = t.signIn(QStringLiteral("bob"), QStringLiteral("pw"));

    auto check = [&](const Session& s, const QStringList& ids) {
        return t.call(s, QStringLiteral("favorites"), QStringLiteral("check"), {{QStringLiteral("docids"), QJsonArray::fromStringList(ids)}});
    };
    auto favorites = [&](const Session& s, const char* method, const QString& docid) {
        return t.call(s, QStringLiteral("favorites"), QLatin1String(method), {{QStringLiteral("docid"), docid}});
    };

    EXPECT_EQ(checked(check(a, {plan.docid, notes.docid})),
              (QList<QPair<QString, bool>>{{plan.docid, false}, {notes.docid, false}}));
    EXPECT_EQ(favorites(a, "add", plan.docid).status, 200);
    EXPECT_EQ(favorites(a, "add", notes.docid).status, 200);
    EXPECT_EQ(favorites(a, "add", plan.docid).status, 200); // twice is once
    // Asked in the opposite order to the first check: the reply follows the request, not the order
    // of adding.
    EXPECT_EQ(checked(check(a, {notes.docid, plan.docid})),
              (QList<QPair<QString, bool>>{{notes.docid, true}, {plan.docid, true}}));
    // Favourites are each user's own; what bob cannot see is no favourite of his.
    EXPECT_EQ(checked(check(b, {plan.docid, diary.docid})),
              (QList<QPair<QString, bool>>{{plan.docid, false}, {diary.docid, false}}));
    // The same code as for a document that does not exist, so bob cannot tell the two apart.
    EXPECT_EQ(favorites(b, "add", diary.docid).errcode(), 404006);

    EXPECT_EQ(favorites(a, "delete", plan.docid).status, 200);
    EXPECT_EQ(checked(check(a, {plan.docid})), (QList<QPair<QString, bool>>{{plan.docid, false}}));
    EXPECT_EQ(favorites(a, "add", QStringLiteral("nosuchdoc")).errcode(), 404006);

    // Errors of the check come as an array too.
    const Reply empty = check(a, {});
    // No ids were asked, yet the array has one element: the error.
    ASSERT_EQ(empty.array().size(), 1);
    EXPECT_EQ(empty.array().at(0).toObject().value(QStringLiteral("errcode")).toInteger(), 400000);

    // A deleted document takes its favourite with it.
    ASSERT_EQ(t.call(a, QStringLiteral("dir"), QStringLiteral("delete"), {{QStringLiteral("docid"), notes.docid}}).status, 200);
    // The old folder was still a favourite when deleted. A mark kept by name or path would come
    // back as true here.
    const Document again = t.addFolder(team, QStringLiteral("Notes"));
    EXPECT_EQ(checked(check(a, {again.docid})), (QList<QPair<QString, bool>>{{again.docid, false}}));
}

TEST(Favorites, ListGivesTheUsersOwnWithTheirPathsInTheOrderAdded)
{
    TestServer t;
    const Account alice = t.addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
    const Account bob = t.addAccount(QStringLiteral("bob"), QStringLiteral("pw"));
    const Document team = t.addLibrary(QStringLiteral("groupdoc"), QStringLiteral("Dept\\Team"), {{alice, Rights::Full}, {bob, Rights::Read}});
    const Document notes = t.addFolder(team, QStringLiteral("Notes"));
    const Document plan = t.addFile(notes, QStringLiteral("Plan.docx"), "plan!");
    const Session a = t.signIn(QStringLiteral("alice"), QStringLiteral("pw"));
    const Session b = t.signIn(QStringLiteral("bob"), QStringLiteral("pw"));
    auto favorites = [&](const Session& s, const char* method, const QString& docid) {
        return t.call(s, QStringLiteral("favorites"), QLatin1String(method), {{QStringLiteral("docid"), docid}});
    };
    auto list = [&](const Session& s) { return t.call(s, QStringLiteral("favorites"), QStringLiteral("list")); };

    const Reply empty = list(a);
    ASSERT_EQ(empty.status, 200) << empty.body.toStdString();
    EXPECT_TRUE(empty.json().value(QStringLiteral("docinfos")).toArray().isEmpty());

    ASSERT_EQ(favorites(a, "add", plan.docid).status, 200);
    ASSERT_EQ(favorites(a, "add", notes.docid).status, 200);
    ASSERT_EQ(favorites(b, "add", notes.docid).status, 200);
    const QJsonArray listed = list(a).json().value(QStringLiteral("docinfos")).toArray();
    ASSERT_EQ(listed.size(), 2);
    const QJsonObject first = listed.at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("docid")).toString(), plan.docid);
    EXPECT_EQ(first.value(QStringLiteral("name")).toString(), QStringLiteral("Plan.docx"));
    EXPECT_EQ(first.value(QStringLiteral("size")).toInteger(), 5);
    EXPECT_GT(first.value(QStringLiteral("modified")).toInteger(), 0);
    EXPECT_EQ(first.value(QStringLiteral("path")).toString(), QStringLiteral("gns://Dept/Team/Notes/Plan.docx"));
    const QJsonObject second = listed.at(1).toObject();
    EXPECT_EQ(second.value(QStringLiteral("path")).toString(), QStringLiteral("gns://Dept/Team/Notes"));
    EXPECT_EQ(second.value(QStringLiteral("size")).toInteger(), -1);

    // Removed or deleted: not listed; the other user keeps his own.
    ASSERT_EQ(favorites(a, "delete", notes.docid).status, 200);
    EXPECT_EQ(list(a).json().value(QStringLiteral("docinfos")).toArray().size(), 1);
    ASSERT_EQ(t.call(a, QStringLiteral("file"), QStringLiteral("delete"), {{QStringLiteral("docid"), plan.docid}}).status, 200);
    EXPECT_TRUE(list(a).json().value(QStringLiteral("docinfos")).toArray().isEmpty());
    EXPECT_EQ(list(b).json().value(QStringLiteral("docinfos")).toArray().size(), 1);
}
