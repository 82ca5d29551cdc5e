/*
 * Checks the device facts PPDeviceInfoUtils reports: fixed lookups by exact value, and readings
 * that depend on the machine running the test. Lookups are compared with exact texts, while
 * battery level, memory and address are held only to a range or a form, since their values differ
 * between machines.
 */
#include "shell/util/PPDeviceInfoUtils.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

namespace {

TEST(PPDeviceInfoUtils, ModelNamesOfTheTable) {
    // An identifier the lookup does not know comes back unchanged, as with aarch64 and the empty
    // text. The match is on the whole string, so "iPhone3,1 " with its trailing space is unknown
    // too.
    const struct {
        const char* machineIdentifier;
        const char* displayName;
    } rows[] = {
        {"iPhone3,1", "iPhone 4"},
        {"iPhone3,2", "iPhone 4"},
        {"iPhone3,3", "iPhone 4"},
        {"iPad2,2", "iPad 2"},
        {"iPad2,4", "iPad 2"},
        {"iPad4,7", "iPad Mini 3"},
        {"iPad4,8", "iPad Mini 3"},
        {"iPad4,9", "iPad Mini 3"},
        {"iPhone9,1", "国行、日版、港行iPhone 7"},
        {"iPhone10,6", "美版(Global/A1901)iPhone X"},
        {"iPad7,3", "iPad Pro 10.5 inch (WiFi)"},
        {"AppleTV5,3", "Apple TV 4"},
        {"i386", "Simulator"},
        {"x86_64", "Simulator"},
        {"aarch64", "aarch64"},
        {"iPhone3,1 ", "iPhone3,1 "},
        {"", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PPDeviceInfoUtils::getDeviceName(row.machineIdentifier), row.displayName) << row.machineIdentifier;
    }
}

TEST(PPDeviceInfoUtils, BatteryStateTexts) {
    const char* texts[] = {"UnKnow", "Unplugged", "Charging", "Full"};
    // The state number is the index into texts, so the order of the array is part of the check.
    // Values on either side of 0 to 3 give no text at all.
    for (long state = 0; state < 4; ++state) EXPECT_EQ(PPDeviceInfoUtils::getBatteryState(state), texts[state]);
    EXPECT_EQ(PPDeviceInfoUtils::getBatteryState(4), std::nullopt);
    EXPECT_EQ(PPDeviceInfoUtils::getBatteryState(-1), std::nullopt);

    const int percent = PPDeviceInfoUtils::getCurrentBatteryLevel();
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
}

TEST(PPDeviceInfoUtils, MachineFacts) {
    EXPECT_GT(PPDeviceInfoUtils::getTotalMemorySize(), 0u);
    EXPECT_GT(PPDeviceInfoUtils::getAvailableMemorySize(), 0);
    EXPECT_EQ(PPDeviceInfoUtils::getDeviceScreenWidth(), 390.0);
    EXPECT_EQ(PPDeviceInfoUtils::getDeviceScreenHeight(), 844.0);
    EXPECT_EQ(PPDeviceInfoUtils::getSystemName(), "Linux");

    // Whatever the machine's network, the answer is a routable-looking dotted
    // address or the error text, never loopback.
    const std::string address = PPDeviceInfoUtils::getDeviceIPAdress();
    if (address != "an error occurred when obtaining ip address") {
        in_addr parsed{};
        EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
        // rfind with start position 0 can only match at the front, so a result of 0 means the
        // address begins with 127.
        EXPECT_NE(address.rfind("127.", 0), 0u) << address;
    }
}

}  // namespace
