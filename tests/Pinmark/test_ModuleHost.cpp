// The module as Nautilus loads it, in a host that stands in for the file manager: its own file objects
// behind nautilus_file_info_getter, a type module that opens the module with GModule, the providers'
// calls as Nautilus makes them (an invalidated file is asked again), and a server that speaks the disk
// service's framing.
#include "tests/Pinmark/PinmarkFixture.h"

#include "Pinmark/module/NautilusExtension.h"

#include <QThread>
#include <gmodule.h>
#include <gtest/gtest.h>

#include <map>

using namespace PinmarkTest;

// Nautilus' lookup hook, which the file manager sets to its own file table.
extern "C" NautilusFileInfo* (*nautilus_file_info_getter)(GFile* location, gboolean create);

namespace {

// ---- the host's file objects -------------------------------------------------------------------------
struct HostFile {
    GObject parent;
    char* uri;
    std::vector<std::string>* emblems;
    int invalidations;
};
struct HostFileClass {
    GObjectClass parent;
};

HostFile* asHost(NautilusFileInfo* info) { return reinterpret_cast<HostFile*>(info); }

void askProvidersAgain(NautilusFileInfo* file);
GObject* provider = nullptr;

// The info providers' call, as Nautilus makes it (with a closure for answers that come later).
NautilusOperationResult updateFileInfo(NautilusFileInfo* file)
{
    GClosure* complete = g_cclosure_new(G_CALLBACK(+[] {}), nullptr, nullptr);
    g_closure_ref(complete);
    g_closure_sink(complete);
    NautilusOperationHandle* handle = nullptr;
    const NautilusOperationResult result = nautilus_info_provider_update_file_info(NAUTILUS_INFO_PROVIDER(provider), file, complete, &handle);
    g_closure_unref(complete);
    return result;
}

GType hostFileType()
{
    static GType type = 0;
    if (type)
        return type;
    type = g_type_register_static_simple(
        G_TYPE_OBJECT, "PinmarkTestHostFile", sizeof(HostFileClass),
        [](gpointer klass, gpointer) {
            G_OBJECT_CLASS(klass)->finalize = [](GObject* object) {
                g_free(reinterpret_cast<HostFile*>(object)->uri);
                delete reinterpret_cast<HostFile*>(object)->emblems;
            };
        },
        sizeof(HostFile), [](GTypeInstance* instance, gpointer) { reinterpret_cast<HostFile*>(instance)->emblems = new std::vector<std::string>; },
        GTypeFlags(0));
    static const GInterfaceInfo fileInfo = {
        [](gpointer iface, gpointer) {
            auto* file = static_cast<NautilusFileInfoInterface*>(iface);
            file->get_uri = [](NautilusFileInfo* info) { return g_strdup(asHost(info)->uri); };
            file->get_uri_scheme = [](NautilusFileInfo* info) { return g_uri_parse_scheme(asHost(info)->uri); };
            file->get_location = [](NautilusFileInfo* info) { return g_file_new_for_uri(asHost(info)->uri); };
            file->add_emblem = [](NautilusFileInfo* info, const char* name) { asHost(info)->emblems->push_back(name); };
            file->invalidate_extension_info = [](NautilusFileInfo* info) {
                ++asHost(info)->invalidations;
                askProvidersAgain(info);
            };
        },
        nullptr, nullptr};
    g_type_add_interface_static(type, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
    return type;
}

std::map<std::string, NautilusFileInfo*>& files()
{
    static std::map<std::string, NautilusFileInfo*> table;
    return table;
}

NautilusFileInfo* hostFile(const std::string& path)
{
    g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    auto found = files().find(uri);
    if (found != files().end())
        return found->second;
    auto* file = static_cast<HostFile*>(g_object_new(hostFileType(), nullptr));
    file->uri = g_strdup(uri);
    return files()[uri] = NAUTILUS_FILE_INFO(file);
}

NautilusFileInfo* lookup(GFile* location, gboolean)
{
    g_autofree char* uri = g_file_get_uri(location);
    const auto found = files().find(uri);
    return found == files().end() ? nullptr : NAUTILUS_FILE_INFO(g_object_ref(found->second));
}

// ---- the host's module loading -----------------------------------------------------------------------
struct HostModule {
    GTypeModule parent;
};
struct HostModuleClass {
    GTypeModuleClass parent;
};

GModule* library = nullptr;

GType hostModuleType()
{
    static GType type = g_type_register_static_simple(
        G_TYPE_TYPE_MODULE, "PinmarkTestHostModule", sizeof(HostModuleClass),
        [](gpointer klass, gpointer) {
            G_TYPE_MODULE_CLASS(klass)->load = [](GTypeModule* module) -> gboolean {
                library = g_module_open(PINMARK_TEST_MODULE, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
                void (*initialize)(GTypeModule*) = nullptr;
                if (!library || !g_module_symbol(library, "nautilus_module_initialize", reinterpret_cast<gpointer*>(&initialize)))
                    return FALSE;
                initialize(module);
                return TRUE;
            };
            G_TYPE_MODULE_CLASS(klass)->unload = [](GTypeModule*) {};
        },
        sizeof(HostModule), nullptr, GTypeFlags(0));
    return type;
}

void askProvidersAgain(NautilusFileInfo* file)
{
    // Nautilus runs the info providers again soon after, from its main loop.
    g_object_ref(file);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto* info = static_cast<NautilusFileInfo*>(data);
            asHost(info)->emblems->clear();
            updateFileInfo(info);
            return G_SOURCE_REMOVE;
        },
        file, g_object_unref);
}

struct MenuNode {
    std::string label;
    std::vector<MenuNode> children;
    bool operator==(const MenuNode&) const = default;
};

std::vector<MenuNode> tree(GList* items)
{
    std::vector<MenuNode> nodes;
    for (GList* entry = items; entry; entry = entry->next) {
        g_autofree char* label = nullptr;
        NautilusMenu* submenu = nullptr;
        g_object_get(entry->data, "label", &label, "menu", &submenu, nullptr);
        MenuNode node{label ? label : "", {}};
        if (submenu) {
            GList* children = nautilus_menu_get_items(submenu);
            node.children = tree(children);
            nautilus_menu_item_list_free(children);
            g_object_unref(submenu);
        }
        nodes.push_back(node);
    }
    return nodes;
}

// The menu items Nautilus would show for the selection.
GList* fileItems(const std::vector<std::string>& paths)
{
    GList* selection = nullptr;
    for (const std::string& path : paths)
        selection = g_list_append(selection, hostFile(path));
    GList* items = nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(provider), selection);
    g_list_free(selection);
    return items;
}

