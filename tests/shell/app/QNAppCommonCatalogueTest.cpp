/*
 * Checks the catalogue of tools and the order the user gives it, which lives in two places: the
 * stored defaults and a cache in the process. Reading the order fills the cache, merging a stored
 * list with the default catalogue repairs it, and updating replaces cache and stored value
 * together. The tests compare what the getters return with what was written to the defaults file.
 * Each test starts with both places cleared.
 */
#include "shell/app/QNAppCommon.h"

#include "platform/foundation/NSUserDefaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <set>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// Tests write and remove the stored order under this key directly, so it must match the one the
// catalogue code uses.
constexpr const char* kStoredOrderKey = "reorderedActionTypeInfos";

// Throws on an entry without a string id, so a malformed entry fails the test instead of being
// passed over.
std::vector<std::string> idsOf(const json& infos) {
    std::vector<std::string> ids;
    for (const auto& entry : infos) ids.push_back(entry.at("id").get<std::string>());
    return ids;
}

// Gives null for an unknown id, which equals no catalogue entry, so comparisons against it fail.
json entryWithId(const json& infos, const std::string& id) {
    for (const auto& entry : infos) {
        if (entry.at("id") == id) return entry;
    }
    return nullptr;
}

// What the next process would read: the defaults file, not memory.
json storedOrderFromFile() {
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.reload();
    return defaults.objectForKey(kStoredOrderKey);
}

class QNAppCommonCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both steps are needed: a stored order would be read by the next test, and a cached one
        // would hide whatever that test stores.
        NSUserDefaults::standardUserDefaults().removeObjectForKey(kStoredOrderKey);
        QNAppCommon::clearCachedActionTypeInfos();
    }
};

TEST_F(QNAppCommonCatalogueTest, DefaultCatalogueHas35ToolsAndSkipsUnusedActionTypes) {
    const json defaults = QNAppCommon::getAllDefaultActionTypeInfos();
    ASSERT_EQ(defaults.size(), 35u);
    EXPECT_EQ(defaults.front().at("id"), "0900");
    EXPECT_EQ(defaults.back().at("id"), "1320");

    const json gif = entryWithId(defaults, "1140");
    EXPECT_EQ(gif, json({{"id", "1140"},
                         {"title", "GIF"},
                         {"actionType", 24},
                         {"imageName", "tools_gif.png"},
                         {"vcClassName", "QNConvertGifVC"}}));

    std::set<std::string> ids;
    std::set<int> actionTypes;
    for (const auto& entry : defaults) {
        EXPECT_EQ(entry.size(), 5u);
        // A set drops duplicates, so a final size of 35 proves that every id is unique.
        ids.insert(entry.at("id").get<std::string>());
        actionTypes.insert(entry.at("actionType").get<int>());
    }
    EXPECT_EQ(ids.size(), 35u);
    std::set<int> expectedTypes;
    // The numbers 1 to 39 without these four leave 35 types. With 35 entries in the catalogue,
    // each type is used exactly once.
    for (int type = 1; type <= 39; ++type) {
        if (type != 12 && type != 16 && type != 23 && type != 31) expectedTypes.insert(type);
    }
    EXPECT_EQ(actionTypes, expectedTypes);
}

