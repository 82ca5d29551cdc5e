#include "platform/foundation/SystemInfo.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

namespace {

TEST(SystemInfo, ReportsThisMachine) {
    EXPECT_FALSE(SystemInfo::machineIdentifier().empty());
    EXPECT_GT(SystemInfo::physicalMemoryBytes(), 64ull << 20);
    auto available = SystemInfo::availableMemoryBytes();
    EXPECT_GT(available, 0);
    EXPECT_LE(static_cast<uint64_t>(available), SystemInfo::physicalMemoryBytes());
    EXPECT_GE(SystemInfo::usableCoreCount(), 1u);

    // Touching 64 MB must show in the resident size.
    auto before = SystemInfo::residentSizeBytes();
    std::vector<char> block(64 << 20, 1);
    // A block that nothing reads may be left out whole (clang does): the empty
    // statement below claims to read it, so its pages are really written.
    asm volatile("" : : "r"(block.data()) : "memory");
    EXPECT_GE(SystemInfo::residentSizeBytes(), before + (48 << 20));

    EXPECT_EQ(SystemInfo::ipv4AddressOfInterface("lo"), "127.0.0.1");
    EXPECT_EQ(SystemInfo::ipv4AddressOfInterface("en0-absent"), std::nullopt);
    if (auto level = SystemInfo::batteryLevel()) {
        EXPECT_GE(*level, 0);
        EXPECT_LE(*level, 1);
    }
}

TEST(SystemInfo, VendorIdentifierIsAStableUUID) {
    auto uuid = SystemInfo::vendorUUID();
    EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << uuid;
    EXPECT_EQ(SystemInfo::vendorUUID(), uuid);
}

TEST(SystemInfo, AppVersionComesFromTheBundle) {
    EXPECT_FALSE(SystemInfo::appVersion().empty());
}

}  // namespace
