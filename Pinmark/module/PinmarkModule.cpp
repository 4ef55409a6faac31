// The entry points Nautilus looks for in an extension module.
#include "Pinmark/FinderSync.h"
#include "Pinmark/module/NautilusController.h"
#include "Pinmark/module/PinmarkProvider.h"

namespace {

NautilusController* controller = nullptr;
FinderSync* finderSync = nullptr;

} // namespace

extern "C" {

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module)
{
    controller = new NautilusController;
    finderSync = new FinderSync(controller);
    pinmark_provider_register(module, finderSync, controller);
}

G_MODULE_EXPORT void nautilus_module_shutdown(void)
{
    pinmark_provider_forget();
    delete finderSync;
    finderSync = nullptr;
    delete controller;
    controller = nullptr;
}

G_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* count)
{
    static GType list[1];
    list[0] = PINMARK_TYPE_PROVIDER;
    *types = list;
    *count = 1;
}

} // extern "C"
