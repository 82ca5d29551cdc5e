#pragma once
// Facts about this machine and process, read from the kernel on each call.
// Any thread. A fact that cannot be read gives the documented fallback, never
// an error.
#include <cstdint>
#include <optional>
#include <string>

enum class UIDeviceBatteryState { Unknown = 0, Unplugged = 1, Charging = 2, Full = 3 };

struct SystemInfo {
    // uname's machine, such as "x86_64".
    static std::string machineIdentifier();
    // Installed memory; 0 when unreadable.
    static uint64_t physicalMemoryBytes();
    // MemAvailable of /proc/meminfo; INT64_MAX when unreadable.
    static int64_t availableMemoryBytes();
    // This process's resident set; 0 when unreadable.
    static uint64_t residentSizeBytes();
    // The cores this process may run on (its CPU affinity, which taskset
    // narrows), else the machine's; at least 1.
    static unsigned usableCoreCount();
    static std::string hostName();
    static std::string systemName() { return "Linux"; }
    // uname's release, such as "6.1.0-18-amd64".
    static std::string systemVersion();
    // A stable identifier of this machine for this app, as upper-case UUID text:
    // /etc/machine-id when present, else one made once and kept in the user defaults.
    static std::string vendorUUID();
    // 0 to 1 from /sys/class/power_supply; nullopt without a battery.
    static std::optional<double> batteryLevel();
    static UIDeviceBatteryState batteryState();
    // Dotted IPv4 address of the named interface ("eth0"), nullopt when none.
    static std::optional<std::string> ipv4AddressOfInterface(const std::string& interfaceName);
    // The bundle's CFBundleShortVersionString, else the version this build was made as.
    static std::string appVersion();
};
