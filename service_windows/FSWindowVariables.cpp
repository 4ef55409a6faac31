/*
 * Gathers what a page needs to know of the session and turns it into the values it reads.
 * fromServer collects the session, the server's configuration and the selected item, then hands
 * them to make, which does no server call of its own and settles scheme, ports and document text.
 */
#include "service_windows/FSWindowVariables.h"

#include "Diskmere/AppDelegate.h"
#include "cache/DVFileCacheManager.h"
#include "session/DVGlobeInformation.h"
#include "session/DVNetworking.h"
#include "session/RealNameAuthentication.h"
#include "store/DVItemManager.h"
#include "store/FileSystem/DVItem.h"

#include <QJsonDocument>
#include <QJsonObject>

QString FSWindowVariables::documentText(const QVariantMap& docinfo)
{
    // Qt writes "/" plainly already; the page reads the text as JSON.
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(docinfo)).toJson(QJsonDocument::Indented));
}

FSWindowVariables FSWindowVariables::make(const Session& session, std::optional<bool> configHttps,
                                          Localization::Language language, const QVariantMap& docinfo, const QVariantMap& shown)
{
    FSWindowVariables v;
    v.tokenID = session.tokenID;
    v.ocuserID = session.userID;
    v.ocsender = session.name;
    v.oclocale = RealNameAuthentication::languageCode(language);
    v.ocdocinfo = docinfo;
    // ocdocinfo and ocdocstr can name different documents: the map is always the shared item, the
    // text is the document the page was opened for whenever one was given.
    v.ocdocstr = documentText(shown.isEmpty() ? docinfo : shown);
    const bool recordHttps = DVNetworking::isHttpsServer(session.authPort, session.filePort);
    // The configuration can only raise http to https. A missing answer counts as "no" and leaves
    // the record's scheme as it is.
    const bool https = recordHttps || configHttps.value_or(false);
    v.ochost = (https ? QStringLiteral("https://") : QStringLiteral("http://")) + session.address;
    if (https && !recordHttps) {
        v.VarnPort = QStringLiteral("9999");
        v.TobelPort = QStringLiteral("9124");
    } else {
        v.VarnPort = session.authPort;
        v.TobelPort = session.filePort;
    }
    return v;
}

QVariantMap FSWindowVariables::sharedDocument()
{
    const QString displayPath = AppDelegate::storedDisplayPath();
    // The store of the volume's cache, the one the disk service's windows read.
    DVItemManager* store = DVFileCacheManager::sharedInstance().itemManager();
    // A missing store or a null stored path gives no item, and the result below is then an empty
    // map.
    const std::shared_ptr<DVItem> item = store && !displayPath.isNull() ? store->itemWithDisplayPath(displayPath) : nullptr;
    QVariantMap docinfo;
    if (item && !item->identifier().isEmpty())
        docinfo.insert(QStringLiteral("docid"), item->identifier());
    if (item && !item->name().isEmpty())
        docinfo.insert(QStringLiteral("name"), item->name());
    return docinfo;
}

FSWindowVariables FSWindowVariables::fromServer(const QVariantMap& shown)
{
    DVNetworking& networking = DVNetworking::sharedNetworking();
    // The values are matched to the fields of Session by position, and all of them are strings, so
    // a changed order would still compile.
    const Session session{networking.serverAddress(), networking.serverAuthPort(), networking.serverFilePort(),
                          networking.userID(), networking.tokenID(), networking.globeInfo().snapshot().name};
    const std::optional<QVariantMap> config = networking.getServerConfig();
    std::optional<bool> https;
    // A configuration without the "https" key is treated like a failed call: https stays unset.
    if (config && config->contains(QStringLiteral("https")))
        https = config->value(QStringLiteral("https")).toBool();
    return make(session, https, Localization::language(), sharedDocument(), shown);
}
