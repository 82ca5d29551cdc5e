/*
 * Checks a settings store that keeps its values both in memory and in a JSON file: saved values
 * come back, damaged files and malformed text are survived, and a failed save keeps the value in
 * memory. Setters are expected to write at once, so a second store on the same path, or reload()
 * on the first, sees new values without synchronize(). Apart from the case for the standard store,
 * the tests keep their files in scratch folders.
 */
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>
#include <vector>

namespace {

using quillon::test::makeScratchDir;
using quillon::test::testHome;

// Plants raw bytes without going through the store. The temporary stream closes at the end of the
// statement, so the file is complete on return.
void writeDefaultsFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(UserDefaults, StandardStoreLivesInTheConfigFolder) {
    auto& defaults = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults.filePath(), testHome() / "config" / "quillon" / "defaults.json");
    defaults.setInteger(3, "VideoCompostionTimes");
    EXPECT_TRUE(std::filesystem::exists(defaults.filePath()));
    // Reloading takes the value from the file, so the 3 below isn't just the copy in memory.
    defaults.reload();
    EXPECT_EQ(defaults.integerForKey("VideoCompostionTimes"), 3);
}

TEST(UserDefaults, ValuesSurviveAReloadFromTheFile) {
    // The folder "nested" isn't created here; the first save has to make it.
    auto path = makeScratchDir("defaults") / "nested" / "defaults.json";
    NSUserDefaults defaults(path);
    nlohmann::json order = nlohmann::json::array({{{"id", "0900"}, {"actionType", 39}}, {{"id", "1000"}}});
    defaults.setObject(order, "reorderedActionTypeInfos");
    defaults.setInteger(7, "kPHAssetSortKey");
    defaults.setBool(true, "kPHAssetSortAscending");
    defaults.setDouble(2.5, "ratio");
    defaults.setString("Lobster", "fontName");

    NSUserDefaults reread(path);
    EXPECT_EQ(reread.objectForKey("reorderedActionTypeInfos"), order);
    EXPECT_EQ(reread.integerForKey("kPHAssetSortKey"), 7);
    EXPECT_TRUE(reread.boolForKey("kPHAssetSortAscending"));
    EXPECT_DOUBLE_EQ(reread.doubleForKey("ratio"), 2.5);
    EXPECT_EQ(reread.stringForKey("fontName"), "Lobster");

    reread.removeObjectForKey("fontName");
    // Storing null has the same visible effect as removing the key.
    reread.setObject(nullptr, "ratio");
    // defaults keeps its older values until it reloads. The sort key is still 7 afterwards because
    // reread's saves carried along the keys it had not changed.
    defaults.reload();
    EXPECT_TRUE(defaults.objectForKey("fontName").is_null());
    EXPECT_TRUE(defaults.objectForKey("ratio").is_null());
    EXPECT_EQ(defaults.integerForKey("kPHAssetSortKey"), 7);
}

TEST(UserDefaults, AbsentOrMismatchedValuesReadAsZeroFalseAndNull) {
    NSUserDefaults defaults(makeScratchDir("defaults") / "defaults.json");
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_FALSE(defaults.boolForKey("missing"));
    EXPECT_EQ(defaults.doubleForKey("missing"), 0);
    EXPECT_EQ(defaults.stringForKey("missing"), "");
    EXPECT_TRUE(defaults.objectForKey("missing").is_null());

    // A list converts to neither a number nor a flag, so it reads like a missing key.
    defaults.setObject(nlohmann::json::array({1, 2}), "list");
    EXPECT_EQ(defaults.integerForKey("list"), 0);
    EXPECT_FALSE(defaults.boolForKey("list"));
    // Values that can be converted are: the leading digits of "12 items" give 12, and 2.9 is cut
    // to 2, not rounded to 3, while still counting as true.
    defaults.setString("12 items", "count");
    EXPECT_EQ(defaults.integerForKey("count"), 12);
    defaults.setDouble(2.9, "fraction");
    EXPECT_EQ(defaults.integerForKey("fraction"), 2);
    EXPECT_TRUE(defaults.boolForKey("fraction"));
}

