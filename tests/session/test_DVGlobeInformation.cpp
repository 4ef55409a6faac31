// The sign-in record and its file: first start, partial and malformed files, sign-in and sign-out through
// the real keyring, the read-only instance, the move of a token left in the file by an earlier writer,
// atomic replacement, and snapshots under a concurrent writer.
#include "platform/Keychain.h"
#include "platform/PropertyList.h"
#include "session/DVGlobeInformation.h"
#include "session/DVPathIndicator.h"
#include "session/PathUtils.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Gives no value when the keyring holds no entry. The read itself has to succeed even then, so a
// keyring that cannot be reached fails the test instead of passing for an absent token.
std::optional<QString> keyringToken()
{
    std::optional<QString> secret;
    EXPECT_TRUE(Keychain::read(DVGlobeInformationKeychainService, DVGlobeInformationKeychainAccount, secret));
    return secret;
}

// A failed ASSERT leaves only this helper; the calling test still runs on.
void setKeyringToken(const QString& token)
{
    ASSERT_TRUE(Keychain::write(DVGlobeInformationKeychainService, DVGlobeInformationKeychainAccount, token, "test"));
}

// A file that cannot be read as a dictionary comes back as an empty map, so comparing it with a
// filled map fails the expectation instead of dereferencing an empty optional.
QVariantMap fileRoot(const QString& path) { return PropertyList::readDictionary(path).value_or(QVariantMap()); }

// Each test gets its own scratch folder, but the token lies under one fixed service and account
// whatever the path. All records made here therefore share one token, and a test must not assume
// that a new path means an empty keyring.
class DVGlobeInformationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A token stored by an earlier test would outlive it. Removal must also report success
        // when nothing is stored, since the table test removes again straight after this.
        ASSERT_TRUE(Keychain::remove(DVGlobeInformationKeychainService, DVGlobeInformationKeychainAccount));
        // The parent folder is not made here: a writable record makes it, and tests that write the
        // file themselves call mkpath first.
        path = folder.filePath("com.valcrest.dorvane/dorvane.globe");
    }

    void writeRecordFile(const QVariantMap& root)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(PropertyList::writeAtomically(path, root));
    }

    // Calls update() last, so server and account reach the file in one write and the token goes to
    // the keyring. The values must stay equal to fullServer and fullAccount, which tests compare
    // with the result.
    void signIn(DVGlobeInformation& record)
    {
        record.setServer(DVGlobeServer("docs.example.com", "9999", "9124"));
        record.setAccount(DVGlobeAccount("张三", "user-42", "tok-secret-1"));
        record.update();
    }

    TestSupport::ScratchFolder folder;
    QString path;
};

// The exact file contents after signIn(). Whole maps are compared, so any further key in the file,
// such as tokenId, fails those tests.
const QVariantMap fullServer{{"server", "docs.example.com"}, {"authPort", "9999"}, {"filePort", "9124"}};
const QVariantMap fullAccount{{"name", "张三"}, {"userId", "user-42"}};
// Expected both with and without a token, so the identifier must not depend on the token.
const QString identifierOfUser42 = QStringLiteral("7631BC07A1CC8FCD56E70FC6B2FB4A43");

} // namespace

// The writable constructor makes a file of zero bytes, and only update() turns it into a property
// list.
TEST_F(DVGlobeInformationTest, FirstStartMakesAnEmptyFileAndWritesEmptyParts)
{
    DVGlobeInformation record(path, false);
    ASSERT_TRUE(PathUtils::existFile(path));
    EXPECT_EQ(PathUtils::size(path), 0u);
    EXPECT_FALSE(record.isLogin());
    EXPECT_TRUE(record.identifier().isNull());

    record.update();
    // Values never set leave their keys out, which gives two empty dictionaries. A signed-out
    // account differs: its keys stay, with empty strings.
    EXPECT_EQ(fileRoot(path), (QVariantMap{{"server", QVariantMap()}, {"account", QVariantMap()}}));
    EXPECT_FALSE(keyringToken().has_value());
}

