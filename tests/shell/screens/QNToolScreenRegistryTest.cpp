#include "platform/media/AVAsset.h"
#include "platform/ui/ProgressHUD.h"
#include "shell/app/QNAppCommon.h"
#include "shell/screens/QNToolScreenRegistry.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/ui/WindowScreen.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <sstream>

using namespace quillon::test;

namespace {
class TrimTool : public QNActionBaseVC {};
// Derives from a registered tool without being registered itself, to show that a subclass counts
// as the same kind.
class FancyTrimTool : public TrimTool {};
class CropTool : public QNActionBaseVC {};

// The backticked class names of the README's "Tools not built yet" list.
std::vector<std::string> readmeToolsNotBuilt() {
    std::ifstream in(std::string(std::getenv("QUILLON_SOURCE_DIR")) + "/README.md");
    std::string line;
    bool inSection = false;
    std::vector<std::string> names;
    // The whole line must fit, so "- Trim (`QNTrimVC`)" gives QNTrimVC, while an item with text
    // after the closing bracket is passed over.
    const std::regex item(R"(^- .* \(`(\w+)`\)$)");
    while (std::getline(in, line)) {
        // Each second-level heading opens or closes the section. A "### " line does not match,
        // because its third character is not a space, so subheadings leave the section open.
        if (line.rfind("## ", 0) == 0) inSection = line == "## Tools not built yet";
        std::smatch match;
        if (inSection && std::regex_match(line, match, item)) names.push_back(match[1]);
    }
    return names;
}
}  // namespace

TEST(QNToolScreenRegistry, ReadmeListsExactlyTheCatalogueToolsWithoutScreens) {
    registerToolScreens();
    const std::vector<std::string> notBuilt = toolScreensNotBuilt();
    // Compares whole vectors, so the README must list the names in the registry's order too.
    EXPECT_EQ(readmeToolsNotBuilt(), notBuilt);
    // Every catalogue class is either built or listed.
    for (const auto& entry : QNAppCommon::getAllDefaultActionTypeInfos()) {
        const std::string name = entry["vcClassName"];
        // Two booleans that must differ: a tool that is both built and listed fails, and so does
        // one that is neither.
        EXPECT_NE(isToolScreenBuilt(name), std::find(notBuilt.begin(), notBuilt.end(), name) != notBuilt.end()) << name;
    }
}

TEST(QNToolScreenRegistry, MakesARegisteredToolBoundToItsSourceAndKnowsItsKind) {
    WindowScreen screen(390, 844);
    // The registered name serves twice, for making the screen and later as the kind to compare
    // with.
    registerToolScreen<TrimTool>("QNTrimVC");
    registerToolScreen<CropTool>("QNCropVC");
    const std::string clip = mediaFixture(MediaFixture::Stamped).string();
    QNToolScreenSource source{AVURLAsset::URLAssetWithURL(clip), 2, clip, "IMG_0042.MOV", "Trim"};
    auto tool = makeToolScreen("QNTrimVC", source);
    ASSERT_TRUE(std::dynamic_pointer_cast<TrimTool>(tool));
    EXPECT_EQ(tool->actionType(), 2);
    EXPECT_EQ(tool->filePath(), clip);
    EXPECT_EQ(tool->originalFilename(), "IMG_0042.MOV");
    EXPECT_EQ(tool->titleStr(), "Trim");
    // The screen holds the very asset it was given. Duration, size and frame rate are not in the
    // source struct; they match the clip, and the new size starts equal to the original one.
    EXPECT_EQ(tool->srcAsset(), source.asset);
    EXPECT_DOUBLE_EQ(tool->videoDuration(), 1.0);
    EXPECT_EQ(tool->videoSize(), CGSizeMake(160, 90));
    EXPECT_EQ(tool->newVideoSize(), CGSizeMake(160, 90));
    EXPECT_FLOAT_EQ(tool->videoFrameRate(), 25);

    // These two are built directly, without the registry, so the kind has to come from the
    // object's type and not from how it was made.
    FancyTrimTool fancy;
    CropTool crop;
    EXPECT_TRUE(isKindOfToolScreen(*tool, "QNTrimVC"));
    EXPECT_TRUE(isKindOfToolScreen(fancy, "QNTrimVC"));
    EXPECT_FALSE(isKindOfToolScreen(crop, "QNTrimVC"));
    EXPECT_FALSE(isKindOfToolScreen(*tool, "QNCropVC"));
    // A name nobody registered matches no screen and is not an error.
    EXPECT_FALSE(isKindOfToolScreen(*tool, "QNNoSuchVC"));
}

TEST(QNToolScreenRegistry, AnUnbuiltToolMakesNothingAndTellsTheUser) {
    WindowScreen screen(390, 844);
    registerToolScreens();
    // The capture spans just this one call and is taken back before the checks, so their own
    // output stays visible.
    testing::internal::CaptureStderr();
    auto tool = makeToolScreen("QNNoSuchToolVC", QNToolScreenSource{});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(tool);
    EXPECT_NE(log.find("tool screen QNNoSuchToolVC is not built yet"), std::string::npos) << log;
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(ProgressHUD::status(), "This tool is not available yet.");
    // The HUD is shared by the whole process and would still be up in the next test.
    ProgressHUD::dismiss();
}
