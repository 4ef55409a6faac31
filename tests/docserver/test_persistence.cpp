// The server's state lives in its data folder: a restart keeps accounts, sessions, documents, content,
// keys and the CA; the seed adds only what is missing.
#include "tests/docserver/docserver_fixture.h"

#include "docserver/AccountStore.h"
#include "docserver/Database.h"
#include "docserver/DocumentStore.h"
#include "docserver/LibraryMembers.h"
#include "docserver/Rights.h"
#include "docserver/SampleContent.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace DocServerTest;

namespace {

// A file that cannot be opened reads as an empty array and raises no error, so a caller sees a
// missing file only through the content it compares.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Everything is made through the running server first, then read back after the restart with the
// same session value and the same docids. No second sign-in comes before the listing, so a lost
// session would show there.
TEST(Persistence, ARestartKeepsAccountsSessionsDocumentsAndKeys)
{
    TestServer t;
    const Account alice = t.addAccount(QStringLiteral("alice"), QStringLiteral("pw"));
    const Document team = t.addLibrary(QStringLiteral("groupdoc"), QStringLiteral("Team"), {{alice, Rights::Full}});
    const Session s = t.signIn(QStringLiteral("alice"), QStringLiteral("pw"));
    const QJsonObject made = t.call(s, QStringLiteral("dir"), QStringLiteral("create"),
                                    {{QStringLiteral("docid"), team.docid}, {QStringLiteral("name"), QStringLiteral("Kept")}}).json();
    const Document file = t.addFile(team, QStringLiteral("kept.txt"), "kept content");
    // The lock taken here is what puts Rights::Locked into the file's attr in the listing after
    // the restart. Without it that check would see the rights of alice alone.
    ASSERT_TRUE(t.call(s, QStringLiteral("autolock"), QStringLiteral("trylock"), {{QStringLiteral("docid"), file.docid}})
                    .json().value(QStringLiteral("issucceed")).toBool());
    // Both files have to be read before the restart, as the comparison afterwards uses the same
    // paths and would otherwise set the new content against itself.
    const QByteArray ca = contentOf(t.server().caFilePath());
    const QByteArray publicKey = contentOf(t.server().publicKeyPath());

    t.restart();
    ASSERT_TRUE(t.server().isRunning());
    EXPECT_EQ(contentOf(t.server().caFilePath()), ca);
    EXPECT_EQ(contentOf(t.server().publicKeyPath()), publicKey);
    // The old session goes on; the password still signs in.
    const QJsonObject listing = t.call(s, QStringLiteral("dir"), QStringLiteral("list"),
                                       {{QStringLiteral("docid"), team.docid}, {QStringLiteral("attr"), true}}).json();
    ASSERT_EQ(listing.value(QStringLiteral("dirs")).toArray().size(), 1);
    EXPECT_EQ(listing.value(QStringLiteral("dirs")).toArray().at(0).toObject().value(QStringLiteral("docid")),
              made.value(QStringLiteral("docid")));
    // alice has Rights::Full from the library and holds the lock on the file, so the expected
    // value is both combined. It shows that the lock outlives the restart along with the document.
    EXPECT_EQ(listing.value(QStringLiteral("files")).toArray().at(0).toObject().value(QStringLiteral("attr")).toInteger(),
              Rights::Full | Rights::Locked);
    EXPECT_EQ(t.download(s, file.docid).body, QByteArray("kept content"));
    EXPECT_EQ(t.signInRaw(QStringLiteral("alice"), QStringLiteral("pw")).status, 200);
}

TEST(Persistence, TheSeedAddsOnlyWhatIsMissing)
{
    // Declared before the server, the folder is destroyed after it, so the seed file and its
    // content stay on disk through both starts.
    TestSupport::ScratchFolder seedFolder;
    QDir(seedFolder.path()).mkpath(QStringLiteral("team/Plans"));
    TestSupport::writeFile(seedFolder.filePath(QStringLiteral("team/Readme.txt")), "readme");
    TestSupport::writeFile(seedFolder.filePath(QStringLiteral("team/Plans/规划.txt")), "plan");
    const QString seedPath = seedFolder.filePath(QStringLiteral("seed.json"));
    // Rewrites the same seed.json on each call. The first library is the same both times, and the
    // flag only appends the archive library, so the second start meets one library it already has
    // and one it lacks.
    auto writeSeed = [&](bool withSecondLibrary) {
        QJsonArray libraries{QJsonObject{
            {QStringLiteral("doctype"), QStringLiteral("groupdoc")},
            {QStringLiteral("docname"), QStringLiteral("Team/Design")},
            {QStringLiteral("owner"), QStringLiteral("demo")},
            {QStringLiteral("members"), QJsonObject{{QStringLiteral("demo"), QStringLiteral("full")}, {QStringLiteral("guest"), QStringLiteral("read")}}},
            {QStringLiteral("content"), QStringLiteral("team")},
            {QStringLiteral("folders"), QJsonArray{QStringLiteral("Empty/Inner")}},
            {QStringLiteral("generated"), QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("Media/big.bin")},
                                                                 {QStringLiteral("size"), 1'000'000}, {QStringLiteral("seed"), 9}}}}}};
        if (withSecondLibrary)
            libraries.append(QJsonObject{{QStringLiteral("doctype"), QStringLiteral("archivedoc")},
                                         {QStringLiteral("docname"), QStringLiteral("Archive")},
                                         {QStringLiteral("owner"), QStringLiteral("demo")}});
        const QJsonObject seed{
            {QStringLiteral("accounts"), QJsonArray{QJsonObject{{QStringLiteral("account"), QStringLiteral("demo")},
                                                                {QStringLiteral("name"), QStringLiteral("演示用户")},
                                                                {QStringLiteral("password"), QStringLiteral("seed-pw")}},
                                                    QJsonObject{{QStringLiteral("account"), QStringLiteral("guest")}}}},
            {QStringLiteral("libraries"), libraries}};
        TestSupport::writeFile(seedPath, QJsonDocument(seed).toJson());
    };
    // The seed has to be on disk before the server is constructed with its path.
    writeSeed(false);
    TestServer t([&](DocServerOptions& o) { o.seedFile = seedPath; });
    const Session s = t.signIn(QStringLiteral("demo"), QStringLiteral("seed-pw"));
    // Asks the server afresh on each call, through the session opened before the restart. The
    // count taken after the restart therefore also depends on that session still being accepted.
    auto libraries = [&] {
        return t.call(s, QStringLiteral("entrydoc"), QStringLiteral("get")).json().value(QStringLiteral("docinfos")).toArray();
    };
    ASSERT_EQ(libraries().size(), 1);
    const QString team = libraries().at(0).toObject().value(QStringLiteral("docid")).toString();
    // The slash in the seed's name comes back as a single backslash, written twice here because of
    // C++ escaping.
    EXPECT_EQ(libraries().at(0).toObject().value(QStringLiteral("docname")).toString(), QStringLiteral("Team\\Design"));
    // The four names come from three parts of the seed: Empty from "folders", Media from the path
    // under "generated", Plans and Readme.txt from the content folder. The comparison includes
    // their order.
    EXPECT_EQ(t.server().documents().childNames(team),
              (QStringList{QStringLiteral("Empty"), QStringLiteral("Media"), QStringLiteral("Plans"), QStringLiteral("Readme.txt")}));
    const auto big = t.server().documents().childNamed(t.server().documents().childNamed(team, QStringLiteral("Media"))->docid,
                                                        QStringLiteral("big.bin"));
    ASSERT_TRUE(big);
    // The range includes both ends, so 999000-999999 is the last 1000 bytes of the 1,000,000. The
    // expected bytes are computed from the same seed number, 9, starting at offset 999000.
    EXPECT_EQ(t.download(s, big->docid, "bytes=999000-999999").body, SampleContent::bytes(9, 999000, 1000));
    const auto plan = t.server().documents().childNamed(t.server().documents().childNamed(team, QStringLiteral("Plans"))->docid,
                                                         QStringLiteral("规划.txt"));
    ASSERT_TRUE(plan);
    EXPECT_EQ(t.download(s, plan->docid).body, QByteArray("plan"));
    const auto guest = t.server().accounts().byAccountName(QStringLiteral("guest"));
    EXPECT_EQ(t.server().members().rightsOf(team, guest->userid), Rights::Read);

    // The user changes things; the seed applied again at the next start undoes none of it.
    ASSERT_EQ(t.call(s, QStringLiteral("file"), QStringLiteral("delete"), {{QStringLiteral("docid"), plan->docid}}).status, 200);
    // Set directly in the account store. The session in use is kept, and the later calls go on
    // with it.
    t.server().accounts().setPassword(t.server().accounts().byAccountName(QStringLiteral("demo"))->userid, "changed");
    writeSeed(true);
    t.restart([&](DocServerOptions& o) { o.seedFile = seedPath; });
    // Two means that the archive library was added and the first one was not made a second time.
    EXPECT_EQ(libraries().size(), 2);
    // The file still lies in the seed's content folder on disk, so its absence here shows that a
    // deleted document is not brought back from there.
    EXPECT_FALSE(t.server().documents().childNamed(t.server().documents().childNamed(team, QStringLiteral("Plans"))->docid,
                                                  QStringLiteral("规划.txt")));
    EXPECT_EQ(t.server().documents().childNames(team).size(), 4);
    EXPECT_EQ(t.signInRaw(QStringLiteral("demo"), QStringLiteral("seed-pw")).errcode(), 401003);
    EXPECT_EQ(t.signInRaw(QStringLiteral("demo"), QStringLiteral("changed")).status, 200);
}

