/*
 * Checks the process-wide state behind QNAppCommon: values kept in the user defaults, folders made
 * on demand, answers derived from the locale variables, and settings held in memory. The static
 * getters and setters share one state per process, so a test first clears or overrides what it
 * depends on and then compares what the getters return. Locale variables are changed through a
 * scope guard that puts them back. The last test runs a reader thread against a writing main
 * thread to check that shared values can be read during an update.
 */
#include "shell/app/QNAppCommon.h"

#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using quillon::test::testHome;

namespace {

// Sets an environment variable for one scope.
class ScopedEnvironment {
public:
    // A null value unsets the variable instead of setting it. The old value is copied into a
    // string because a later setenv may invalidate the pointer from getenv. The name is kept as a
    // bare pointer, so it must outlive the guard, as the string literals used here do.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // An empty old_ means the variable did not exist before, which is different from existing with
    // an empty value, so it is removed again. Guards in nested scopes unwind in reverse order, so
    // each one restores what it found.
    ~ScopedEnvironment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(QNAppCommonState, CompositionCounterAndSortSettingsGoThroughTheDefaultsFile) {
    auto& defaults = NSUserDefaults::standardUserDefaults();
    // Without these removals the first three checks could see values left by earlier runs instead
    // of the defaults 0, 0 and false.
    for (const char* key : {"VideoCompostionTimes", "kPHAssetSortKey", "kPHAssetSortAscending"}) {
        defaults.removeObjectForKey(key);
    }
    EXPECT_EQ(QNAppCommon::getVideoCompostionTimes(), 0);
    EXPECT_EQ(QNAppCommon::getPHAssetSortKey(), 0);
    EXPECT_FALSE(QNAppCommon::getPHAssetSortAscending());

    QNAppCommon::addVideoCompostionTimes();
    QNAppCommon::addVideoCompostionTimes();
    QNAppCommon::updatePHAssetSortKey(3);
    QNAppCommon::updatePHAssetSortAscending(true);

    // Reloading before the second round of reads means the values have to come back from storage,
    // not just from what the setters left in memory.
    defaults.reload();
    EXPECT_EQ(QNAppCommon::getVideoCompostionTimes(), 2);
    EXPECT_EQ(QNAppCommon::getPHAssetSortKey(), 3);
    EXPECT_TRUE(QNAppCommon::getPHAssetSortAscending());
    auto descriptors = QNAppCommon::getSortPHAssetSortDescriptors();
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_EQ(descriptors[0].key, "pixelWidth");
    EXPECT_TRUE(descriptors[0].ascending);

    // A missing ascending flag sorts newest first.
    defaults.removeObjectForKey("kPHAssetSortAscending");
    // Keys 0 to 4 name a field each; 5, 7 and -1 lie outside that range and fall back to
    // creationDate, the same as 0.
    const struct {
        long sortKey;
        const char* key;
    } keys[] = {{0, "creationDate"},     {1, "modificationDate"}, {2, "duration"}, {3, "pixelWidth"},
                {4, "pixelHeight"},      {5, "creationDate"},     {7, "creationDate"},
                {-1, "creationDate"}};
    for (const auto& k : keys) {
        QNAppCommon::updatePHAssetSortKey(k.sortKey);
        descriptors = QNAppCommon::getSortPHAssetSortDescriptors();
        ASSERT_EQ(descriptors.size(), 1u);
        EXPECT_EQ(descriptors[0].key, k.key) << k.sortKey;
        EXPECT_FALSE(descriptors[0].ascending);
    }
}

TEST(QNAppCommonState, FoldersAreMadeBelowTheAppBase) {
    const fs::path base = testHome() / "documents" / "Quillon";
    const struct {
        // A plain function pointer is enough because the getters are static and take no arguments.
        std::string (*getter)();
        fs::path expected;
    } folders[] = {
        {QNAppCommon::getAppBaseDir, base},
        {QNAppCommon::getAppCacheDir, base / "Caches"},
        {QNAppCommon::getDynStickersCacheDir, base / "Caches" / "dyn-stickers"},
        {QNAppCommon::getReplacedColorStickerImagesDir,
         base / "Caches" / "dyn-stickers" / "replacedColorStickerImagesDir"},
        {QNAppCommon::getImagesDirForStickersFromApp,
         base / "Caches" / "dyn-stickers" / "imagesDirForStickersFromQuillon"},
        {QNAppCommon::getImagesDirForStickersFromUserPhoto,
         base / "Caches" / "dyn-stickers" / "imagesDirForStickersFromUserPhoto"},
        {QNAppCommon::getFontsDir, base / "fonts"},
        {QNAppCommon::getMusicDir, base / "music"},
        {QNAppCommon::getDirPathForVidByImg, base / "Caches" / "vidByImg"},
    };
    // The getter has to run first: it returns the path and also creates the folder that the next
    // check looks for.
    for (const auto& folder : folders) {
        EXPECT_EQ(folder.getter(), folder.expected.string());
        EXPECT_TRUE(fs::is_directory(folder.expected)) << folder.expected;
    }

    // Emptying the cache (as Settings does) is mended by the next call.
    fs::remove_all(base / "Caches");
    // Caches itself is gone as well, so the getter has to create two levels here, not just
    // vidByImg.
    EXPECT_EQ(QNAppCommon::getDirPathForVidByImg(), (base / "Caches" / "vidByImg").string());
    EXPECT_TRUE(fs::is_directory(base / "Caches" / "vidByImg"));
}

TEST(QNAppCommonState, LocalisationAndAppFacts) {
    EXPECT_EQ(QNAppCommon::getLocalizedString("No such text anywhere"), "No such text anywhere");
    EXPECT_EQ(QNAppCommon::getLocalizedString("No such text anywhere", "Fallback"), "Fallback");
    EXPECT_EQ(QNAppCommon::getAppName(), "Quillon");
    EXPECT_EQ(QNAppCommon::dictWithKey("Echo", 3), nlohmann::json({{"key", "Echo"}, {"value", 3}}));

    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are unset for the rest of the
    // test; otherwise the LANG values below might have no effect.
    ScopedEnvironment noOverride("LC_ALL", nullptr);
    ScopedEnvironment noMessages("LC_MESSAGES", nullptr);
    {
        // From de_AT.UTF-8 come the country AT and the language de, while the review address
        // carries the country in lower case.
        ScopedEnvironment lang("LANG", "de_AT.UTF-8");
        EXPECT_EQ(QNAppCommon::getCountryCode(), "AT");
        EXPECT_EQ(QNAppCommon::getLanguageCode(), "de");
        EXPECT_EQ(QNAppCommon::getRevURLString(), "https://quillon.example/review?country=at");
    }
    ScopedEnvironment lang("LANG", "en_US.UTF-8");
    // The first entry of a LANGUAGE list decides: zh_TW:zh_CN gives zh-Hant, and pt_BR:en drops
    // the region to give pt. For sv:de the result is en, so neither entry is taken, and an empty
    // list gives en too.
    const struct {
        const char* languages;
        const char* expected;
    } languages[] = {{"pt_BR:en", "pt"}, {"zh_CN", "zh-Hans"}, {"zh_TW:zh_CN", "zh-Hant"},
                     {"sv:de", "en"},    {"ja", "ja"},         {"", "en"}};
    for (const auto& l : languages) {
        ScopedEnvironment language("LANGUAGE", l.languages);
        EXPECT_EQ(QNAppCommon::getDefaultLang(), l.expected) << l.languages;
    }
}

TEST(QNAppCommonState, ProcessWideSettings) {
    EXPECT_EQ(QNAppCommon::getPreviewSize(), CGSizeMake(192, 108));
    EXPECT_FALSE(QNAppCommon::isIPAD());
    EXPECT_EQ(QNAppCommon::getScreenScale(), 3.0);
    EXPECT_GT(QNAppCommon::iOSVersion(), 2.0);
    EXPECT_EQ(QNAppCommon::getTheLaunchImage(), nullptr);

    // Widths 640, 1280 and 1920 have presets of their own; 0 and 720 both end at 960x540.
    const struct {
        long width;
        const char* preset;
    } presets[] = {{0, "AVAssetExportPreset960x540"},     {1280, "AVAssetExportPreset1280x720"},
                   {1920, "AVAssetExportPreset1920x1080"}, {640, "AVAssetExportPreset640x480"},
                   {720, "AVAssetExportPreset960x540"}};
    for (const auto& p : presets) {
        QNAppCommon::setOutputWidth(p.width);
        EXPECT_EQ(QNAppCommon::getAssetExportPreset(), p.preset) << p.width;
    }

    // Expects the opaque black default, so nothing in the same process may have set the crop
    // colour earlier. The threaded test below sets it too and therefore has to come later.
    EXPECT_EQ(QNAppCommon::getCropBgColor()->CGColor(), CGColorCreateGenericRGB(0, 0, 0, 1));
    QNAppCommon::setCropBgColor(UIColor::colorWithRed(1, 0.5, 0, 1));
    EXPECT_EQ(QNAppCommon::getCropBgColor()->CGColor(), CGColorCreateGenericRGB(1, 0.5, 0, 1));
    QNAppCommon::setEffectType(4);
    EXPECT_EQ(QNAppCommon::getEffectType(), 4);
    QNAppCommon::setRevStatus(true);
    EXPECT_TRUE(QNAppCommon::getRevStatus());
}

// Rendering threads read the slots while the main thread writes them.
TEST(QNAppCommonState, SlotsCanBeReadWhileWritten) {
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    // The lambda captures done and reads by reference, so the thread must be joined before they go
    // out of scope.
    std::thread reader([&] {
        while (!done) {
            auto color = QNAppCommon::getCropBgColor();
            EXPECT_TRUE(color);
            EXPECT_FALSE(QNAppCommon::getActionTypeInfosByUser().empty());
            ++reads;
        }
    });
    const auto defaults = QNAppCommon::getAllDefaultActionTypeInfos();
    // Odd rounds store the full list and even rounds a list of one entry, for example entry 1 when
    // i is 36. Taking i modulo 35 keeps the index inside the 35 defaults. Neither list is empty,
    // so the reader may insist on a non-empty one at any moment.
    for (int i = 0; i < 100; ++i) {
        QNAppCommon::setCropBgColor(UIColor::colorWithWhite(i / 100.0, 1));
        QNAppCommon::updateActionTypeInfosByUser(i % 2 ? defaults : nlohmann::json::array({defaults[i % 35]}));
    }
    // Must be set before the join, since the reader loops until it sees the flag.
    done = true;
    reader.join();
    // A reader that never finished a pass would have checked nothing, so that counts as a failure.
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
