#pragma once
// The notification names of the client application. In-process (NotificationCenter): the sign-in
// windows and the application delegate. Between the programs (DistributedNotificationCenter): Dorvane
// and Diskmere.
#include <QString>

inline const QString NotificationLoginSuccess = QStringLiteral("NotificationLoginSuccess");
inline const QString NotificationWantServerSettingWindow = QStringLiteral("NotificationWantServerSettingWindow");
inline const QString NotificationWantLoginWindow = QStringLiteral("NotificationWantLoginWindow");
inline const QString NotificationCloseThirdLoginWindowShowLoginWindow =
    QStringLiteral("NotificationCloseThirdLoginWindowShowLoginWindow");
inline const QString NotificationUserProtocolShowVolume = QStringLiteral("NotificationUserProtocolShowVolume");

inline const QString NotificationRegisterServerSucess = QStringLiteral("NotificationRegisterServerSucess");
inline const QString NotificationStopDorvaneDiskmere = QStringLiteral("NotificationStopDorvaneDiskmere");
inline const QString NotificationCallTransferWindow = QStringLiteral("NotificationCallTransferWindow");
inline const QString NotificationShowDirctUploadPanel = QStringLiteral("NotificationShowDirctUploadPanel");
inline const QString NotificationOpenMyFavorites = QStringLiteral("NotificationOpenMyFavorites");

// The bus names that stand for the two programs' bundle identifiers.
inline const QString DorvaneBusName = QStringLiteral("com.valcrest.dorvane");
inline const QString DiskmereBusName = QStringLiteral("com.valcrest.Diskmere");