TEST(UserDefaults, CorruptFileIsSetAsideAndDefaultsAreUsed) {
    auto folder = makeScratchDir("defaults");
    auto path = folder / "defaults.json";
    // The damage is of three kinds: JSON cut short, valid JSON whose top level isn't an object,
    // and bytes that aren't text. The second shows that parsing alone isn't enough to accept a
    // file.
    for (const char* damaged : {"{\"kPHAssetSortKey\": 2,", "[1, 2, 3]", "\xff\xfe garbage"}) {
        writeDefaultsFile(path, damaged);
        NSUserDefaults defaults(path);
        EXPECT_EQ(defaults.integerForKey("kPHAssetSortKey"), 0) << damaged;
        // The damaged file is moved, not deleted, so its bytes can still be recovered. From the
        // second round on, the .corrupt name is already taken and its old content must be
        // replaced.
        EXPECT_FALSE(std::filesystem::exists(path)) << damaged;
        std::ifstream aside(folder / "defaults.json.corrupt", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), damaged);

        defaults.setInteger(1, "kPHAssetSortKey");
        EXPECT_EQ(NSUserDefaults(path).integerForKey("kPHAssetSortKey"), 1);
    }
}

TEST(UserDefaults, WritesLeaveNoTemporaryFiles) {
    auto folder = makeScratchDir("defaults");
    NSUserDefaults defaults(folder / "defaults.json");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop changes it while threads run; defaults is shared, so four
        // writers contend for one store and one file. Each has its own key, whose last value is
        // 24.
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) defaults.setInteger(i, "key" + std::to_string(t));
        });
    }
    for (auto& writer : writers) writer.join();
    ASSERT_TRUE(defaults.synchronize());

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"defaults.json"});
    NSUserDefaults reread(folder / "defaults.json");
    // An older snapshot saved last would show here as a lower number.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(reread.integerForKey("key" + std::to_string(t)), 24);
}

// Text that is not UTF-8 cannot be written as JSON: every such value (in a
// string, a list, a record's key, the key itself) is stored with U+FFFD, the
// file stays readable, and what is in memory is what a reload reads.
TEST(UserDefaults, TextThatIsNotUTF8IsStoredWithReplacementCharacters) {
    // Neither byte can occur in UTF-8, and each is replaced on its own: two bad bytes become two
    // U+FFFD of three bytes each.
    const std::string bad = "fonts/\xff\xfe.otf";
    const std::string shown = "fonts/\xEF\xBF\xBD\xEF\xBF\xBD.otf";
    // key and value go in; storedKey and stored must be found in memory, in the file and after a
    // reload.
    struct Case {
        const char* name;
        std::string key;
        nlohmann::json value;
        std::string storedKey;
        nlohmann::json stored;
    };
    const std::vector<Case> cases{
        {"a string", "path", bad, "path", shown},
        {"in a list of records", "fontInfos", nlohmann::json::array({{{"fontName", "A"}, {"fontFilePath", bad}}}),
         "fontInfos", nlohmann::json::array({{{"fontName", "A"}, {"fontFilePath", shown}}})},
        {"a record's key", "record", {{bad, 1}}, "record", {{shown, 1}}},
        {"the key", bad, 2, shown, 2},
        {"a cut sequence", "cut", "caf\xc3", "cut", "caf\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = makeScratchDir("defaults") / "defaults.json";
        NSUserDefaults defaults(path);
        // An ordinary value saved first shows whether the malformed text spoils its neighbours.
        defaults.setInteger(1, "before");
        defaults.setObject(c.value, c.key);
        EXPECT_EQ(defaults.objectForKey(c.storedKey), c.stored);
        ASSERT_TRUE(defaults.synchronize());
        std::ifstream in(path, std::ios::binary);
        // Parsed without the store and with exceptions off, so damage gives a discarded value that
        // is_object() refuses.
        const auto file = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
        ASSERT_TRUE(file.is_object());
        EXPECT_EQ(file.value(c.storedKey, nlohmann::json()), c.stored);
        NSUserDefaults reread(path);
        EXPECT_EQ(reread.objectForKey(c.storedKey), c.stored);
        EXPECT_EQ(reread.integerForKey("before"), 1);
        // No file set aside means that reread accepted this one as whole.
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".corrupt"));
    }
}

TEST(UserDefaults, UnwritableFolderKeepsValuesInMemory) {
    // A plain file stands where a folder is needed, so creating "quillon" below it fails even for
    // root, which a permission bit would not ensure.
    auto blocker = makeScratchDir("defaults") / "file";
    writeDefaultsFile(blocker, "not a folder");
    NSUserDefaults defaults(blocker / "quillon" / "defaults.json");
    defaults.setInteger(5, "count");
    EXPECT_EQ(defaults.integerForKey("count"), 5);
    EXPECT_FALSE(defaults.synchronize());
}

}  // namespace