// Opening a database in an empty folder already creates the accounts table with the column, so
// dropping the column gives the earlier layout. The file name must be the one the server opens in
// its data folder, or the server would start without the old account.
TEST(Persistence, ADatabaseMadeBeforeThePasswordControlColumnKeepsItsAccountsAndGainsTheColumn)
{
    TestSupport::ScratchFolder folder;
    const QString data = folder.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    {
        // The accounts table as servers made it before the column existed, with one account in it.
        Database old;
        QString error;
        ASSERT_TRUE(old.open(data + QStringLiteral("/docserver.sqlite"), &error)) << error.toStdString();
        ASSERT_TRUE(old.execute("ALTER TABLE accounts DROP COLUMN pwd_control"));
        ASSERT_TRUE(old.execute("INSERT INTO accounts (userid, account, name) VALUES ('u-old', 'old', 'Old')"));
    }
    DocServerOptions options;
    options.dataFolder = data;
    DocServer server(options);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const auto old = server.accounts().byAccountName(QStringLiteral("old"));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->userid, QStringLiteral("u-old"));
    // A row written without the column reads as not controlled once the column is there.
    EXPECT_FALSE(old->passwordControlled);
    Account controlled;
    controlled.account = QStringLiteral("controlled");
    // The old row shows only the default; storing true and reading it back shows that the new
    // column is really used.
    controlled.passwordControlled = true;
    server.accounts().ensureAccount(controlled);
    EXPECT_TRUE(server.accounts().byAccountName(QStringLiteral("controlled"))->passwordControlled);
}

