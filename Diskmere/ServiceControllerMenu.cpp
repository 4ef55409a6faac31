// The context-menu decision of the extension socket: favourite tokens from the server, "preview" for
// what is not a folder.
#include "Diskmere/ServiceController.h"

#include "session/DVError.h"
#include "session/DVNetworking.h"
#include "store/DVItemManager.h"

namespace {

// Above this server version the server keeps favourites.
constexpr qint64 kFirstVersionWithFavorites = 6;

// The item at the display path with its latest saved state, in the calling thread's context.
std::shared_ptr<DVItem> refreshedItem(const QString& displayPath)
{
    DVItemManager* store = DVItemManager::existingManager();
    const std::shared_ptr<DVItem> item = store ? store->itemWithDisplayPath(displayPath) : nullptr;
    if (item) {
        if (const auto context = store->submanagedObjectContext())
            context->refreshObject(item, true);
    }
    return item;
}

} // namespace

std::optional<bool> ServiceController::fileInfoAboutFavorites(const QString& displayPath, std::optional<DVError>* error)
{
    const std::shared_ptr<DVItem> item = refreshedItem(displayPath);
    if (!item || item->identifier().isEmpty())
        return std::nullopt;
    const QString identifier = item->identifier();
    const std::optional<QVariantMap> reply = DVNetworking::sharedNetworking().checkFileFavorite({identifier}, error);
    if (!reply || reply->value(QStringLiteral("docid")).toString() != identifier)
        return std::nullopt;
    return reply->value(QStringLiteral("favorited")).toBool();
}

void ServiceController::tellFinderSyncTheFileMenu(const QString& displayPath, const QString& clientID)
{
    QStringList tokens;
    const std::optional<QVariantMap> config = DVNetworking::sharedNetworking().getServerConfig();
    if (config && config->value(QStringLiteral("server_version")).toLongLong() >= kFirstVersionWithFavorites) {
        std::optional<DVError> error;
        if (const std::optional<bool> favorited = fileInfoAboutFavorites(displayPath, &error))
            tokens << (*favorited ? QStringLiteral("favorited") : QStringLiteral("favorite"));
    }
    // Whether it is a folder comes from the item store: asking our own volume from here would wait for
    // the volume's thread, which may itself be waiting for this service.
    const std::shared_ptr<DVItem> item = refreshedItem(displayPath);
    if (!item || !item->isDir())
        tokens << QStringLiteral("preview");
    sendToClient({{QStringLiteral("method"), QStringLiteral("Menu")},
                  {QStringLiteral("path"), mountPath() + displayPath},
                  {QStringLiteral("param"), tokens.join(QLatin1Char(','))}},
                 clientID);
}
