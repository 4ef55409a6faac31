#pragma once
// The signed-in account of the sign-in record: account name, user id and token. A small value: the record
// hands out copies, never references into itself. A null string is an unset field. The token is never
// part of the descriptor: it lives in the keyring.
#include <QString>
#include <QVariantMap>

inline const QString DVGlobeAccountKeyName = QStringLiteral("name");
inline const QString DVGlobeAccountKeyUserID = QStringLiteral("userId");
// Only files of earlier writers hold the token under this key; it is moved into the keyring on reading.
inline const QString DVGlobeAccountKeyTokenID = QStringLiteral("tokenId");

class DVGlobeAccount {
public:
    DVGlobeAccount() = default;
    DVGlobeAccount(const QString& name, const QString& userID, const QString& tokenID);
    // name and userID from the keys "name" and "userId"; the token stays unset.
    explicit DVGlobeAccount(const QVariantMap& dic);
    static DVGlobeAccount globeAccountWithDic(const QVariant& dic);

    QString name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    QString userID() const { return userID_; }
    void setUserID(const QString& userID) { userID_ = userID; }
    QString tokenID() const { return tokenID_; }
    void setTokenID(const QString& tokenID) { tokenID_ = tokenID; }

    // { "name": name, "userId": userID }, unset fields left out.
    QVariantMap descriptor() const;

    bool operator==(const DVGlobeAccount&) const = default;

private:
    QString name_;
    QString userID_;
    QString tokenID_;
};
