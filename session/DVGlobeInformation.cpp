/*
 * Keeps the sign-in record in memory and carries it to and from the property list file and the
 * keyring. Loading joins the two sources, and a token found in the file wins over the keyring. The
 * setters change memory only; update() copies the fields, writes the file and then the token. Code
 * that needs both locks takes the write lock first and holds the field lock just for a copy or an
 * assignment.
 */
#include "session/DVGlobeInformation.h"

#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/PrivateFiles.h"
#include "platform/PropertyList.h"
#include "session/DVPathIndicator.h"
#include "session/FileManagerCreate.h"
#include "session/PathUtils.h"
#include "session/StringMD5.h"

#include <QFileInfo>
#include <optional>

namespace {

// Writes the record's file whole and atomically, so a reader in another program sees one version.
bool writeRecordFile(const QString& path, const QVariantMap& descriptor)
{
    FileManagerCreate::createDirectoryIfNotExist(QFileInfo(path).absolutePath());
    QString error;
    if (PropertyList::writeAtomically(path, descriptor, &error))
        return true;
    Log::write(QStringLiteral("ERROR: failed to write the sign-in record %1: %2").arg(path, error));
    return false;
}

// Stores the token in the keyring item; an empty or unset token removes the item.
bool storeToken(const QString& tokenID)
{
    QString error;
    if (tokenID.isEmpty()) {
        if (Keychain::remove(DVGlobeInformationKeychainService, DVGlobeInformationKeychainAccount, &error))
            return true;
        Log::write(QStringLiteral("ERROR: the keyring did not remove the sign-in token: %1").arg(error));
        return false;
    }
    if (Keychain::write(DVGlobeInformationKeychainService, DVGlobeInformationKeychainAccount, tokenID,
                        QStringLiteral("Dorvane sign-in token"), &error))
        return true;
    Log::write(QStringLiteral("ERROR: the keyring did not store the sign-in token: %1").arg(error));
    return false;
}

// The token of the keyring item; unset when there is none or the keyring cannot be asked.
QString storedToken()
{
    std::optional<QString> secret;
    QString error;
    // A successful read without a secret falls through to value_or() and gives a null string with
    // no log line. A failed read gives the same null string, so callers cannot tell the two apart;
    // the log can.
    if (!Keychain::read(DVGlobeInformationKeychainService, DVGlobeInformationKeychainAccount, secret, &error)) {
        Log::write(QStringLiteral("ERROR: the keyring did not give the sign-in token: %1").arg(error));
        return {};
    }
    return secret.value_or(QString());
}

} // namespace

// isEmpty() covers null and "" alike. A record with name, user id, token, address and authPort but
// no filePort is therefore not signed in.
bool DVGlobeInformation::Snapshot::isLogin() const
{
    return !name.isEmpty() && !userID.isEmpty() && !tokenID.isEmpty() && !address.isEmpty()
           && !authPort.isEmpty() && !filePort.isEmpty();
}

// Without the guard, signed-out states would share the digest of the empty text as if it were a
// user's key.
QString DVGlobeInformation::Snapshot::identifier() const { return userID.isEmpty() ? QString() : MD5::md5(userID); }

// The read-only instance also creates the file and narrows its mode; readonly holds back update()
// and the move of a legacy token. path_ is used without the field lock because no other thread can
// reach the object yet.
DVGlobeInformation::DVGlobeInformation(const QString& path, bool readonly) : readonly_(readonly), path_(path)
{
    if (path_.isEmpty()) {
        Log::write(QStringLiteral("ERROR: no path for dorvane.globe (the data home is unknown); "
                                  "the sign-in record is neither read nor written"));
        return;
    }
    if (!PathUtils::existFile(path_))
        FileManagerCreate::createFileIfNotExist(path_); // a failure is logged there
    // A record (and its folder) made with a wider mode by an earlier version becomes the user's alone.
    PrivateFiles::makeFolder(QFileInfo(path_).absolutePath(), DVPathIndicator::pathForApplicationSupport());
    // The mode is narrowed before refresh() reads the file, which may still contain a token.
    PrivateFiles::restrictFile(path_);
    refresh();
}

// This instance and the writable one keep separate fields. After
// defaultGlobeInformation().update(), this one goes on returning its old values until its own
// refresh() runs.
DVGlobeInformation& DVGlobeInformation::sharedGlobeInformation()
{
    static DVGlobeInformation instance(DVPathIndicator::pathForGlobeInformation(), true);
    return instance;
}

DVGlobeInformation& DVGlobeInformation::defaultGlobeInformation()
{
    static DVGlobeInformation instance(DVPathIndicator::pathForGlobeInformation(), false);
    return instance;
}

