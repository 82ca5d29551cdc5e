#include "shell/util/PPDeviceInfoUtils.h"

#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/SystemInfo.h"
#include "platform/ui/UIScreen.h"

#include <net/if.h>

#include <atomic>
#include <cmath>
#include <utility>

namespace {

struct ModelName {
    const char* machineIdentifier;
    const char* displayName;
};

// Compared in this order for exact equality.
constexpr ModelName kModelNames[] = {
    {"iPhone3,1", "iPhone 4"},
    {"iPhone3,2", "iPhone 4"},
    {"iPhone3,3", "iPhone 4"},
    {"iPhone4,1", "iPhone 4S"},
    {"iPhone5,1", "iPhone 5"},
    {"iPhone5,2", "iPhone 5 (GSM+CDMA)"},
    {"iPhone5,3", "iPhone 5c (GSM)"},
    {"iPhone5,4", "iPhone 5c (GSM+CDMA)"},
    {"iPhone6,1", "iPhone 5s (GSM)"},
    {"iPhone6,2", "iPhone 5s (GSM+CDMA)"},
    {"iPhone7,1", "iPhone 6 Plus"},
    {"iPhone7,2", "iPhone 6"},
    {"iPhone8,1", "iPhone 6s"},
    {"iPhone8,2", "iPhone 6s Plus"},
    {"iPhone8,4", "iPhone SE"},
    {"iPhone9,1", "国行、日版、港行iPhone 7"},
    {"iPhone9,2", "港行、国行iPhone 7 Plus"},
    {"iPhone9,3", "美版、台版iPhone 7"},
    {"iPhone9,4", "美版、台版iPhone 7 Plus"},
    {"iPhone10,1", "国行(A1863)、日行(A1906)iPhone 8"},
    {"iPhone10,4", "美版(Global/A1905)iPhone 8"},
    {"iPhone10,2", "国行(A1864)、日行(A1898)iPhone 8 Plus"},
    {"iPhone10,5", "美版(Global/A1897)iPhone 8 Plus"},
    {"iPhone10,3", "国行(A1865)、日行(A1902)iPhone X"},
    {"iPhone10,6", "美版(Global/A1901)iPhone X"},
    {"iPod1,1", "iPod Touch 1G"},
    {"iPod2,1", "iPod Touch 2G"},
    {"iPod3,1", "iPod Touch 3G"},
    {"iPod4,1", "iPod Touch 4G"},
    {"iPod5,1", "iPod Touch 5G"},
    {"iPad1,1", "iPad"},
    {"iPad1,2", "iPad 3G"},
    {"iPad2,1", "iPad 2 (WiFi)"},
    {"iPad2,2", "iPad 2"},
    {"iPad2,3", "iPad 2 (CDMA)"},
    {"iPad2,4", "iPad 2"},
    {"iPad2,5", "iPad Mini (WiFi)"},
    {"iPad2,6", "iPad Mini"},
    {"iPad2,7", "iPad Mini (GSM+CDMA)"},
    {"iPad3,1", "iPad 3 (WiFi)"},
    {"iPad3,2", "iPad 3 (GSM+CDMA)"},
    {"iPad3,3", "iPad 3"},
    {"iPad3,4", "iPad 4 (WiFi)"},
    {"iPad3,5", "iPad 4"},
    {"iPad3,6", "iPad 4 (GSM+CDMA)"},
    {"iPad4,1", "iPad Air (WiFi)"},
    {"iPad4,2", "iPad Air (Cellular)"},
    {"iPad4,4", "iPad Mini 2 (WiFi)"},
    {"iPad4,5", "iPad Mini 2 (Cellular)"},
    {"iPad4,6", "iPad Mini 2"},
    {"iPad4,7", "iPad Mini 3"},
    {"iPad4,8", "iPad Mini 3"},
    {"iPad4,9", "iPad Mini 3"},
    {"iPad5,1", "iPad Mini 4 (WiFi)"},
    {"iPad5,2", "iPad Mini 4 (LTE)"},
    {"iPad5,3", "iPad Air 2"},
    {"iPad5,4", "iPad Air 2"},
    {"iPad6,3", "iPad Pro 9.7"},
    {"iPad6,4", "iPad Pro 9.7"},
    {"iPad6,7", "iPad Pro 12.9"},
    {"iPad6,8", "iPad Pro 12.9"},
    {"iPad6,11", "iPad 5 (WiFi)"},
    {"iPad6,12", "iPad 5 (Cellular)"},
    {"iPad7,1", "iPad Pro 12.9 inch 2nd gen (WiFi)"},
    {"iPad7,2", "iPad Pro 12.9 inch 2nd gen (Cellular)"},
    {"iPad7,3", "iPad Pro 10.5 inch (WiFi)"},
    {"iPad7,4", "iPad Pro 10.5 inch (Cellular)"},
    {"AppleTV2,1", "Apple TV 2"},
    {"AppleTV3,1", "Apple TV 3"},
    {"AppleTV3,2", "Apple TV 3"},
    {"AppleTV5,3", "Apple TV 4"},
    {"i386", "Simulator"},
    {"x86_64", "Simulator"},
};
static_assert(std::size(kModelNames) == 73);

constexpr const char* kNoAddressText = "an error occurred when obtaining ip address";

}  // namespace

