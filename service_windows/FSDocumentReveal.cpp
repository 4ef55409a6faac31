/*
 * Carries out both page operations through one routine that differs only in its last step. It
 * turns the page object into a display path, finds the matching store item, and then selects or
 * opens it under the mount path. The lookup may ask the server and list folders, so the entry
 * points hand it to the global queue.
 */
#include "service_windows/FSDocumentReveal.h"

#include "Diskmere/DVFileSystemCoordinator.h"
#include "Diskmere/DocumentOpener.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "service_windows/FSDocumentPath.h"
#include "store/FileSystem/DVItem.h"
#include "store/PathComponents.h"

namespace FSDocumentReveal {
namespace {

enum class Action { ShowFolder, Open };

void reveal(const QVariantMap& object, Action action)
{
    const QString displayPath = FSDocumentPath::convertWebScriptObjectToFilePath(object);
    if (displayPath.isEmpty())
        return;
    DVFileSystemCoordinator* coordinator = DVFileSystemCoordinator::defaultCoordinator();
    if (!coordinator)
        return;
    const std::shared_ptr<DVItem> item = coordinator->itemWithDisplayPathListingFolders(displayPath);
    if (!item) {
        Log::write(QStringLiteral("NOTE: %1 is not on the volume; nothing is shown").arg(displayPath));
        return;
    }
    // The store's own spelling of the path (names are found without regard to case).
    const QString fullPath = Paths::mountPath() + item->displayPath();
    if (action == Action::ShowFolder) {
        // For a document at Lib/a.txt below the category folder, the path selected is that of Lib,
        // not of the document.
        coordinator->selectDVFile(PathComponents::stringByDeletingLastPathComponent(fullPath));
        return;
    }
    // A false return means the document was not opened, so it is selected in its folder and the
    // click still shows something.
    if (!DocumentOpener::openDocument(fullPath))
        coordinator->selectDVFile(fullPath);
}

} // namespace

void showFolder(const QVariantMap& object)
{
    // The object is captured by value because the caller has returned, and its own copy may be
    // gone, by the time the work runs.
    Dispatch::globalAsync([object] { reveal(object, Action::ShowFolder); });
}

void open(const QVariantMap& object)
{
    Dispatch::globalAsync([object] { reveal(object, Action::Open); });
}

} // namespace FSDocumentReveal
