// Locks of documents held open in an Office program: taking, refusing, refreshing and releasing them,
// and what they forbid other users.
#include "tests/docserver/docserver_fixture.h"

#include "docserver/DocumentStore.h"
#include "docserver/LockStore.h"
#include "docserver/Rights.h"

#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

using namespace DocServerTest;

namespace {

// Sends autolock requests from signed-in sessions and checks what a lock on one file allows its
// holder and forbids others. GoogleTest builds the fixture anew for each test, so a test starts
// with no lock taken and with Memo.docx two levels below the library Team, where alice and bob
// have full rights and reader may only read. Requests go through lock() or t.call(); their effects
// are read from the replies, from another user's listing, or straight from the server's lock and
// document stores. Within a test the steps depend on their order, since a lock taken or released
// in one step is the starting point of the next.
class AutoLockTest : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in declaration order, and the accounts,
    // documents and sessions below are all made through it.
    TestServer t;
    Account alice = t.addAccount(QStringLiteral("alice"), QStringLiteral("pw-a"), QStringLiteral("Alice"));
    Account bob = t.addAccount(QStringLiteral("bob"), QStringLiteral("pw-b"), QStringLiteral("Bob Wang"));
    Account reader = t.addAccount(QStringLiteral("reader"), QStringLiteral("pw-r"));
    Document team = t.addLibrary(QStringLiteral("groupdoc"), QStringLiteral("Team"),
                                 {{alice, Rights::Full}, {bob, Rights::Full}, {reader, Rights::Read}});
    Document drafts = t.addFolder(team, QStringLiteral("Drafts"));
    Document memo = t.addFile(drafts, QStringLiteral("Memo.docx"), "memo");
    Session a = t.signIn(QStringLiteral("alice"), QStringLiteral("pw-a"));
    Session b = t.signIn(QStringLiteral("bob"), QStringLiteral("pw-b"));

    // Serves the autolock methods whose body is just a docid, here trylock, unlock and
    // getdirlockinfo. The refresh method takes a list of documents instead, so its test uses
    // t.call() directly.
    Reply lock(const Session& s, const QString& method, const QString& docid)
    {
        return t.call(s, QStringLiteral("autolock"), method, {{QStringLiteral("docid"), docid}});
    }
    // Looks the name up among the files of the folder as the given session sees them, so the
    // result holds that user's rights. Folders are not searched. A name that is not found gives
    // -1, which differs from the values the tests expect.
    qint64 attrInListing(const Session& s, const QString& folder, const QString& name)
    {
        const QJsonObject list = t.call(s, QStringLiteral("dir"), QStringLiteral("list"),
                                        {{QStringLiteral("docid"), folder}, {QStringLiteral("attr"), true}}).json();
        for (const QJsonValue& f : list.value(QStringLiteral("files")).toArray()) {
            if (f.toObject().value(QStringLiteral("name")).toString() == name)
                return f.toObject().value(QStringLiteral("attr")).toInteger();
        }
        return -1;
    }
};

} // namespace

