#include "Pinmark/module/NautilusController.h"

#include "Pinmark/module/NautilusExtension.h"

void NautilusController::setBadgeChanged(const std::string& path)
{
    g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri)
        return;
    // Only a file Nautilus knows now: one it never showed asks when it is shown.
    NautilusFileInfo* file = nautilus_file_info_lookup_for_uri(uri);
    if (!file)
        return;
    nautilus_file_info_invalidate_extension_info(file);
    g_object_unref(file);
}
