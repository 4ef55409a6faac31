#pragma once
// What the sign-in tells the server about this machine.
#include <QString>
#include <optional>

namespace DeviceInfo {

// The hardware address of the first network interface, by name, that is not the loopback and has a
// six-byte address (standing in for "en0"), as six pairs of upper-case hexadecimal digits joined by "-";
// empty when there is none.
QString primaryHardwareAddress();

// Six bytes as "00-1C-42-0A-BB-CC"; any other length gives the digits without hyphens.
QString formatHardwareAddress(const unsigned char* bytes, int length);

// The machine's UUID (the firmware's product UUID when readable, else the machine id in UUID form),
// upper-case; empty optional when neither is available.
std::optional<QString> machineUUID();

} // namespace DeviceInfo
