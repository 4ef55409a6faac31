#pragma once
// The extension's place on the session bus, on a connection of its own (the file manager's connection is
// not ours to change). It owns "com.valcrest.dorvane.Pinmark" with the Quit method that the programs use
// to end each other; here Quit never ends the file manager: the handler restarts the extension's work.
// It also posts the system's notifications (a signal with the notification's name). Made and used on the
// thread of the main context it was made on, which is where Quit's handler runs.
#include <gio/gio.h>

#include <functional>
#include <string>

inline constexpr const char* PinmarkBusName = "com.valcrest.dorvane.Pinmark";

class PinmarkBus {
public:
    explicit PinmarkBus(std::function<void()> onQuit);
    ~PinmarkBus();
    PinmarkBus(const PinmarkBus&) = delete;
    PinmarkBus& operator=(const PinmarkBus&) = delete;

    // Connected and the name owned.
    bool ownsName() const { return owned_; }
    // Emits the notification and waits until the bus has it, so a command is not lost; false when the
    // bus could not be reached.
    bool post(const std::string& notificationName);

private:
    static void onMethodCall(GDBusConnection*, const char* sender, const char* objectPath, const char* interfaceName,
                             const char* methodName, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer self);

    std::function<void()> onQuit_;
    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
    bool owned_ = false;
};
