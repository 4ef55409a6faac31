#pragma once
// Nautilus' extension header declares the module's entry points without C linkage for C++; they must
// have it, so the header is read as C (after GLib's own headers, which know C++).
#include <gio/gio.h>
#include <glib-object.h>

extern "C" {
#include <nautilus-extension.h>
}
