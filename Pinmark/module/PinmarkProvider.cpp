#include "Pinmark/module/PinmarkProvider.h"

#include "Pinmark/FinderSync.h"
#include "Pinmark/module/NautilusController.h"

#include <memory>

namespace {

FinderSync* finderSync = nullptr;
NautilusController* controller = nullptr;
GType providerType = 0;

constexpr const char* kSelectionKey = "pinmark-selection";
constexpr const char* kActionKey = "pinmark-action";

struct PinmarkProvider {
    GObject parent;
};
struct PinmarkProviderClass {
    GObjectClass parent;
};

// The local path of the file, or empty for items that are not local files (trash, network places).
std::string localPath(NautilusFileInfo* file)
{
    g_autofree char* scheme = nautilus_file_info_get_uri_scheme(file);
    if (g_strcmp0(scheme, "file") != 0)
        return {};
    g_autoptr(GFile) location = nautilus_file_info_get_location(file);
    g_autofree char* path = location ? g_file_get_path(location) : nullptr;
    return path ? std::string(path) : std::string();
}

NautilusOperationResult updateFileInfo(NautilusInfoProvider*, NautilusFileInfo* file, GClosure*, NautilusOperationHandle**)
{
    const std::string path = localPath(file);
    if (path.empty() || !finderSync)
        return NAUTILUS_OPERATION_COMPLETE;
    const std::string badge = finderSync->requestBadgeIdentifierForURL(path);
    if (!badge.empty())
        nautilus_file_info_add_emblem(file, ("emblem-dorvane-" + badge).c_str());
    return NAUTILUS_OPERATION_COMPLETE;
}

void activate(NautilusMenuItem* item, gpointer)
{
    const auto* selection = static_cast<std::vector<std::string>*>(g_object_get_data(G_OBJECT(item), kSelectionKey));
    const auto action = FinderSyncAction(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kActionKey)));
    if (!selection || !finderSync)
        return;
    controller->setSelection(*selection);
    finderSync->perform(action);
}

NautilusMenuItem* menuItem(const FinderSyncMenuEntry& entry, const std::vector<std::string>& selection)
{
    NautilusMenuItem* item = nautilus_menu_item_new(entry.name.c_str(), entry.title.c_str(), nullptr, nullptr);
    if (!entry.submenu.empty()) {
        NautilusMenu* submenu = nautilus_menu_new();
        for (const FinderSyncMenuEntry& child : entry.submenu) {
            NautilusMenuItem* childItem = menuItem(child, selection);
            nautilus_menu_append_item(submenu, childItem);
            g_object_unref(childItem);
        }
        nautilus_menu_item_set_submenu(item, submenu);
        g_object_unref(submenu);
        return item;
    }
    // The selection travels with the item: the command is about the items the menu was made for.
    g_object_set_data_full(G_OBJECT(item), kSelectionKey, new std::vector<std::string>(selection),
                           [](gpointer data) { delete static_cast<std::vector<std::string>*>(data); });
    g_object_set_data(G_OBJECT(item), kActionKey, GINT_TO_POINTER(int(entry.action)));
    g_signal_connect(item, "activate", G_CALLBACK(activate), nullptr);
    return item;
}

GList* fileItems(NautilusMenuProvider*, GList* files)
{
    if (!finderSync || !files)
        return nullptr;
    std::vector<std::string> selection;
    for (GList* file = files; file; file = file->next) {
        std::string path = localPath(NAUTILUS_FILE_INFO(file->data));
        if (path.empty())
            return nullptr;
        selection.push_back(std::move(path));
    }
    controller->setSelection(selection);
    GList* items = nullptr;
    for (const FinderSyncMenuEntry& entry : finderSync->menuForMenuKind(FinderSyncMenuKind::ContextualMenuForItems))
        items = g_list_append(items, menuItem(entry, selection));
    return items;
}

GList* backgroundItems(NautilusMenuProvider*, NautilusFileInfo*)
{
    return nullptr; // the folder's background gets nothing
}

void initInfoProvider(gpointer iface, gpointer)
{
    static_cast<NautilusInfoProviderInterface*>(iface)->update_file_info = updateFileInfo;
}

void initMenuProvider(gpointer iface, gpointer)
{
    auto* menu = static_cast<NautilusMenuProviderInterface*>(iface);
    menu->get_file_items = fileItems;
    menu->get_background_items = backgroundItems;
}

} // namespace

GType pinmark_provider_get_type(void) { return providerType; }

void pinmark_provider_register(GTypeModule* module, FinderSync* sync, NautilusController* nautilusController)
{
    finderSync = sync;
    controller = nautilusController;
    static const GTypeInfo info = {
        sizeof(PinmarkProviderClass), nullptr, nullptr, nullptr, nullptr, nullptr, sizeof(PinmarkProvider), 0, nullptr, nullptr,
    };
    providerType = g_type_module_register_type(module, G_TYPE_OBJECT, "PinmarkProvider", &info, GTypeFlags(0));
    static const GInterfaceInfo infoProvider = {initInfoProvider, nullptr, nullptr};
    static const GInterfaceInfo menuProvider = {initMenuProvider, nullptr, nullptr};
    g_type_module_add_interface(module, providerType, NAUTILUS_TYPE_INFO_PROVIDER, &infoProvider);
    g_type_module_add_interface(module, providerType, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
}

void pinmark_provider_forget(void)
{
    finderSync = nullptr;
    controller = nullptr;
}
