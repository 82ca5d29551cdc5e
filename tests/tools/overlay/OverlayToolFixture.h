#pragma once
// The overlay tool screens under the UI driver: a tool opened from its tile,
// done tapped until the result screen shows the file, an export cancelled on
// its way, and back from the result screen to the tool. The window gets its
// usual size back after each test.
#include "tests/shell/screens/ToolFlowFixture.h"

#include "engine/export/QNSessionVideoExporter.h"
#include "platform/media/AVAssetExportSession.h"
#include "tools/common/QNToolFrameVC.h"

namespace quillon::test {

class OverlayToolFixture : public ToolFlowFixture {
protected:
    void TearDown() override {
        driver->resize(CGSizeMake(390, 844));
        ToolFlowFixture::TearDown();
    }
    // The tool from its workspace tile, settled.
    template <class Tool>
    std::shared_ptr<Tool> openTool(const std::shared_ptr<AVAsset>& source, const std::string& className) {
        auto screen = tapToolTile<Tool>(source, className);
        if (screen) driver->advance(0.3);
        return screen;
    }
    // Done, then cancel once a fifth is exported: no file is left and the
    // screen stays on top.
    void cancelExportHalfWay(QNToolFrameVC& screen) {
        driver->tap(*screen.topToolbar()->rightBtn());
        auto exporter = std::dynamic_pointer_cast<QNSessionVideoExporter>(screen.videoExporter());
        ASSERT_TRUE(exporter);
        ASSERT_TRUE(driver->runUntil(
            [&] { return exporter->exportSession() && exporter->exportSession()->progress() > 0.2f; }, 120));
        ASSERT_TRUE(screen.isExporting());
        screen.cancelExport();
        EXPECT_FALSE(screen.isExporting());
        driver->advance(1.0);
        EXPECT_TRUE(filesIn(newVids()).empty());
        EXPECT_EQ(navigation().topViewController().get(), &screen);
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
    // Back from the result screen to the tool.
    void backToTool() {
        navigation().popViewControllerAnimated(false);
        driver->advance(0.3);
    }
};

}  // namespace quillon::test
