#pragma once
// Facts about the device and the app. Stateless; any thread. Each fact falls
// back as documented when it cannot be read, never with an error.
#include <cstdint>
#include <optional>
#include <string>

class PPDeviceInfoUtils {
public:
    // Installed memory in bytes; tools choose lighter settings below 2,000,000,000.
    static uint64_t getTotalMemorySize();
    // Tests stand in another figure for getTotalMemorySize; 0 restores the real one.
    static void setTotalMemorySizeForTesting(uint64_t bytes);
    // Memory the system can hand out without swapping; INT64_MAX when unreadable.
    static int64_t getAvailableMemorySize();
    // The bundle's CFBundleShortVersionString.
    static std::string getAPPVerion();
    // The first of the user's preferred languages.
    static std::string getDeviceLanguage();
    // The main screen's bounds in points.
    static double getDeviceScreenWidth();
    static double getDeviceScreenHeight();

    // The machine's user-visible name (its host name).
    static std::string getiPhoneName();
    static std::string getSystemName();
    static std::string getSystemVersion();
    // A stable identifier of this machine for this app.
    static std::string getUUID();
    // 0 to 1; -1 when there is no battery (as the platform reports an unknown level).
    static float getBatteryLevel();
    // "UnKnow", "Unplugged", "Charging" or "Full" for states 0 to 3; nothing otherwise.
    static std::optional<std::string> getBatteryState(long state);
    static std::optional<std::string> getBatteryState();
    // 1 to 100, or 0 when the level cannot be had.
    static int getCurrentBatteryLevel();

    // The model name of a hardware machine identifier: a known identifier gives
    // its display name, "i386" and "x86_64" give "Simulator", any other comes
    // back unchanged.
    static std::string getDeviceName(const std::string& machineIdentifier);
    static std::string getDeviceName();

    // The dotted IPv4 address of the first interface that is not loopback, or
    // "an error occurred when obtaining ip address".
    static std::string getDeviceIPAdress();
};
