/*
 * Converts the server part of the sign-in record between three text fields and a dictionary. A
 * variant that holds no map gives a server with all fields unset, and the descriptor writes just
 * the set fields, so an unset field is still unset after a round trip.
 */
#include "session/DVGlobeServer.h"

#include "session/RecordEntry.h"

namespace {

void insertIfSet(QVariantMap& dic, const QString& key, const QString& value)
{
    // An empty but non-null value passes this test and gets an entry.
    if (!value.isNull())
        dic.insert(key, value);
}

} // namespace

DVGlobeServer::DVGlobeServer(const QString& address, const QString& authPort, const QString& filePort)
    : address_(address), authPort_(authPort), filePort_(filePort)
{
}

DVGlobeServer::DVGlobeServer(const QVariantMap& dic)
    : address_(RecordEntry::stringEntry(dic, DVGlobeServerKeyAddress)),
      authPort_(RecordEntry::stringEntry(dic, DVGlobeServerKeyAuthPort)),
      filePort_(RecordEntry::stringEntry(dic, DVGlobeServerKeyFilePort))
{
}

DVGlobeServer DVGlobeServer::globeServerWithDic(const QVariant& dic)
{
    return dic.typeId() == QMetaType::QVariantMap ? DVGlobeServer(dic.toMap()) : DVGlobeServer();
}

QVariantMap DVGlobeServer::descriptor() const
{
    QVariantMap dic;
    insertIfSet(dic, DVGlobeServerKeyAddress, address_);
    insertIfSet(dic, DVGlobeServerKeyAuthPort, authPort_);
    insertIfSet(dic, DVGlobeServerKeyFilePort, filePort_);
    return dic;
}
