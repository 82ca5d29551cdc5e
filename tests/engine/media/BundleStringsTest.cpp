/*
 * Reads the English string tables from the folder named by QUILLON_RESOURCES and looks up the
 * texts the app shows. In the main table each text serves as its own key, so key and value must be
 * equal.
 */
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/StringsFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Gives nothing if the variable is unset or the file can't be read, so callers must assert the
// result before using it.
std::optional<StringsTable> bundleTable(const char* relativePath) {
    const char* resources = std::getenv("QUILLON_RESOURCES");
    if (!resources) return std::nullopt;
    auto text = dataWithContentsOfFile(std::filesystem::path(resources) / relativePath);
    if (!text) return std::nullopt;
    return parseStringsFile(*text);
}

// The generated string tables read back with the app's own reader.
TEST(BundleStrings, EveryCatalogueTitleAndSharedTextIsInTheEnglishTable) {
    auto table = bundleTable("en.lproj/Localizable.strings");
    ASSERT_TRUE(table);
    for (const char* text :
         {"Info", "Trim", "Crop", "Splice", "Splice+", "Text", "Pixelate", "Pixelate+", "Filter", "Tuner", "Audio",
          "Dub", "Rate", "Reverse", "Zoom", "Rotate", "Rotate+", "Compress", "Capture", "GIF", "PIP", "Border",
          "Sticker", "Sticker+", "Collage", "Paint", "BlingBling", "Particle", "Replay", "Magnifier", "Distortion",
          "Reflection", "Blend", "Erase", "Chromakey", "Tap to cancel", "Today", "Yesterday", "%d days ago",
          "Some advices on the App"}) {
        auto it = table->find(text);
        // Asserted before the next line dereferences the iterator, which would be invalid for a
        // missing text.
        ASSERT_NE(it, table->end()) << text;
        EXPECT_EQ(it->second, text);
    }

    auto infoTable = bundleTable("en.lproj/InfoPlist.strings");
    ASSERT_TRUE(infoTable);
    EXPECT_EQ(infoTable->at("CFBundleDisplayName"), "Quillon");
}

}  // namespace