namespace {
std::atomic<uint64_t> memorySizeForTesting{0};
}  // namespace

uint64_t PPDeviceInfoUtils::getTotalMemorySize() {
    const uint64_t figure = memorySizeForTesting.load();
    return figure ? figure : SystemInfo::physicalMemoryBytes();
}

void PPDeviceInfoUtils::setTotalMemorySizeForTesting(uint64_t bytes) { memorySizeForTesting.store(bytes); }

int64_t PPDeviceInfoUtils::getAvailableMemorySize() { return SystemInfo::availableMemoryBytes(); }

std::string PPDeviceInfoUtils::getAPPVerion() { return SystemInfo::appVersion(); }

std::string PPDeviceInfoUtils::getDeviceLanguage() { return NSLocale::preferredLanguages().front(); }

double PPDeviceInfoUtils::getDeviceScreenWidth() { return UIScreen::mainScreen()->bounds().size.width; }

double PPDeviceInfoUtils::getDeviceScreenHeight() { return UIScreen::mainScreen()->bounds().size.height; }

std::string PPDeviceInfoUtils::getiPhoneName() { return SystemInfo::hostName(); }

std::string PPDeviceInfoUtils::getSystemName() { return SystemInfo::systemName(); }

std::string PPDeviceInfoUtils::getSystemVersion() { return SystemInfo::systemVersion(); }

std::string PPDeviceInfoUtils::getUUID() { return SystemInfo::vendorUUID(); }

float PPDeviceInfoUtils::getBatteryLevel() { return static_cast<float>(SystemInfo::batteryLevel().value_or(-1.0)); }

std::optional<std::string> PPDeviceInfoUtils::getBatteryState(long state) {
    switch (state) {
        case 0: return "UnKnow";
        case 1: return "Unplugged";
        case 2: return "Charging";
        case 3: return "Full";
        default: return std::nullopt;
    }
}

std::optional<std::string> PPDeviceInfoUtils::getBatteryState() {
    return getBatteryState(static_cast<long>(SystemInfo::batteryState()));
}

int PPDeviceInfoUtils::getCurrentBatteryLevel() {
    const std::optional<double> level = SystemInfo::batteryLevel();
    if (!level) return 0;
    const double percent = std::round(*level * 100.0);
    return percent >= 1 && percent <= 100 ? static_cast<int>(percent) : 0;
}

std::string PPDeviceInfoUtils::getDeviceName(const std::string& machineIdentifier) {
    for (const ModelName& model : kModelNames) {
        if (machineIdentifier == model.machineIdentifier) return model.displayName;
    }
    return machineIdentifier;
}

std::string PPDeviceInfoUtils::getDeviceName() { return getDeviceName(SystemInfo::machineIdentifier()); }

std::string PPDeviceInfoUtils::getDeviceIPAdress() {
    struct if_nameindex* interfaces = ::if_nameindex();
    if (!interfaces) return kNoAddressText;
    std::string address = kNoAddressText;
    for (const struct if_nameindex* it = interfaces; it->if_index != 0 && it->if_name; ++it) {
        const std::optional<std::string> ipv4 = SystemInfo::ipv4AddressOfInterface(it->if_name);
        if (ipv4 && !hasPrefix(*ipv4, "127.")) {
            address = *ipv4;
            break;
        }
    }
    ::if_freenameindex(interfaces);
    return address;
}