NautilusMenuItem* findItem(GList* items, const std::string& label)
{
    for (GList* entry = items; entry; entry = entry->next) {
        g_autofree char* itemLabel = nullptr;
        NautilusMenu* submenu = nullptr;
        g_object_get(entry->data, "label", &itemLabel, "menu", &submenu, nullptr);
        if (itemLabel && label == itemLabel) {
            if (submenu)
                g_object_unref(submenu);
            return NAUTILUS_MENU_ITEM(entry->data);
        }
        if (submenu) {
            GList* children = nautilus_menu_get_items(submenu);
            NautilusMenuItem* found = findItem(children, label);
            if (found)
                g_object_ref(found);
            nautilus_menu_item_list_free(children);
            g_object_unref(submenu);
            if (found) {
                g_object_unref(found); // still held by the submenu, which the top item holds
                return found;
            }
        }
    }
    return nullptr;
}

} // namespace

class ModuleHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_setenv("DORVANE_RESOURCE_DIR", PINMARK_TEST_RESOURCE_DIR, TRUE);
        setEnabled(true);
        nautilus_file_info_getter = lookup;
        server = new FramingServer;
        GTypeModule* module = G_TYPE_MODULE(g_object_new(hostModuleType(), nullptr));
        ASSERT_TRUE(g_type_module_use(module));
        void (*listTypes)(const GType**, int*) = nullptr;
        ASSERT_TRUE(g_module_symbol(library, "nautilus_module_list_types", reinterpret_cast<gpointer*>(&listTypes)));
        const GType* types = nullptr;
        int count = 0;
        listTypes(&types, &count);
        ASSERT_EQ(count, 1);
        provider = G_OBJECT(g_object_new(types[0], nullptr));
        ASSERT_TRUE(NAUTILUS_IS_INFO_PROVIDER(provider));
        ASSERT_TRUE(NAUTILUS_IS_MENU_PROVIDER(provider));
        ASSERT_TRUE(waitUntil([] { return server->connections() == 1; }));
    }
    static FramingServer* server;
};

FramingServer* ModuleHostTest::server = nullptr;

