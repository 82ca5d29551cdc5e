// The Reflection tool from the workspace: Common chosen on opening, the side
// button's cycle, the mirror line's slider and an export read back.
#include "tests/shell/screens/ToolFlowFixture.h"

#include "engine/filters/QNMirrorFilters.h"
#include "engine/gl/QNBaseFilter.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"
#include "shell/app/PPActionItemView.h"
#include "tools/effects/QNMirrorVC.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Runs the mirror screen in one session, from its workspace tile to a decoded export. The steps
// depend on each other: the filter object picked up after opening is read again after the taps and
// the drag, so the screen has to change that object in place. The side cycle must also end where
// it began, and the line must return to the middle, because the closing pixel comparison expects
// the right half kept and the left half replaced.
class MirrorToolTest : public ToolFlowFixture {
protected:
    std::shared_ptr<QNMirrorVC> openReflection(const std::shared_ptr<AVAsset>& source) {
        return tapToolTile<QNMirrorVC>(source, "QNMirrorVC");
    }
};

TEST_F(MirrorToolTest, SideCycleLineAndAMirroredCopy) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 20}, "mirror.mp4");
    ASSERT_TRUE(source);
    auto screen = openReflection(source);
    ASSERT_TRUE(screen);
    driver->advance(0.3);
    ASSERT_TRUE(screen->currFilterEffect());
    EXPECT_EQ(screen->currFilterEffect()->effectTitle, "Common");
    auto filter = std::dynamic_pointer_cast<QNCommonMirrorFilter>(QNBaseFilter::getCurrFilter());
    ASSERT_TRUE(filter);
    saveScreenshot("mirror-1-opened");

    // The side steps left, top, right, bottom, left; each tap closes an open panel.
    struct Step {
        int side;
        const char* image;
    };
    // The side numbers don't follow the order of the cycle: top is 0, right 3, bottom 1, left 2.
    // Four taps come full circle to left, the side the export check relies on.
    const Step steps[] = {{0, "btn_mirror_top"}, {3, "btn_mirror_right"}, {1, "btn_mirror_bottom"}, {2, "btn_mirror_left"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.image);
        // Reopens the panel in each round, since the side button closes it; otherwise the hidden
        // check after the tap would prove nothing.
        driver->tap(*screen->toolbarButtons()[0]);
        driver->step();
        ASSERT_FALSE(screen->mirrorTypeView()->isHidden());
        driver->tap(*screen->adjustDisplayLocationBtn());
        driver->step();
        EXPECT_TRUE(screen->mirrorTypeView()->isHidden());
        EXPECT_EQ(screen->mirrorLocation(), step.side);
        EXPECT_EQ(screen->adjustDisplayLocationImageName(), step.image);
        EXPECT_EQ(screen->adjustDisplayLocationBtn()->imageForState(UIControlStateNormal),
                  UIImage::imageNamed(step.image));
        EXPECT_EQ(*filter->valueForKey("mirrorLocation"), step.side);
    }

    // The line: a drag moves it (shown only while dragging) and the filter's boundary.
    driver->tap(*screen->toolbarButtons()[2]);
    driver->step();
    auto& slider = *screen->boundarySlider();
    ASSERT_FALSE(slider.isHidden());
    const CGRect thumb = slider.currentThumbRect();
    // The thumb's rectangle is in the slider's own coordinates, while the drag needs window
    // coordinates, which a null target view gives.
    const CGPoint from = slider.convertPointToView({CGRectGetMidX(thumb), CGRectGetMidY(thumb)}, nullptr);
    driver->drag(from, {from.x + 60, from.y}, 8);
    driver->step();
    EXPECT_GT(screen->boundaryVal(), 0.55);
    EXPECT_DOUBLE_EQ(*filter->valueForKey("boundaryVal"), screen->boundaryVal());
    EXPECT_TRUE(screen->referenceVLine()->isHidden());
    // The line is placed even while hidden: a boundary of 0.6 on a 300-point player puts its
    // centre at 180.
    EXPECT_NEAR(screen->referenceVLine()->center().x,
                screen->boundaryVal() * screen->playerView()->videoPlayer()->bounds().size.width, 1e-6);

    // Back to the middle and export: the copy is symmetric about its centre line.
    slider.setValue(0.5f);
    // Setting the value in code sends no control events, so the change and the lift of the finger
    // are sent by hand.
    slider.sendActionsForControlEvents(UIControlEventValueChanged);
    slider.sendActionsForControlEvents(UIControlEventTouchUpInside);
    driver->advance(0.3);
    saveScreenshot("mirror-2-middle");
    driver->tap(*screen->topToolbar()->rightBtn());
    // An alert ends the wait too, so a failed export is reported with its message instead of
    // running into the 120-second limit.
    const bool ended = driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 120);
    ASSERT_TRUE(ended) << ProgressHUD::status();
    driver->advance(0.2);
    auto result = shareScreen();
    ASSERT_TRUE(result) << (presentedAlert() ? presentedAlert()->message() : "");
    auto output = AVURLAsset::URLAssetWithURL(result->videoURL());
    for (const int stamp : {0, 10, 19}) {
        SCOPED_TRACE(stamp);
        auto frame = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(stamp, 25));
        ASSERT_TRUE(frame);
        const size_t w = CVPixelBufferGetWidth(frame), h = CVPixelBufferGetHeight(frame);
        auto original = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(stamp, 25));
        ASSERT_TRUE(original);
        // The right half stays as it was and the left half is its reflection.
        double mirrored = 0, kept = 0;
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w / 2; ++x) {
                // Columns pair from the outside in: at width 160, 0 goes with 159 and 79 with 80.
                const auto p = pixelAt(frame, x, y), q = pixelAt(frame, w - 1 - x, y), o = pixelAt(original, w - 1 - x, y);
                mirrored += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
                kept += std::abs(q.red - o.red) + std::abs(q.green - o.green) + std::abs(q.blue - o.blue);
            }
        // The divisor counts channels in half a picture, 80 * 90 * 3 = 21600 at 160 x 90; a mean
        // of up to 4 levels leaves room for lossy encoding.
        EXPECT_LT(mirrored / double(w / 2 * h * 3), 4.0);
        EXPECT_LT(kept / double(w / 2 * h * 3), 4.0);
        EXPECT_LT(pixelAt(frame, 3, 3).red, 120) << "the red corner marker is reflected away";
    }
}

}  // namespace
}  // namespace quillon::test