TEST_F(QNAppCommonCatalogueTest, MergeKeepsTheUsersOrderAndFollowsTheDefaults) {
    const json defaults = QNAppCommon::getAllDefaultActionTypeInfos();
    const std::vector<std::string> defaultIds = idsOf(defaults);

    // The lists are built by functions called inside the loop, and those capture the default
    // catalogue by reference.
    struct Case {
        const char* name;
        std::function<json()> stored;
        std::function<std::vector<std::string>()> expectedIds;
    };
    const Case cases[] = {
        {"older catalogue of 29 tools gains the new ones at its end",
         [&] { return json(std::vector<json>(defaults.begin(), defaults.begin() + 29)); },
         [&] { return defaultIds; }},
        {"a missing first tool lands in second place",
         [&] { return json(std::vector<json>(defaults.begin() + 1, defaults.end())); },
         [&] {
             // The missing first tool has no predecessor to follow, so it goes in behind the
             // user's first entry. That entry keeps its place at the front, and 0900 becomes the
             // second.
             std::vector<std::string> ids(defaultIds.begin() + 1, defaultIds.end());
             ids.insert(ids.begin() + 1, "0900");
             return ids;
         }},
        {"an unknown id disappears",
         [&] {
             // One well-formed entry with an unknown id and one bare string are mixed in. The
             // merge has to drop both without disturbing the rest.
             json stored = defaults;
             stored.insert(stored.begin() + 3, json({{"id", "9999"}, {"title", "Gone"}, {"actionType", 99}}));
             stored.push_back("not an entry");
             return stored;
         },
         [&] { return defaultIds; }},
        {"an empty list yields the default order", [] { return json::array(); }, [&] { return defaultIds; }},
        {"a reversed order stays reversed",
         [&] { return json(std::vector<json>(defaults.rbegin(), defaults.rend())); },
         [&] { return std::vector<std::string>(defaultIds.rbegin(), defaultIds.rend()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json merged = QNAppCommon::checkActionTypeInfosByUser(c.stored());
        EXPECT_EQ(idsOf(merged), c.expectedIds());
        // Only the order comes from the user; the contents of each entry match the default
        // catalogue.
        for (const auto& entry : merged) EXPECT_EQ(entry, entryWithId(defaults, entry.at("id")));
        // Merging also saves its result and fills the cache, so the file and the getter must both
        // agree with the returned list.
        EXPECT_EQ(storedOrderFromFile(), merged);
        EXPECT_EQ(QNAppCommon::getActionTypeInfosByUser(), merged);
    }
}

TEST_F(QNAppCommonCatalogueTest, MergeRefreshesAStaleEntryInPlace) {
    const json defaults = QNAppCommon::getAllDefaultActionTypeInfos();
    json stored = defaults;
    // Makes an outdated copy of a tool with old title, image and type. Type 12 belongs to no
    // default tool, so a stale value could not pass unnoticed.
    json stale = entryWithId(defaults, "1050");
    stale["title"] = "Old Filter";
    stale["imageName"] = "old_filter.png";
    stale["actionType"] = 12;
    stored.erase(stored.begin() + 8);
    stored.insert(stored.begin(), stale);

    const json merged = QNAppCommon::checkActionTypeInfosByUser(stored);
    ASSERT_EQ(merged.size(), 35u);
    // The tool stays first, where the user had it, but with its current fields.
    EXPECT_EQ(merged.front(), entryWithId(defaults, "1050"));
    EXPECT_EQ(merged[1].at("id"), "0900");
}

TEST_F(QNAppCommonCatalogueTest, UserOrderIsReadFromTheDefaultsOnceAndCached) {
    const json defaults = QNAppCommon::getAllDefaultActionTypeInfos();
    auto& userDefaults = NSUserDefaults::standardUserDefaults();

    // Nothing stored: the default order, not saved.
    EXPECT_EQ(QNAppCommon::getActionTypeInfosByUser(), defaults);
    // Reading the order without a stored one must not write the defaults.
    EXPECT_TRUE(storedOrderFromFile().is_null());

    // The read above filled the cache, which would otherwise hide the list stored next.
    QNAppCommon::clearCachedActionTypeInfos();
    // Skips the last six tools and reverses the other 29, like a user's order from a smaller
    // catalogue. Reading it adds the missing six, which gives 35 again, and saves the merged list.
    const json older(std::vector<json>(defaults.rbegin() + 6, defaults.rend()));
    userDefaults.setObject(older, kStoredOrderKey);
    const json first = QNAppCommon::getActionTypeInfosByUser();
    EXPECT_EQ(first.size(), 35u);
    // The 29th default tool leads the reversed list and keeps the front after the merge.
    EXPECT_EQ(first.front().at("id"), "1220");
    EXPECT_EQ(storedOrderFromFile(), first);

    // A later change of the stored value is not read again.
    userDefaults.setObject(json::array({defaults[0]}), kStoredOrderKey);
    // The cache answers here, so the one-entry list just stored has no effect.
    EXPECT_EQ(QNAppCommon::getActionTypeInfosByUser(), first);

    // An update replaces cache and stored value together.
    const json reordered(std::vector<json>(defaults.rbegin(), defaults.rend()));
    QNAppCommon::updateActionTypeInfosByUser(reordered);
    EXPECT_EQ(QNAppCommon::getActionTypeInfosByUser(), reordered);
    EXPECT_EQ(storedOrderFromFile(), reordered);
}

TEST_F(QNAppCommonCatalogueTest, ScreenClassByActionTypeFollowsTheUsersCatalogue) {
    EXPECT_EQ(QNAppCommon::getVcClassNameByActionType(24), "QNConvertGifVC");
    EXPECT_EQ(QNAppCommon::getVcClassNameByActionType(39), "QNExifVC");
    // Type 12 is one the catalogue skips and 0 lies below its range; both give no value rather
    // than an empty name.
    EXPECT_EQ(QNAppCommon::getVcClassNameByActionType(12), std::nullopt);
    EXPECT_EQ(QNAppCommon::getVcClassNameByActionType(0), std::nullopt);

    // The first entry carrying the type wins.
    QNAppCommon::updateActionTypeInfosByUser(json::array({
        {{"id", "1000"}, {"title", "Trim"}, {"actionType", 2}, {"vcClassName", "FirstVC"}},
        {{"id", "1000"}, {"title", "Trim"}, {"actionType", 2}, {"vcClassName", "SecondVC"}},
    }));
    // Both entries share id and type, so this also shows that an update keeps the list as given,
    // without merging duplicates away.
    EXPECT_EQ(QNAppCommon::getVcClassNameByActionType(2), "FirstVC");
    // GIF is in the default catalogue but not in this list, so the lookup does not fall back to
    // the defaults.
    EXPECT_EQ(QNAppCommon::getVcClassNameByActionType(24), std::nullopt);
}

}  // namespace