// Each row writes raw bytes, sets or clears the keyring token and opens a read-only record.
// Damaged or mistyped contents must give an unset record, not an error, and being signed in takes
// both a user id and a token.
TEST_F(DVGlobeInformationTest, WhatTheFileHoldsIsWhatTheRecordReads)
{
    struct Case {
        const char* what;
        QByteArray contents;
        bool tokenInKeyring;
        // Filled in the order address, authPort, filePort, name, userID, tokenID. In the rows {}
        // is a null string and "" an empty one that is not null.
        DVGlobeInformation::Snapshot expected;
        bool isLogin;
    };
    // Stands for a record that took nothing from the file. Some rows pair it with a stored token:
    // without a user id in the file, the keyring token must not show up in the record.
    const DVGlobeInformation::Snapshot unset;
    const std::vector<Case> cases = {
        {"complete", PropertyList::toXml(QVariantMap{{"server", fullServer}, {"account", fullAccount}}), true,
         {"docs.example.com", "9999", "9124", "张三", "user-42", "tok-k"}, true},
        {"only a server", PropertyList::toXml(QVariantMap{{"server", fullServer}}), false,
         {"docs.example.com", "9999", "9124", {}, {}, {}}, false},
        {"user id without a token", PropertyList::toXml(QVariantMap{{"server", fullServer}, {"account", fullAccount}}),
         false, {"docs.example.com", "9999", "9124", "张三", "user-42", {}}, false},
        {"signed out", PropertyList::toXml(QVariantMap{{"server", fullServer},
                                                       {"account", QVariantMap{{"name", ""}, {"userId", ""}}}}),
         false, {"docs.example.com", "9999", "9124", "", "", {}}, false},
        {"values of other types", PropertyList::toXml(QVariantMap{{"server", QVariantMap{{"server", 12}, {"authPort", true}}},
                                                                  {"account", QVariantList{"x"}}}),
         false, unset, false},
        {"empty file", {}, true, unset, false},
        {"not a property list", "<plist><dict><key>", true, unset, false},
        {"root is an array", PropertyList::toXml(QVariantList{fullServer}), true, unset, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one path and one keyring entry. Without this, the token of "complete"
        // would still be there for "user id without a token", and that row would count as signed
        // in.
        ASSERT_TRUE(Keychain::remove(DVGlobeInformationKeychainService, DVGlobeInformationKeychainAccount));
        if (c.tokenInKeyring)
            setKeyringToken("tok-k");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(TestSupport::writeFile(path, c.contents));
        const DVGlobeInformation record(path, true);
        const DVGlobeInformation::Snapshot s = record.snapshot();
        EXPECT_EQ(s.address, c.expected.address);
        EXPECT_EQ(s.authPort, c.expected.authPort);
        EXPECT_EQ(s.filePort, c.expected.filePort);
        EXPECT_EQ(s.name, c.expected.name);
        // QString's == treats null and empty as equal. Only this check tells "signed out", whose
        // name is "", from "only a server", which has no name at all.
        EXPECT_EQ(s.name.isNull(), c.expected.name.isNull());
        EXPECT_EQ(s.userID, c.expected.userID);
        EXPECT_EQ(s.tokenID, c.expected.tokenID);
        EXPECT_EQ(record.isLogin(), c.isLogin);
        // Follows the user id alone: "user id without a token" is not signed in and still has an
        // identifier.
        EXPECT_EQ(record.identifier(), c.expected.userID.isEmpty() ? QString() : identifierOfUser42);
        EXPECT_EQ(TestSupport::readFile(path), c.contents); // reading never rewrites
    }
}

TEST_F(DVGlobeInformationTest, SignInKeepsTheTokenInTheKeyringOnly)
{
    DVGlobeInformation writable(path, false);
    signIn(writable);

    // The raw bytes are searched as well as the parsed map, for the token's value and for its key.
    const QByteArray bytes = TestSupport::readFile(path);
    EXPECT_FALSE(bytes.contains("tok-secret-1"));
    EXPECT_FALSE(bytes.contains("tokenId"));
    EXPECT_EQ(fileRoot(path), (QVariantMap{{"server", fullServer}, {"account", fullAccount}}));
    EXPECT_EQ(keyringToken(), QString("tok-secret-1"));
    for (const QString& line : TestSupport::logLines())
        EXPECT_FALSE(line.contains("tok-secret-1"));

    // A new record joins both stores: server, name and user id from the file, the token from the
    // keyring.
    const DVGlobeInformation reader(path, true);
    EXPECT_TRUE(reader.isLogin());
    EXPECT_EQ(reader.account(), DVGlobeAccount("张三", "user-42", "tok-secret-1"));
    EXPECT_EQ(reader.server(), DVGlobeServer("docs.example.com", "9999", "9124"));
    EXPECT_EQ(reader.identifier(), identifierOfUser42);
    // The descriptor has the same shape as the file, so it carries no token either.
    EXPECT_EQ(reader.descriptor(), fileRoot(path));
}

// Signing out is an ordinary update() with an empty account. The server stays in the file, and the
// empty token makes update() remove the keyring entry instead of storing an empty secret.
TEST_F(DVGlobeInformationTest, SignOutWritesEmptyStringsAndRemovesTheToken)
{
    DVGlobeInformation writable(path, false);
    signIn(writable);
    writable.setAccount(DVGlobeAccount("", "", ""));
    writable.update();

    EXPECT_EQ(fileRoot(path).value("account").toMap(), (QVariantMap{{"name", ""}, {"userId", ""}}));
    EXPECT_FALSE(keyringToken().has_value());
    EXPECT_TRUE(writable.identifier().isNull());
    EXPECT_FALSE(writable.isLogin());
    const DVGlobeInformation reader(path, true);
    EXPECT_TRUE(reader.identifier().isNull());
    // Null rather than "": the entry is gone, so the new reader finds no token to load.
    EXPECT_TRUE(reader.account().tokenID().isNull());
}

// On a read-only record update() must log and return before it touches either store. Both are
// checked, because a change to the keyring alone would leave the file's bytes the same.
TEST_F(DVGlobeInformationTest, TheReadOnlyInstanceNeverWrites)
{
    DVGlobeInformation writable(path, false);
    signIn(writable);
    const QByteArray before = TestSupport::readFile(path);

    DVGlobeInformation readonly(path, true);
    readonly.setAccount(DVGlobeAccount("someone", "u-9", "other-token"));
    readonly.update();
    // Matched literally, so a change to the logged wording must be made here too.
    EXPECT_TRUE(TestSupport::logContains("WARRING: +sharedGlobeInformation is readonly!"));
    EXPECT_EQ(TestSupport::readFile(path), before);
    EXPECT_EQ(keyringToken(), QString("tok-secret-1"));
}

// A record reads file and keyring when it is constructed and does not follow later changes. The
// order matters: shared is made while the file is still empty, so it stays signed out after
// signIn().
TEST_F(DVGlobeInformationTest, AChangeThroughOneInstanceIsNotSeenByAnotherAlreadyMade)
{
    DVGlobeInformation writable(path, false);
    const DVGlobeInformation shared(path, true);
    signIn(writable);
    EXPECT_FALSE(shared.isLogin());
    EXPECT_TRUE(shared.identifier().isNull());
}

// A token in the file wins over the one in the keyring: "legacy-token" replaces
// "older-keyring-token". The read-only record is made first, because the writable constructor
// strips the token from the file.
TEST_F(DVGlobeInformationTest, ALegacyTokenMovesIntoTheKeyring)
{
    QVariantMap legacyAccount = fullAccount;
    legacyAccount.insert("tokenId", "legacy-token");
    const QVariantMap legacyRoot{{"server", fullServer}, {"account", legacyAccount}};
    writeRecordFile(legacyRoot);
    setKeyringToken("older-keyring-token");

    // The read-only instance takes the value and leaves file and keyring as they are.
    const DVGlobeInformation readonly(path, true);
    EXPECT_EQ(readonly.account().tokenID(), QString("legacy-token"));
    EXPECT_EQ(fileRoot(path), legacyRoot);
    EXPECT_EQ(keyringToken(), QString("older-keyring-token"));

    // The move happens in the constructor, with no update() call: the token goes to the keyring
    // and the file is rewritten without it.
    const DVGlobeInformation writable(path, false);
    EXPECT_EQ(writable.account().tokenID(), QString("legacy-token"));
    EXPECT_TRUE(writable.isLogin());
    EXPECT_EQ(keyringToken(), QString("legacy-token"));
    EXPECT_EQ(fileRoot(path), (QVariantMap{{"server", fullServer}, {"account", fullAccount}}));
    EXPECT_FALSE(TestSupport::readFile(path).contains("legacy-token"));

    // From now on the token comes from the keyring.
    const DVGlobeInformation later(path, true);
    EXPECT_EQ(later.account().tokenID(), QString("legacy-token"));
}

// Two steps fail and each logs its own line: the constructor cannot create the file, and update()
// cannot write it. The values set in memory must survive both.
TEST_F(DVGlobeInformationTest, AFailedWriteIsLoggedAndTheRecordStaysUsable)
{
    // The record's folder cannot be made: a plain file stands where it should be.
    ASSERT_TRUE(TestSupport::writeFile(folder.filePath("blocker"), "x"));
    const QString blocked = folder.filePath("blocker/dorvane.globe");
    DVGlobeInformation record(blocked, false);
    record.setServer(DVGlobeServer("docs.example.com", "9999", "9124"));
    record.setAccount(DVGlobeAccount("张三", "user-42", "tok-secret-1"));
    record.update();

    EXPECT_TRUE(TestSupport::logContains("ERROR: create file failed at path " + blocked));
    EXPECT_TRUE(TestSupport::logContains("ERROR: failed to write the sign-in record " + blocked + ": "));
    EXPECT_TRUE(record.isLogin());
    EXPECT_EQ(record.identifier(), identifierOfUser42);
}

TEST_F(DVGlobeInformationTest, AReaderSeesOnlyWholeVersionsOfTheFile)
{
    DVGlobeInformation writable(path, false);
    // Seeds a whole version before the reader starts, as the new file of zero bytes is no
    // dictionary and would count as broken. "n" and "u" fit the check below, both leaving an empty
    // rest.
    writable.setAccount(DVGlobeAccount("n", "u", "tok"));
    writable.update();
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> broken{0};
    std::thread reader([&] {
        while (!done) {
            const std::optional<QVariantMap> root = PropertyList::readDictionary(path);
            const QVariantMap account = root ? root->value("account").toMap() : QVariantMap();
            // Every version pairs name "n<i>" with user id "u<i>".
            if (!root || account.value("name").toString().mid(1) != account.value("userId").toString().mid(1))
                ++broken;
            ++reads;
        }
    });
    for (int i = 0; i < 60; ++i) {
        writable.setAccount(DVGlobeAccount(QString("n%1").arg(i), QString("u%1").arg(i), "tok"));
        writable.update();
    }
    done = true;
    reader.join();
    // Without at least one read the zero count below would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(broken.load(), 0);
}

TEST_F(DVGlobeInformationTest, SnapshotsAreNeverTornByAConcurrentWriter)
{
    DVGlobeInformation record(path, false);
    // The two servers share no value, nor do the two accounts, so any mixture of fields matches
    // neither and shows up as torn.
    const DVGlobeServer servers[] = {{"a.example.com", "1111", "2222"}, {"b.example.com", "3333", "4444"}};
    const DVGlobeAccount accounts[] = {{"alice", "ua", "ta"}, {"bob", "ub", "tb"}};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 200000; ++i) {
            record.setServer(servers[i % 2]);
            // Servers change on every round, accounts on every third: rounds 0 to 2 write alice, 3
            // to 5 bob. The two setters are separate steps, so the reader checks server and
            // account each for itself, never as a pair.
            record.setAccount(accounts[(i / 3) % 2]);
            // Repeats the token just set with the account, so the record stays whole. In round 21
            // the index is (21 / 3) % 2 = 1, bob, and the token is "tb".
            if (i % 7 == 0)
                record.setTokenID(accounts[(i / 3) % 2].tokenID());
        }
        done = true;
    });
    int torn = 0;
    int snapshots = 0;
    while (!done) {
        const DVGlobeInformation::Snapshot s = record.snapshot();
        const DVGlobeServer server(s.address, s.authPort, s.filePort);
        const DVGlobeAccount account(s.name, s.userID, s.tokenID);
        // The default values are allowed, as a snapshot may come before the writer's first call.
        const bool serverWhole = server == DVGlobeServer() || server == servers[0] || server == servers[1];
        const bool accountWhole = account == DVGlobeAccount() || account == accounts[0] || account == accounts[1];
        if (!serverWhole || !accountWhole)
            ++torn;
        // account() reads several fields as well, so it needs the same protection as snapshot().
        const DVGlobeAccount copy = record.account();
        if (!(copy == DVGlobeAccount() || copy == accounts[0] || copy == accounts[1]))
            ++torn;
        ++snapshots;
    }
    writer.join();
    EXPECT_GT(snapshots, 0);
    EXPECT_EQ(torn, 0);
}