TEST_F(AutoLockTest, GrantsALockToOneSessionAndNamesTheHolderToOthers)
{
    EXPECT_TRUE(lock(a, QStringLiteral("trylock"), memo.docid).json().value(QStringLiteral("issucceed")).toBool());
    // Taking a lock the session already holds succeeds, so a client may repeat the request.
    EXPECT_TRUE(lock(a, QStringLiteral("trylock"), memo.docid).json().value(QStringLiteral("issucceed")).toBool()); // again
    // The lock adds a bit to what bob sees and takes none of his rights away: his value is still
    // Full, with Locked set beside it.
    EXPECT_EQ(attrInListing(b, drafts.docid, QStringLiteral("Memo.docx")), Rights::Full | Rights::Locked);

    const QJsonObject refused = lock(b, QStringLiteral("trylock"), memo.docid).json();
    EXPECT_FALSE(refused.value(QStringLiteral("issucceed")).toBool());
    EXPECT_EQ(refused.value(QStringLiteral("lockerid")).toString(), alice.userid);
    EXPECT_EQ(refused.value(QStringLiteral("lockername")).toString(), QStringLiteral("Alice"));
    EXPECT_EQ(lock(b, QStringLiteral("unlock"), memo.docid).errcode(), 403031);

    // Alice's other session is told she holds it herself, and may release it.
    const Session a2 = t.signIn(QStringLiteral("alice"), QStringLiteral("pw-a"));
    // A lock belongs to a session, so even the same user is refused from a second one. The
    // lockerid is what tells the two cases apart: here it is the caller's own id.
    const QJsonObject own = lock(a2, QStringLiteral("trylock"), memo.docid).json();
    EXPECT_FALSE(own.value(QStringLiteral("issucceed")).toBool());
    EXPECT_EQ(own.value(QStringLiteral("lockerid")).toString(), alice.userid);
    // Releasing goes by user, not by session: a2 ends the lock that session a took, while bob got
    // 403031 for the same request.
    EXPECT_EQ(lock(a2, QStringLiteral("unlock"), memo.docid).status, 200);
    EXPECT_EQ(attrInListing(b, drafts.docid, QStringLiteral("Memo.docx")), Rights::Full);
    EXPECT_TRUE(lock(b, QStringLiteral("trylock"), memo.docid).json().value(QStringLiteral("issucceed")).toBool());
    EXPECT_EQ(lock(b, QStringLiteral("unlock"), memo.docid).status, 200);
    EXPECT_EQ(lock(b, QStringLiteral("unlock"), memo.docid).status, 200); // nothing to release: fine

    const Session r = t.signIn(QStringLiteral("reader"), QStringLiteral("pw-r"));
    // Read rights are not enough to take a lock. The file is unlocked by now, so the refusal comes
    // from the rights and not from a holder.
    EXPECT_EQ(lock(r, QStringLiteral("trylock"), memo.docid).errcode(), 403002);
    // Folders cannot be locked; to this service a folder's docid answers as a missing document,
    // even for a user with full rights.
    EXPECT_EQ(lock(a, QStringLiteral("trylock"), drafts.docid).errcode(), 404006);
}

TEST_F(AutoLockTest, ALockLapsesUnlessItIsRefreshed)
{
    // The short lifetime has to be set before the lock is taken. The sessions and documents made
    // by the fixture are used on after the restart, so they must survive it.
    t.restart([](DocServerOptions& o) { o.lockLifetimeMilliseconds = 1000; });
    ASSERT_TRUE(lock(a, QStringLiteral("trylock"), memo.docid).json().value(QStringLiteral("issucceed")).toBool());
    // The expiry is copied out now because the refresh below moves it. The assertion above makes
    // sure there is a lock to dereference.
    const qint64 firstExpiry = t.server().locks().lockOf(memo.docid)->expiresAt;
    QThread::msleep(100);
    const QJsonArray results = t.call(a, QStringLiteral("autolock"), QStringLiteral("refresh"),
                                      {{QStringLiteral("lockinfos"), QJsonArray{memo.docid, QStringLiteral("unknown")}}})
                                   .json().value(QStringLiteral("lockinfos")).toArray();
    // Checked with ASSERT because the entries are read by index. Results come in the order of the
    // request, and an unknown document fails in its own entry without spoiling the others.
    ASSERT_EQ(results.size(), 2);
    EXPECT_TRUE(results.at(0).toObject().value(QStringLiteral("issucceed")).toBool());
    EXPECT_FALSE(results.at(1).toObject().value(QStringLiteral("issucceed")).toBool());
    // A refresh counts the lifetime anew from the moment it arrives. Taken at 0, the lock ends at
    // 1000; refreshed after the pause of 100, it ends at 1100 or later.
    EXPECT_GE(t.server().locks().lockOf(memo.docid)->expiresAt - firstExpiry, 100);
    // Another user's refresh keeps nothing alive.
    const QJsonArray bobs = t.call(b, QStringLiteral("autolock"), QStringLiteral("refresh"),
                                   {{QStringLiteral("lockinfos"), QJsonArray{memo.docid}}})
                                .json().value(QStringLiteral("lockinfos")).toArray();
    EXPECT_FALSE(bobs.at(0).toObject().value(QStringLiteral("issucceed")).toBool());

    // Longer than the lifetime of 1000, counted even from the last refresh, so the lock has run
    // out without anyone releasing it and bob can take it.
    QThread::msleep(1100);
    EXPECT_FALSE(t.server().locks().lockOf(memo.docid));
    EXPECT_TRUE(lock(b, QStringLiteral("trylock"), memo.docid).json().value(QStringLiteral("issucceed")).toBool());
}

