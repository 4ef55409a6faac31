#pragma once
// The sign-in record: the document server (address, two ports) and the signed-in account (name, user id,
// token), shared by every program through the file "dorvane.globe" (an XML property list) and, for the
// token, one item in the user's keyring. The token is never written to the file.
//
// Each process has two instances on the shared file: the read-only sharedGlobeInformation() for everybody
// and the writable defaultGlobeInformation() of the REST client. Each reads the file once, when it is made.
//
// The six fields are guarded by one mutex. Readers that need several fields take one snapshot() and work
// from it, so they never see a mix of an old and a new sign-in; the part accessors return copies, and no
// caller holds a reference into the record. Writing the file and the keyring (update, and the move of a
// legacy token) runs one at a time, outside the field lock, so readers are never held up by the keyring.
#include "session/DVGlobeAccount.h"
#include "session/DVGlobeServer.h"

#include <QString>
#include <QVariantMap>
#include <mutex>

inline const QString DVGlobeInformationKeyServer = QStringLiteral("server");
inline const QString DVGlobeInformationKeyAccount = QStringLiteral("account");

// The keyring item that holds the token; both programs use this one pair.
inline const QString DVGlobeInformationKeychainService = QStringLiteral("com.valcrest.dorvane");
inline const QString DVGlobeInformationKeychainAccount = QStringLiteral("dorvane.globe.tokenId");

class DVGlobeInformation {
public:
    // All six values of the record at one moment. A null string is an unset field.
    struct Snapshot {
        QString address;
        QString authPort;
        QString filePort;
        QString name;
        QString userID;
        QString tokenID;

        // True when all six values are non-empty.
        bool isLogin() const;
        // The per-user key: the MD5 of the user id (32 upper-case hex digits); null when the user id is empty.
        QString identifier() const;
    };

    // Creates an empty file at the path (with its folders) when none is there, then reads it.
    DVGlobeInformation(const QString& path, bool readonly);
    DVGlobeInformation(const DVGlobeInformation&) = delete;
    DVGlobeInformation& operator=(const DVGlobeInformation&) = delete;

    // The read-only instance of the process on the shared file, made on the first call (thread-safe).
    static DVGlobeInformation& sharedGlobeInformation();
    // The writable instance of the process on the shared file, made on the first call (thread-safe).
    static DVGlobeInformation& defaultGlobeInformation();

    // Loads the file (and the token from the keyring) into the record. A missing or unreadable file
    // changes nothing. A "tokenId" still in the file is the token; the writable instance moves it into the
    // keyring and, once the keyring has taken it, rewrites the file without it.
    void refresh();
    // Writes the record to the file atomically and the token to the keyring (an empty token removes the
    // item). The read-only instance only logs a warning. Failures are logged; callers see none.
    void update();

    Snapshot snapshot() const;
    bool isLogin() const;
    QString identifier() const;
    // { "server": server descriptor, "account": account descriptor }, from one snapshot.
    QVariantMap descriptor() const;

    DVGlobeServer server() const;
    DVGlobeAccount account() const;
    void setServer(const DVGlobeServer& server);
    void setAccount(const DVGlobeAccount& account);
    void setTokenID(const QString& tokenID);

    QString path() const;
    void setPath(const QString& path);
    bool isReadonly() const { return readonly_; }

private:
    static QVariantMap descriptorOf(const DVGlobeServer& server, const DVGlobeAccount& account);

    const bool readonly_;
    mutable std::mutex fieldMutex_; // guards path_, server_, account_
    std::mutex writeMutex_;         // one refresh or update at a time
    QString path_;
    DVGlobeServer server_;
    DVGlobeAccount account_;
};
