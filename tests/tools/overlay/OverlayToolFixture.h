#pragma once
// The overlay tool screens under the UI driver: done tapped until the result
// screen shows the file, and back from it to the tool.
#include "tests/shell/screens/ToolFlowFixture.h"

#include "tools/common/QNToolFrameVC.h"

namespace quillon::test {

class OverlayToolFixture : public ToolFlowFixture {
protected:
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
    // Back from the result screen to the tool.
    void backToTool() {
        navigation().popViewControllerAnimated(false);
        driver->advance(0.3);
    }
};

}  // namespace quillon::test
