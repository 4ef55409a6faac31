/*
 * Moves an account between its fields and the record's dictionary. Only the name and user id make
 * the trip, so a loaded account has no token until setTokenID() supplies it.
 */
#include "session/DVGlobeAccount.h"

#include "session/RecordEntry.h"

DVGlobeAccount::DVGlobeAccount(const QString& name, const QString& userID, const QString& tokenID)
    : name_(name), userID_(userID), tokenID_(tokenID)
{
}

DVGlobeAccount::DVGlobeAccount(const QVariantMap& dic)
    : name_(RecordEntry::stringEntry(dic, DVGlobeAccountKeyName)), userID_(RecordEntry::stringEntry(dic, DVGlobeAccountKeyUserID))
{
}

DVGlobeAccount DVGlobeAccount::globeAccountWithDic(const QVariant& dic)
{
    return dic.typeId() == QMetaType::QVariantMap ? DVGlobeAccount(dic.toMap()) : DVGlobeAccount();
}

QVariantMap DVGlobeAccount::descriptor() const
{
    QVariantMap dic;
    // Null is tested, not emptiness: an empty but non-null name still gets its entry.
    if (!name_.isNull())
        dic.insert(DVGlobeAccountKeyName, name_);
    if (!userID_.isNull())
        dic.insert(DVGlobeAccountKeyUserID, userID_);
    return dic;
}
