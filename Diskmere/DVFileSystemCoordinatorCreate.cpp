// Making folders and files on the volume. The place decides first (nothing is made at the top of the
// volume or outside a known folder), then the parent's kind and the name: a server folder is made on the
// server at once, a new file in a server folder is recorded locally and reaches the server at its first
// close, and local folders, their contents and names the guard keeps local stay on this machine.
#include "Diskmere/DVFileSystemCoordinator.h"

#include "cache/DVFileHandle.h"
#include "platform/Log.h"
#include "session/DVFileSystemGuard.h"
#include "session/ErrorMessage.h"
#include "session/PathUtils.h"
#include "store/DVItemManager.h"
#include "store/PathComponents.h"

#include <QRegularExpression>

namespace {

// The parent folder's right to have items made inside it.
constexpr qint64 kCreateRight = 0x100;

// Names that file managers and desktops make at the top of a volume on their own: the other platform's
// folder of temporary items and view settings, the trash folders of GIO (".Trash", ".Trash-<uid>"),
// Dolphin's view settings and the list of hidden names. They are refused without a word.
bool isDesktopNameAtTop(const QString& path)
{
    static const QRegularExpression trash(QStringLiteral("^\\.Trash(-[0-9]+)?$"));
    const QString name = PathComponents::lastPathComponent(path);
    return trash.match(name).hasMatch() || name == QLatin1String(".directory") || name == QLatin1String(".hidden");
}

enum class CreateStep { Local, Server, Refused };

struct CreateDecision {
    CreateStep step = CreateStep::Refused;
    DVError reason; // of a refusal
};

// Which step makes an item at a path below the top level: by the parent's kind, then by the name class,
// then by the parent's create right.
CreateDecision decideCreate(DVItemManager& store, const QString& path)
{
    const QString parentPath = PathComponents::stringByDeletingLastPathComponent(path);
    const quint64 kind = store.typeOfDirectoryDispalyPath(parentPath);
    switch (kind) {
    case 4:
        return {CreateStep::Local, {}};
    case 2:
    case 3: {
        const quint64 nameType = DVFileSystemGuard::defaultGuard().analyseNameType(PathComponents::lastPathComponent(path));
        if (nameType == DVFileNameTypeForbidden)
            return {CreateStep::Refused, ErrorMessage::errorForInvalidName()};
        if (nameType == DVFileNameTypeNoSync)
            return {CreateStep::Local, {}};
        const std::shared_ptr<DVItem> parent = store.itemWithDisplayPath(parentPath);
        const qint64 rights = parent ? parent->attrbute() : 0;
        // A virtual library entry never takes a server item.
        if (kind == 3 && (rights == 0 || (rights & kCreateRight)))
            return {CreateStep::Server, {}};
        return {CreateStep::Refused, ErrorMessage::errorForBadPermissionsName(PathComponents::lastPathComponent(parentPath))};
    }
    case 1:
        return {CreateStep::Refused, ErrorMessage::errorForVirtualPath()};
    default:
        return {CreateStep::Refused, ErrorMessage::errorForInvalidPath()};
    }
}

} // namespace

void DVFileSystemCoordinator::refuseCreate(const QString& path, bool isDir, const DVError& reason,
                                           std::optional<DVError>* error)
{
    DVItemManager* store = itemManager_;
    const QString parentPath = PathComponents::stringByDeletingLastPathComponent(path);
    const QString name = PathComponents::lastPathComponent(path);
    // The row follows the user's answer; the volume gets its answer at once.
    showDVAlertWithShowsSuppressionButton(false, QStringLiteral("DVCreate"), reason,
                                          [=] { store->createFailedDVLog(parentPath, 0, name, isDir, reason); });
    if (error)
        *error = ErrorMessage::errorForForbiden();
}

void DVFileSystemCoordinator::showServerRefusal(const QString& actionName, const DVError& shown, qint64 serverCode,
                                                const QList<qint64>& endingCodes)
{
    const bool ends = endingCodes.contains(serverCode);
    showDVAlertWithShowsSuppressionButton(false, actionName, shown, [this, ends] {
        if (ends)
            terminate();
    });
}

bool DVFileSystemCoordinator::createDirectoryAtPath(const QString& path, const QVariantMap& attributes,
                                                    std::optional<DVError>* error)
{
    const bool top = PathUtils::constant(path);
    if (path == QLatin1String("/.TemporaryItems") || (top && isDesktopNameAtTop(path))) {
        if (error)
            *error = ErrorMessage::errorForForbiden();
        return false;
    }
    if (top) {
        refuseCreate(path, true, ErrorMessage::errorForVirtualPath(), error);
        return false;
    }
    const QString parentPath = PathComponents::stringByDeletingLastPathComponent(path);
    itemWithDisplayPathListingFolders(parentPath); // a folder asked for before it was listed
    std::optional<DVError> failure;
    bool made = false;
    const CreateDecision decision = decideCreate(*itemManager_, path);
    switch (decision.step) {
    case CreateStep::Local:
        made = createNoSyncDirectoryAtPath(path, attributes, &failure);
        break;
    case CreateStep::Server:
        made = createSyncDirectoryAtPath(path, attributes, &failure);
        break;
    case CreateStep::Refused:
        refuseCreate(path, true, decision.reason, &failure);
        break;
    }
    if (error)
        *error = failure;
    if (!made)
        Log::write(QStringLiteral("creat directory fail at:%1").arg(path));
    else
        invalidateKernelCacheOfPaths({path, parentPath});
    return made;
}

std::shared_ptr<DVFileHandle> DVFileSystemCoordinator::createFileAtPath(const QString& path, const QVariantMap& attributes,
                                                                        std::optional<DVError>* error)
{
    if (PathUtils::constant(path)) {
        if (path.endsWith(QLatin1String(".DS_Store")) || isDesktopNameAtTop(path))
            return nullptr;
        refuseCreate(path, false, ErrorMessage::errorForVirtualPath(), error);
        return nullptr;
    }
    const QString parentPath = PathComponents::stringByDeletingLastPathComponent(path);
    itemWithDisplayPathListingFolders(parentPath);
    std::optional<DVError> failure;
    std::shared_ptr<DVFileHandle> handle;
    const CreateDecision decision = decideCreate(*itemManager_, path);
    switch (decision.step) {
    case CreateStep::Local:
        handle = createNoSyncFileAtPath(path, attributes, &failure);
        break;
    case CreateStep::Server:
        handle = createSyncFileAtPath(path, attributes, &failure);
        break;
    case CreateStep::Refused:
        refuseCreate(path, false, decision.reason, &failure);
        break;
    }
    if (error)
        *error = failure;
    if (!handle) {
        Log::write(QStringLiteral("creat file fail at:%1").arg(path));
    } else {
        invalidateKernelCacheOfPaths({path, parentPath});
        processEvent(path, kVolumeEventCreated);
    }
    return handle;
}