// Runs without the fixture, on the process's own record path. Six threads race for the first call,
// so creating each instance must be thread-safe.
TEST(DVGlobeInformationInstances, OneReadOnlyAndOneWritableInstancePerProcess)
{
    std::vector<DVGlobeInformation*> shared(6, nullptr);
    std::vector<DVGlobeInformation*> writable(6, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < shared.size(); ++i) {
        // Each thread writes only its own slot of vectors sized beforehand, so no lock is needed;
        // the slots are read after the joins. The index is captured by value because the loop goes
        // on changing it.
        threads.emplace_back([&, i] {
            shared[i] = &DVGlobeInformation::sharedGlobeInformation();
            writable[i] = &DVGlobeInformation::defaultGlobeInformation();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < shared.size(); ++i) {
        EXPECT_EQ(shared[i], shared.front());
        EXPECT_EQ(writable[i], writable.front());
    }
    EXPECT_NE(shared.front(), writable.front());
    EXPECT_TRUE(shared.front()->isReadonly());
    EXPECT_FALSE(writable.front()->isReadonly());
    EXPECT_EQ(shared.front()->path(), DVPathIndicator::pathForGlobeInformation());
    EXPECT_TRUE(PathUtils::existFile(DVPathIndicator::pathForGlobeInformation()));
}
