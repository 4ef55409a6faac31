// The extension's context menus and the commands they hand to the disk service.
#include "Pinmark/FinderSync.h"

#include "Pinmark/MenuTitles.h"
#include "Pinmark/PinmarkLog.h"
#include "Pinmark/PinmarkPlaces.h"
#include "Pinmark/SharedSettings.h"

#include <sstream>

namespace {

FinderSyncMenuEntry entry(const char* name, const char* titleKey, FinderSyncAction action)
{
    return FinderSyncMenuEntry{name, MenuTitles::text(titleKey), action, {}};
}

} // namespace

std::vector<std::string> FinderSync::selection() const { return controller_->selectedItemPaths(); }

bool FinderSync::isSingleItem() const { return selection().size() == 1; }

bool FinderSync::CanBeSelected() const
{
    // Inside a category folder: at least two names below the mount path.
    const std::vector<std::string> selected = selection();
    return !selected.empty() && PinmarkPlaces::depthBelow(selected.front(), mountPath_) >= 2;
}

bool FinderSync::ifSelectedItemInsideCloudDisk() const
{
    const std::vector<std::string> selected = selection();
    return !selected.empty() && ifItemInsideCloudDisk(selected.front());
}

FinderSyncMenuEntries FinderSync::menuForMenuKind(FinderSyncMenuKind kind)
{
    return kind == FinderSyncMenuKind::ContextualMenuForItems ? fileMenu() : FinderSyncMenuEntries();
}

FinderSyncMenuEntries FinderSync::fileMenu()
{
    const std::vector<std::string> selected = selection();
    if (selected.empty() || !SharedSettings::pinmarkEnabled(settingsPath_))
        return {};
    for (const std::string& path : selected)
        if (!g_utf8_validate(path.data(), gssize(path.size()), nullptr)) {
            PinmarkLog::write("WARRING: a selected item whose path is not UTF-8 gets no menu");
            return {};
        }
    if (ifSelectedItemInsideCloudDisk()) {
        if (!isSingleItem() || !CanBeSelected())
            return {};
        FinderSyncMenuEntry top{"Dorvane::Dorvane", "Dorvane", FinderSyncAction::None, {}};
        top.submenu.push_back(entry("Dorvane::outLink", "外链共享", FinderSyncAction::ShareInboundLink));
        top.submenu.push_back(entry("Dorvane::innerLink", "内链共享", FinderSyncAction::ShareInternalLink));
        const std::optional<std::string> tokens = sendMessageQueryTheFileMenu(selected.front());
        std::istringstream split(tokens.value_or(std::string()));
        for (std::string token; std::getline(split, token, ',');) {
            if (token == "favorite")
                top.submenu.push_back(entry("Dorvane::favorite", "收藏", FinderSyncAction::AddFavorite));
            else if (token == "favorited")
                top.submenu.push_back(entry("Dorvane::favorited", "取消收藏", FinderSyncAction::RevokeFavorite));
            else if (token == "preview")
                top.submenu.push_back(entry("Dorvane::preview", "预览", FinderSyncAction::ShowPreviewWebview));
        }
        return {top};
    }
    // Items of the home folder outside the volume.
    if (PinmarkPlaces::depthBelow(selected.front(), homePath_) < 1)
        return {};
    return {entry("Dorvane::sendToCloud", "发送到云盘", FinderSyncAction::SendDirectUploadMission)};
}

std::optional<std::string> FinderSync::sendMessageQueryTheFileMenu(const std::string& path)
{
    std::unique_lock lock(menuMutex_);
    awaitedMenuPath_ = path;
    menuDic_.reset();
    sendMessage(ExtensionJson::request("Menu", path).get());
    menuArrived_.wait_for(lock, kMenuReplyWait, [this] { return menuDic_.has_value(); });
    std::optional<std::string> reply;
    reply.swap(menuDic_);
    awaitedMenuPath_.reset();
    return reply;
}

void FinderSync::perform(FinderSyncAction action)
{
    switch (action) {
    case FinderSyncAction::ShareInboundLink: return shareInboundLink();
    case FinderSyncAction::ShareInternalLink: return shareInternalLink();
    case FinderSyncAction::AddFavorite: return addFavorite();
    case FinderSyncAction::RevokeFavorite: return revokeFavorite();
    case FinderSyncAction::ShowPreviewWebview: return showPreviewWebview();
    case FinderSyncAction::SendDirectUploadMission: return sendDirectUploadMission();
    case FinderSyncAction::None: break;
    }
}

void FinderSync::postCommand(const char* notificationName)
{
    const std::vector<std::string> selected = selection();
    if (selected.empty())
        return;
    // Without the path written, the disk service would act on the item of an earlier command.
    if (!SharedSettings::writeDisplayPath(settingsPath_, selected.front()))
        return;
    if (bus_)
        bus_->post(notificationName);
}

void FinderSync::shareInboundLink() { postCommand(NotificationExternalShare); }
void FinderSync::shareInternalLink() { postCommand(NotificationInternalShare); }
void FinderSync::addFavorite() { postCommand(NotificationAddFavorite); }
void FinderSync::revokeFavorite() { postCommand(NotificationRevokeFavorite); }
void FinderSync::showPreviewWebview() { postCommand(NotificationShowPreview); }

void FinderSync::sendDirectUploadMission()
{
    const std::vector<std::string> selected = selection();
    if (!selected.empty())
        sendMessage(ExtensionJson::request("Upload", selected).get());
}
