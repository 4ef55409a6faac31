#include "Pinmark/PinmarkBus.h"

#include "Pinmark/PinmarkLog.h"

namespace {

// The programs' application interface, as they export it at "/".
constexpr const char* kApplicationPath = "/";
constexpr const char* kApplicationIntrospection =
    "<node><interface name='com.valcrest.dorvane.Application'><method name='Quit'/></interface></node>";
// The one interface of the system's notifications.
constexpr const char* kNotificationPath = "/com/valcrest/dorvane/Notifications";
constexpr const char* kNotificationInterface = "com.valcrest.dorvane.Notifications";
constexpr const char* kNotificationSignal = "Posted";
constexpr int kFlushTimeoutMs = 5000;

} // namespace

PinmarkBus::PinmarkBus(std::function<void()> onQuit) : onQuit_(std::move(onQuit))
{
    g_autoptr(GError) error = nullptr;
    g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address)
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
    if (!connection_) {
        PinmarkLog::write(std::string("ERROR: the session bus cannot be reached: ") + (error ? error->message : "no address"));
        return;
    }
    // A lost bus must never end the file manager.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);

    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kApplicationIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&PinmarkBus::onMethodCall, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, kApplicationPath, node->interfaces[0], &vtable, this,
                                                      nullptr, &error);
    if (!registration_) {
        PinmarkLog::write(std::string("ERROR: the extension's interface cannot be exported: ") + error->message);
        return;
    }
    // Flags 4: do not queue; the reply 1 means the name is ours.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", PinmarkBusName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kFlushTimeoutMs,
        nullptr, &error);
    guint32 answer = 0;
    if (reply)
        g_variant_get(reply, "(u)", &answer);
    owned_ = answer == 1;
    if (!owned_)
        PinmarkLog::write(std::string("WARRING: the bus name ") + PinmarkBusName + " is taken by another process");
}

PinmarkBus::~PinmarkBus()
{
    if (!connection_)
        return;
    if (registration_)
        g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

void PinmarkBus::onMethodCall(GDBusConnection*, const char* sender, const char*, const char*, const char* methodName,
                              GVariant*, GDBusMethodInvocation* invocation, gpointer self)
{
    auto* bus = static_cast<PinmarkBus*>(self);
    if (g_strcmp0(methodName, "Quit") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
        return;
    }
    PinmarkLog::write(std::string("NOTE:asked to quit by ") + (sender ? sender : "?") + "; the extension connects afresh");
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (bus->onQuit_)
        bus->onQuit_();
}

bool PinmarkBus::post(const std::string& notificationName)
{
    if (!connection_)
        return false;
    g_autoptr(GError) error = nullptr;
    if (!g_dbus_connection_emit_signal(connection_, nullptr, kNotificationPath, kNotificationInterface, kNotificationSignal,
                                       g_variant_new("(s)", notificationName.c_str()), &error)
        || !g_dbus_connection_flush_sync(connection_, nullptr, &error)) {
        PinmarkLog::write("ERROR:distributed notifications: cannot post " + notificationName + ": " + error->message);
        return false;
    }
    return true;
}
