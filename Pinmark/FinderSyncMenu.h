#pragma once
// The menus the extension hands the file manager, as plain data: the module turns them into the file
// manager's menu items and calls FinderSync::perform() with an entry's action when it is chosen.
#include <string>
#include <vector>

enum class FinderSyncAction {
    None, // carries a submenu
    ShareInboundLink,
    ShareInternalLink,
    AddFavorite,
    RevokeFavorite,
    ShowPreviewWebview,
    SendDirectUploadMission,
};

// The places a menu is asked for; only the menu of the selected items gets entries.
enum class FinderSyncMenuKind { ContextualMenuForItems, ContextualMenuForContainer, ContextualMenuForSidebar, ToolbarItemMenu };

struct FinderSyncMenuEntry {
    std::string name; // unique among the file manager's entries
    std::string title;
    FinderSyncAction action = FinderSyncAction::None;
    std::vector<FinderSyncMenuEntry> submenu;
};

// No entries stands for no menu.
using FinderSyncMenuEntries = std::vector<FinderSyncMenuEntry>;