TEST(Persistence, ASeededAccountsPasswordControlReachesTheUserInformation)
{
    TestSupport::ScratchFolder seedFolder;
    const QString seedPath = seedFolder.filePath(QStringLiteral("seed.json"));
    TestSupport::writeFile(seedPath, R"({"accounts": [{"account": "kept", "password": "pw", "pwdcontrol": "1"},
                                                      {"account": "free", "password": "pw"}]})");
    TestServer t([&](DocServerOptions& o) { o.seedFile = seedPath; });
    // The first pair fixes the element type, which lets the second be written as plain braces.
    for (const auto& [account, control] : {std::pair{"kept", 1}, {"free", 0}}) {
        const Session s = t.signIn(QString::fromLatin1(account), QStringLiteral("pw"));
        const QJsonObject info = t.call(s, QStringLiteral("user"), QStringLiteral("get")).json();
        // A missing or non-numeric field gives -1, which matches neither expectation. Without that
        // default, an absent field would pass for the account that expects 0.
        EXPECT_EQ(info.value(QStringLiteral("pwdcontrol")).toInt(-1), control) << account;
    }
}

// DocServer is used directly because the test needs the result and the message of start() itself.
// The message has to name the field at fault, here the unknown "doctype".
TEST(Persistence, ABrokenSeedStopsTheStartWithAMessage)
{
    TestSupport::ScratchFolder seedFolder;
    const QString seedPath = seedFolder.filePath(QStringLiteral("seed.json"));
    TestSupport::writeFile(seedPath, R"({"libraries": [{"doctype": "nodoc", "docname": "X"}]})");
    DocServerOptions options;
    options.dataFolder = seedFolder.filePath(QStringLiteral("data"));
    options.seedFile = seedPath;
    DocServer server(options);
    QString error;
    EXPECT_FALSE(server.start(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("doctype"))) << error.toStdString();
    EXPECT_FALSE(server.isRunning());
}

// A ranged download can be checked against computed bytes only if a byte depends on the seed and
// its position, not on where reading began. The pairs cover the first and last byte, and starts on
// and off a multiple of eight: 7 with 9 gives bytes 7 to 15, 8 with 8 gives bytes 8 to 15.
TEST(Persistence, GeneratedContentReadsTheSameAtAnyOffset)
{
    const QByteArray whole = SampleContent::bytes(3, 0, 1000);
    for (const auto& [offset, length] : {std::pair{0, 1}, {7, 9}, {8, 8}, {13, 500}, {999, 1}})
        EXPECT_EQ(SampleContent::bytes(3, offset, length), whole.mid(offset, length)) << offset;
    // Content that ignored the seed would pass the loop above, so another seed has to give other
    // bytes.
    EXPECT_NE(SampleContent::bytes(4, 0, 64), whole.left(64));
}
