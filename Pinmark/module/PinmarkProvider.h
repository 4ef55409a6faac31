#pragma once
// The GObject that Nautilus asks for emblems (info provider) and menu items (menu provider).
#include "Pinmark/module/NautilusExtension.h"

class FinderSync;
class NautilusController;

G_BEGIN_DECLS
#define PINMARK_TYPE_PROVIDER (pinmark_provider_get_type())
GType pinmark_provider_get_type(void);
void pinmark_provider_register(GTypeModule* module, FinderSync* finderSync, NautilusController* controller);
// From now on the providers answer nothing (the module is being unloaded).
void pinmark_provider_forget(void);
G_END_DECLS