TEST_F(AutoLockTest, ADocumentAnotherUserLockedCannotBeChangedButItsFolderCanMove)
{
    const Document elsewhere = t.addFolder(team, QStringLiteral("Elsewhere"));
    // Sub and its file are not locked. They show later that the unlocked part of Drafts travels
    // with the folder while Memo.docx stays behind.
    const Document sub = t.addFolder(drafts, QStringLiteral("Sub"));
    const Document free = t.addFile(sub, QStringLiteral("Free.txt"), "free");
    ASSERT_TRUE(lock(b, QStringLiteral("trylock"), memo.docid).json().value(QStringLiteral("issucceed")).toBool());

    auto dirLocked = [&](const QString& folder) {
        return lock(a, QStringLiteral("getdirlockinfo"), folder).json().value(QStringLiteral("islocked")).toBool();
    };
    EXPECT_TRUE(dirLocked(drafts.docid));
    // The question covers the whole tree below a folder: the locked file lies directly in Drafts,
    // but two levels down from Team.
    EXPECT_TRUE(dirLocked(team.docid));
    EXPECT_FALSE(dirLocked(elsewhere.docid));
    // Only locks of other users count, so the holder sees the same folder as not locked.
    EXPECT_FALSE(lock(b, QStringLiteral("getdirlockinfo"), drafts.docid).json().value(QStringLiteral("islocked")).toBool());

    // The refusals name the holder the way the client reads it: "locked by <name> （".
    const QRegularExpression holder(QStringLiteral("locked by\\s*(.*?)\\s*（"), QRegularExpression::DotMatchesEverythingOption);
    struct Case {
        const char* service;
        const char* method;
        QJsonObject body;
        qint64 errcode;
    };
    // Moving a locked file has a code of its own, 403176. Deleting the folder is refused because
    // of the one locked file inside it, with the code that deleting the file itself gives.
    const Case cases[] = {
        {"file", "delete", {{QStringLiteral("docid"), memo.docid}}, 403031},
        {"file", "rename", {{QStringLiteral("docid"), memo.docid}, {QStringLiteral("name"), QStringLiteral("M.docx")}}, 403031},
        {"file", "move", {{QStringLiteral("docid"), memo.docid}, {QStringLiteral("destparent"), elsewhere.docid}}, 403176},
        {"dir", "delete", {{QStringLiteral("docid"), drafts.docid}}, 403031},
    };
    for (const Case& c : cases) {
        const Reply reply = t.call(a, QLatin1String(c.service), QLatin1String(c.method), c.body);
        EXPECT_EQ(reply.errcode(), c.errcode) << c.service << "." << c.method;
        // The name is captured lazily up to the full-width bracket, with the blanks around it left
        // out, so the space inside "Bob Wang" is kept.
        EXPECT_EQ(holder.match(reply.json().value(QStringLiteral("causemsg")).toString()).captured(1), QStringLiteral("Bob Wang"))
            << c.service << "." << c.method;
    }
    EXPECT_TRUE(t.server().documents().find(memo.docid));

    // The folder moves; the locked document stays where it was, in a folder of the old name.
    ASSERT_EQ(t.call(a, QStringLiteral("dir"), QStringLiteral("move"),
                     {{QStringLiteral("docid"), drafts.docid}, {QStringLiteral("destparent"), elsewhere.docid}}).status, 200);
    // The moved folder keeps its docid; it is the one left behind that is new.
    EXPECT_EQ(t.server().documents().find(drafts.docid)->parent, elsewhere.docid);
    EXPECT_EQ(t.server().documents().find(free.docid)->parent, sub.docid);
    // The server has to make a second folder called Drafts in Team to hold the locked file. Its
    // docid differs from the old one, yet the file's name path reads as before the move.
    const auto left = t.server().documents().childNamed(team.docid, QStringLiteral("Drafts"));
    ASSERT_TRUE(left);
    EXPECT_NE(left->docid, drafts.docid);
    EXPECT_EQ(t.server().documents().find(memo.docid)->parent, left->docid);
    EXPECT_EQ(t.server().documents().namePath(memo.docid), QStringLiteral("Team/Drafts/Memo.docx"));

    // The holder may change it.
    EXPECT_EQ(t.call(b, QStringLiteral("file"), QStringLiteral("delete"), {{QStringLiteral("docid"), memo.docid}}).status, 200);
}
