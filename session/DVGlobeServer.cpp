#include "session/DVGlobeServer.h"

namespace {

QString stringEntry(const QVariantMap& dic, const QString& key)
{
    const QVariant value = dic.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void insertIfSet(QVariantMap& dic, const QString& key, const QString& value)
{
    if (!value.isNull())
        dic.insert(key, value);
}

} // namespace

DVGlobeServer::DVGlobeServer(const QString& address, const QString& authPort, const QString& filePort)
    : address_(address), authPort_(authPort), filePort_(filePort)
{
}

DVGlobeServer::DVGlobeServer(const QVariantMap& dic)
    : address_(stringEntry(dic, DVGlobeServerKeyAddress)),
      authPort_(stringEntry(dic, DVGlobeServerKeyAuthPort)),
      filePort_(stringEntry(dic, DVGlobeServerKeyFilePort))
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
