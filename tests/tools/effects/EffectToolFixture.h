#pragma once
// The three effect screens under the UI driver: each opened on a source from
// a workspace and set to a look that a test can measure, and done tapped
// until the result screen shows the file.
#include "tests/shell/screens/ToolFlowFixture.h"

#include "engine/gl/QNBaseFilter.h"
#include "platform/ui/UISlider.h"
#include "tools/effects/QNDistortVC.h"
#include "tools/effects/QNFilterVC.h"
#include "tools/effects/QNMirrorVC.h"
#include "tools/effects/QNPositionSlidersView.h"

namespace quillon::test {

enum class Tool { Filter, Distortion, Reflection };

inline const char* screenClass(Tool tool) {
    switch (tool) {
        case Tool::Filter: return "QNFilterVC";
        case Tool::Distortion: return "QNDistortVC";
        case Tool::Reflection: return "QNMirrorVC";
    }
    return "";
}

inline const char* screenTitle(Tool tool) {
    switch (tool) {
        case Tool::Filter: return "Filter";
        case Tool::Distortion: return "Distortion";
        case Tool::Reflection: return "Reflection";
    }
    return "";
}

// The looks measured: Invert over the whole frame; Bulge about (0.25, 0.25)
// of the upright picture with radius 0.25; the Common mirror with the left
// half reflected from the right about the middle.
constexpr double kBulgeCentre = 0.25;
constexpr double kBulgeRadius = 0.25;

class EffectToolFixture : public ToolFlowFixture {
protected:
    // [home, workspace, tool] on the source, the tool set to its measured look.
    std::shared_ptr<QNToolFrameVC> openTool(Tool tool, const std::shared_ptr<AVAsset>& source) {
        const std::string path = pushWorkspace(source);
        auto screen = std::dynamic_pointer_cast<QNToolFrameVC>(makeToolScreen(
            screenClass(tool), QNToolScreenSource{source, 2, path, std::filesystem::path(path).filename(), screenTitle(tool)}));
        EXPECT_TRUE(screen);
        if (!screen) return nullptr;
        navigation().pushViewController(screen, false);
        driver->advance(0.3);
        switch (tool) {
            case Tool::Filter: {
                auto& list = *std::static_pointer_cast<QNFilterVC>(screen)->filterListView();
                list.changeSegment(0);
                for (const auto& entry : list.filterData())
                    if (entry->effectTitle == "Invert") list.didSelectFilter(entry);
                EXPECT_EQ(std::static_pointer_cast<QNFilterVC>(screen)->currFilterEffect()->effectTitle, "Invert");
                break;
            }
            case Tool::Distortion: {
                auto distortion = std::static_pointer_cast<QNDistortVC>(screen);
                EXPECT_EQ(distortion->currFilterEffect()->effectTitle, "Bulge");
                distortion->radiusSlider()->setValue(static_cast<float>(kBulgeRadius));
                distortion->radiusSlider()->sendActionsForControlEvents(UIControlEventValueChanged);
                distortion->positionSlidersView()->onChangingBlock({kBulgeCentre, kBulgeCentre});
                distortion->positionSlidersView()->finishChangedBlock({kBulgeCentre, kBulgeCentre});
                EXPECT_DOUBLE_EQ(distortion->radius(), kBulgeRadius);
                EXPECT_DOUBLE_EQ(distortion->centerX(), kBulgeCentre);
                break;
            }
            case Tool::Reflection: {
                auto reflection = std::static_pointer_cast<QNMirrorVC>(screen);
                EXPECT_EQ(reflection->currFilterEffect()->effectTitle, "Common");
                EXPECT_EQ(reflection->adjustDisplayLocationImageName(), "btn_mirror_left");
                EXPECT_DOUBLE_EQ(reflection->boundaryVal(), 0.5);
                break;
            }
        }
        driver->advance(0.2);
        return screen;
    }

    // Done, then the result screen's file (empty on an alert).
    std::filesystem::path exportFromDone(QNToolFrameVC& screen) {
        driver->tap(*screen.topToolbar()->rightBtn());
        const bool ended = driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 120);
        EXPECT_TRUE(ended) << ProgressHUD::status();
        driver->advance(0.2);
        auto result = shareScreen();
        EXPECT_TRUE(result) << (presentedAlert() ? presentedAlert()->message() : "");
        return result ? std::filesystem::path(result->videoURL()) : std::filesystem::path();
    }
};

}  // namespace quillon::test