void DVGlobeInformation::refresh()
{
    // Held from reading the file to the final assignment, so an update() of this instance cannot
    // write a newer record in between. path() below takes only the field lock, so the order of the
    // locks is kept.
    std::lock_guard writing(writeMutex_);
    const QString file = path();
    if (!PathUtils::existFile(file))
        return;
    const std::optional<QVariantMap> root = PropertyList::readDictionary(file);
    if (!root)
        return;

    // Both parts are replaced, also when their dictionary is missing: their fields are then unset.
    const DVGlobeServer server = DVGlobeServer::globeServerWithDic(root->value(DVGlobeInformationKeyServer));
    const QVariant accountDic = root->value(DVGlobeInformationKeyAccount);
    DVGlobeAccount account = DVGlobeAccount::globeAccountWithDic(accountDic);

    // When the account entry is missing, toMap() gives an empty map and the lookup an invalid
    // variant, so the token is then taken from the keyring.
    const QVariant legacyToken = accountDic.toMap().value(DVGlobeAccountKeyTokenID);
    if (legacyToken.typeId() == QMetaType::QString) {
        // An earlier writer kept the token in the file. It is the token; the writable instance moves it
        // into the keyring, and takes it out of the file only once the keyring holds it.
        account.setTokenID(legacyToken.toString());
        if (!readonly_) {
            // The rewrite builds the file from the two descriptors, so "tokenId" drops out, along
            // with any entry the server and account classes do not model.
            if (storeToken(account.tokenID()))
                writeRecordFile(file, descriptorOf(server, account));
            else
                Log::write(QStringLiteral("ERROR: the sign-in token stays in %1 until the keyring takes it").arg(file));
        }
    } else {
        // If the keyring fails here, the token is null and isLogin() turns false, although the
        // file still names the user.
        account.setTokenID(storedToken());
    }

    // Taken only after the file and keyring work is done. Both parts change under one lock, so a
    // snapshot() sees the old pair or the new pair.
    std::lock_guard fields(fieldMutex_);
    server_ = server;
    account_ = account;
}

void DVGlobeInformation::update()
{
    if (readonly_) {
        Log::write(QStringLiteral("WARRING: +sharedGlobeInformation is readonly!"));
        return;
    }
    std::lock_guard writing(writeMutex_);
    QString file;
    DVGlobeServer server;
    DVGlobeAccount account;
    {
        // The inner block releases the field lock before the slow writes. A setter called after it
        // changes memory but not this write; it needs another update().
        std::lock_guard fields(fieldMutex_);
        file = path_;
        server = server_;
        account = account_;
    }
    // Returning here skips the keyring too, so without a path the token is neither stored nor
    // removed.
    if (file.isEmpty()) {
        Log::write(QStringLiteral("ERROR: no path for dorvane.globe; the sign-in record is not written"));
        return;
    }
    // The two writes do not depend on each other: the token is stored or removed even when the
    // file could not be written.
    writeRecordFile(file, descriptorOf(server, account));
    storeToken(account.tokenID());
}

DVGlobeInformation::Snapshot DVGlobeInformation::snapshot() const
{
    std::lock_guard fields(fieldMutex_);
    return Snapshot{server_.address(), server_.authPort(), server_.filePort(),
                    account_.name(),   account_.userID(),  account_.tokenID()};
}

bool DVGlobeInformation::isLogin() const { return snapshot().isLogin(); }

QString DVGlobeInformation::identifier() const { return snapshot().identifier(); }

// Takes no lock, so refresh() and update() can pass local copies, and descriptor() can call it
// while it holds the non-recursive field mutex.
QVariantMap DVGlobeInformation::descriptorOf(const DVGlobeServer& server, const DVGlobeAccount& account)
{
    return {{DVGlobeInformationKeyServer, server.descriptor()}, {DVGlobeInformationKeyAccount, account.descriptor()}};
}

QVariantMap DVGlobeInformation::descriptor() const
{
    std::lock_guard fields(fieldMutex_);
    return descriptorOf(server_, account_);
}

DVGlobeServer DVGlobeInformation::server() const
{
    std::lock_guard fields(fieldMutex_);
    return server_;
}

DVGlobeAccount DVGlobeInformation::account() const
{
    std::lock_guard fields(fieldMutex_);
    return account_;
}

void DVGlobeInformation::setServer(const DVGlobeServer& server)
{
    std::lock_guard fields(fieldMutex_);
    server_ = server;
}

void DVGlobeInformation::setAccount(const DVGlobeAccount& account)
{
    std::lock_guard fields(fieldMutex_);
    account_ = account;
}

// Changes the token in place under one lock. Calling account() and then setAccount() instead would
// leave a gap in which another thread's change could be lost.
void DVGlobeInformation::setTokenID(const QString& tokenID)
{
    std::lock_guard fields(fieldMutex_);
    account_.setTokenID(tokenID);
}

QString DVGlobeInformation::path() const
{
    std::lock_guard fields(fieldMutex_);
    return path_;
}

// Only redirects later refresh() and update() calls; nothing is read or created here. The keyring
// item is the same for every path.
void DVGlobeInformation::setPath(const QString& path)
{
    std::lock_guard fields(fieldMutex_);
    path_ = path;
}
