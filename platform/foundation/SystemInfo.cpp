/*
 * Gathers host facts from system calls, from small text files under /proc, /sys and /etc, and from
 * the app's bundle and user defaults. File contents pass through firstLine or a whole-file read,
 * so a missing file surfaces as an empty or absent value that the asking method turns into its
 * fallback. The two battery methods share batteryFolder, which searches anew on each call. Nothing
 * is cached here; the one thing written is the identifier vendorUUID stores when the machine
 * supplies none.
 */
#include "platform/foundation/SystemInfo.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <thread>

#ifndef QUILLON_VERSION
// Used by appVersion when the bundle carries no version; a build that defines the macro itself
// overrides this.
#define QUILLON_VERSION "0"
#endif

namespace {

// Without a newline, find gives npos and substr returns the whole text. An unreadable file and an
// empty first line look the same to callers. Cutting the newline lets them compare whole lines, as
// in "Battery".
std::string firstLine(const std::filesystem::path& path) {
    auto contents = dataWithContentsOfFile(path);
    if (!contents) return {};
    auto end = contents->find('\n');
    return contents->substr(0, end);
}

// The first battery under /sys/class/power_supply, or empty.
std::filesystem::path batteryFolder() {
    std::error_code error;
    // With the error_code overload a missing folder yields an end iterator, so the loop is skipped
    // instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/power_supply", error)) {
        if (firstLine(entry.path() / "type") == "Battery") return entry.path();
    }
    return {};
}

// 32 hex digits as 8-4-4-4-12, upper case; empty when `hex` is not that.
std::string uuidFromHex(std::string_view hex) {
    // The cast matters because isxdigit is undefined for negative char values.
    if (hex.size() != 32 || !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        return {};
    }
    std::string uuid;
    for (size_t i = 0; i < hex.size(); ++i) {
        // The indexes count hex digits, not output characters: 0123456789abcdef0123456789abcdef
        // becomes 01234567-89AB-CDEF-0123-456789ABCDEF.
        if (i == 8 || i == 12 || i == 16 || i == 20) uuid += '-';
        uuid += static_cast<char>(std::toupper(static_cast<unsigned char>(hex[i])));
    }
    return uuid;
}

}  // namespace

std::string SystemInfo::machineIdentifier() {
    utsname name{};
    return uname(&name) == 0 ? name.machine : "";
}

std::string SystemInfo::systemVersion() {
    utsname name{};
    return uname(&name) == 0 ? name.release : "";
}

std::string SystemInfo::hostName() {
    utsname name{};
    return uname(&name) == 0 ? name.nodename : "";
}

uint64_t SystemInfo::physicalMemoryBytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

int64_t SystemInfo::availableMemoryBytes() {
    auto contents = dataWithContentsOfFile("/proc/meminfo");
    if (contents) {
        std::istringstream lines(*contents);
        std::string line;
        while (std::getline(lines, line)) {
            // 13 is the length of "MemAvailable:". The kernel gives the figure in kB, so 2048
            // becomes 2097152 bytes.
            if (hasPrefix(line, "MemAvailable:")) return longLongValue(line.substr(13)) * 1024;
        }
    }
    return std::numeric_limits<int64_t>::max();
}

uint64_t SystemInfo::residentSizeBytes() {
    auto contents = dataWithContentsOfFile("/proc/self/statm");
    if (!contents) return 0;
    auto fields = componentsSeparatedByString(*contents, " ");
    if (fields.size() < 2) return 0;
    long pageSize = sysconf(_SC_PAGESIZE);
    // The second field counts resident pages: 2500 pages of 4096 bytes give 10240000. Negatives
    // are raised to 0 before the casts, which would otherwise turn them into huge unsigned
    // numbers.
    return static_cast<uint64_t>(std::max(0LL, longLongValue(fields[1]))) * static_cast<uint64_t>(std::max(0L, pageSize));
}

unsigned SystemInfo::usableCoreCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
    // hardware_concurrency may return 0 when it cannot tell, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string SystemInfo::vendorUUID() {
    // A missing file and a malformed id both come back empty, so one test leads to the stored
    // identifier.
    auto fromMachine = uuidFromHex(firstLine("/etc/machine-id"));
    if (!fromMachine.empty()) return fromMachine;

    auto& defaults = NSUserDefaults::standardUserDefaults();
    static constexpr const char* kKey = "vendorUUID";
    auto kept = defaults.stringForKey(kKey);
    if (!kept.empty()) return kept;

    std::random_device random;
    std::string hex;
    for (int i = 0; i < 32; ++i) hex += "0123456789abcdef"[random() % 16];
    // Digits 12 and 16 open the third and fourth groups, so they are set before uuidFromHex
    // inserts the dashes.
    hex[12] = '4';                                        // version 4: random
    hex[16] = "89ab"[random() % 4];  // the RFC 4122 variant
    auto made = uuidFromHex(hex);
    defaults.setString(made, kKey);
    return made;
}

std::optional<double> SystemInfo::batteryLevel() {
    auto folder = batteryFolder();
    if (folder.empty()) return std::nullopt;
    auto capacity = firstLine(folder / "capacity");
    if (capacity.empty()) return std::nullopt;
    // The kernel reports a percentage: "37" becomes 0.37.
    return std::clamp(doubleValue(capacity), 0.0, 100.0) / 100.0;
}

UIDeviceBatteryState SystemInfo::batteryState() {
    auto folder = batteryFolder();
    if (folder.empty()) return UIDeviceBatteryState::Unknown;
    auto status = firstLine(folder / "status");
    if (status == "Charging") return UIDeviceBatteryState::Charging;
    if (status == "Full") return UIDeviceBatteryState::Full;
    if (status == "Discharging" || status == "Not charging") return UIDeviceBatteryState::Unplugged;
    return UIDeviceBatteryState::Unknown;
}

std::optional<std::string> SystemInfo::ipv4AddressOfInterface(const std::string& interfaceName) {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return std::nullopt;
    std::optional<std::string> address;
    for (auto* entry = interfaces; entry && !address; entry = entry->ifa_next) {
        // Interfaces without an address have a null ifa_addr, so that test must come first. With
        // several IPv4 addresses on one interface, the first listed wins.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || interfaceName != entry->ifa_name) continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text)) address = text;
    }
    // The list belongs to the caller of getifaddrs. The address was copied into a string, and the
    // loop has no early return that would skip this.
    freeifaddrs(interfaces);
    return address;
}

std::string SystemInfo::appVersion() {
    auto version = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString");
    // The type is tested first because get_ref throws when the value is not a string.
    if (version.is_string() && !version.get_ref<const std::string&>().empty()) return version.get<std::string>();
    return QUILLON_VERSION;
}