TEST_F(ModuleHostTest, EmblemsComeFromAnswersAndPushesWithoutARequestLoop)
{
    const std::string path = volumePath(QStringLiteral("GroupDocuments.localized/Team/Plan.docx"));
    NautilusFileInfo* file = hostFile(path);
    EXPECT_EQ(updateFileInfo(file), NAUTILUS_OPERATION_COMPLETE);
    EXPECT_TRUE(asHost(file)->emblems->empty());
    ASSERT_TRUE(server->waitForReceived(1));
    const qsizetype requests = server->received().size();

    ASSERT_TRUE(server->send(iconMessage(path, QStringLiteral("cloud"))));
    ASSERT_TRUE(waitUntil([&] { return *asHost(file)->emblems == std::vector<std::string>{"emblem-dorvane-cloud"}; }));
    // Pushed unasked, a new badge: one invalidation, the emblem redrawn, and no request.
    ASSERT_TRUE(server->send(iconMessage(path, QStringLiteral("locked"))));
    ASSERT_TRUE(waitUntil([&] { return *asHost(file)->emblems == std::vector<std::string>{"emblem-dorvane-locked"}; }));
    ASSERT_TRUE(server->send(iconMessage(path, QStringLiteral("locked"))));
    turnFor(300);
    EXPECT_EQ(asHost(file)->invalidations, 2);
    EXPECT_EQ(server->received().size(), requests);

    // Files that are not local (the trash, network places) and items outside the volume get nothing.
    auto* trash = static_cast<HostFile*>(g_object_new(hostFileType(), nullptr));
    trash->uri = g_strdup("trash:///Plan.docx");
    updateFileInfo(NAUTILUS_FILE_INFO(trash));
    updateFileInfo(hostFile(homePath(QStringLiteral("Dorvane-notes.txt"))));
    turnFor(200);
    EXPECT_EQ(server->received().size(), requests);
    g_object_unref(trash);
}

TEST_F(ModuleHostTest, MenuTreesAndTitlesInTheThreeLanguagesAndTheirCommands)
{
    const std::string volumeItem = volumePath(QStringLiteral("GroupDocuments.localized/Team/计划.docx"));
    const std::vector<std::string> homeItems = {homePath(QStringLiteral("a.txt")), homePath(QStringLiteral("Pictures"))};
    // The disk service's answer to every menu query: a favourite with a preview.
    std::atomic<bool> stop = false;
    // Counted before the thread starts: a query sent while it starts is still answered.
    qsizetype seen = server->received().size();
    std::thread answering([&] {
        while (!stop) {
            const QList<QVariantMap> sent = server->received();
            for (; seen < sent.size(); ++seen)
                if (sent[seen].value("method") == "Menu")
                    server->send(message({{"method", "Menu"}, {"path", sent[seen].value("path")}, {"param", "favorited,preview"}}));
            QThread::msleep(5);
        }
    });
    struct Language {
        const char* name;
        std::vector<std::string> volumeTitles;
        std::string send;
    };
    const std::vector<Language> languages = {
        {"zh_CN", {"外链共享", "内链共享", "取消收藏", "预览"}, "发送到云盘"},
        {"zh_TW", {"外鏈共享", "內鏈共享", "取消收藏", "預覽"}, "發送到雲盤"},
        {"en_US", {"Share by External Link", "Share by Internal Link", "Remove from Favorites", "Preview"}, "Send to Cloud Disk"},
    };
    for (const Language& language : languages) {
        SCOPED_TRACE(language.name);
        g_setenv("DORVANE_LANGUAGE", language.name, TRUE);
        GList* items = fileItems({volumeItem});
        std::vector<MenuNode> expected = {{"Dorvane", {}}};
        for (const std::string& title : language.volumeTitles)
            expected[0].children.push_back({title, {}});
        EXPECT_EQ(tree(items), expected);
        nautilus_menu_item_list_free(items);
        items = fileItems(homeItems);
        EXPECT_EQ(tree(items), (std::vector<MenuNode>{{language.send, {}}}));
        nautilus_menu_item_list_free(items);
    }
    EXPECT_EQ(nautilus_menu_provider_get_background_items(NAUTILUS_MENU_PROVIDER(provider), hostFile(homeItems[0])), nullptr);

    // Chosen later, an entry acts on the items its menu was made for, whatever was selected since.
    g_setenv("DORVANE_LANGUAGE", "en", TRUE);
    NotificationRecorder recorder;
    GList* volumeMenu = fileItems({volumeItem});
    GList* homeMenu = fileItems(homeItems);
    const qsizetype before = server->received().size();
    nautilus_menu_item_activate(findItem(volumeMenu, "Remove from Favorites"));
    ASSERT_TRUE(waitUntil([&] { return recorder.posted.size() == 1; }));
    EXPECT_EQ(recorder.posted[0], (std::pair<std::string, std::string>{"NotificationRevokeFavorite", volumeItem}));
    nautilus_menu_item_activate(findItem(homeMenu, "Send to Cloud Disk"));
    ASSERT_TRUE(server->waitForReceived(before + 1));
    EXPECT_EQ(server->received().last(),
              (QVariantMap{{"method", "Upload"},
                           {"path", QVariantList{QString::fromStdString(homeItems[0]), QString::fromStdString(homeItems[1])}}}));
    nautilus_menu_item_list_free(volumeMenu);
    nautilus_menu_item_list_free(homeMenu);
    stop = true;
    answering.join();
}
