// The effect-screen frame's numbers and the Distortion tool as a user meets
// it: opened from the workspace on Bulge, panels switched from the bar, the
// centre moved with its marker, a section chosen and the export read back.
#include "tests/shell/screens/ToolFlowFixture.h"

#include "engine/filters/QNDistortFilters.h"
#include "engine/filters/QNFilterResHandler.h"
#include "engine/gl/QNBaseFilter.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UIImageView.h"
#include "shell/app/PPActionItemView.h"
#include "tools/effects/QNDistortVC.h"
#include "widgets/cells/QNSliderCell.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Each slot is 375 / 5 = 75 points wide, so the first centre is 37.5 and the rest follow 75 apart.
// A 27-point button in a 45-point bar leaves 18 points of height, hence y = 9.
TEST(ToolFrame, FiveButtonsFillTheBarInEqualSlots) {
    const auto frames = QNToolFrameVC::buttonFrames(CGSizeMake(375, 45), 5);
    ASSERT_EQ(frames.size(), 5u);
    const double centres[] = {37.5, 112.5, 187.5, 262.5, 337.5};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(frames[i].size.width, 27);
        EXPECT_DOUBLE_EQ(frames[i].size.height, 27);
        EXPECT_DOUBLE_EQ(frames[i].origin.y, 9);
        EXPECT_NEAR(CGRectGetMidX(frames[i]), centres[i], 1e-9);
    }
}

// sectionRanges cuts the duration into consecutive ranges and flags the one that carries the
// effect. Both ends are clamped to the clip and empty pieces are dropped: -1 to 5 starts at 0 and
// so has no plain range in front, while 3 to 12 stops at 10 and has none behind.
TEST(ToolFrame, ASectionBecomesInstructionsInTimeOrder) {
    const CMTime duration = CMTimeMake(6000, 600);  // 10 s
    struct Case {
        const char* name;
        double start, end;
        std::vector<std::pair<double, double>> ranges;  // seconds
        std::vector<bool> effect;
    };
    const Case cases[] = {
        {"whole", 0, 10, {{0, 10}}, {true}},
        {"inside", 2, 5, {{0, 2}, {2, 5}, {5, 10}}, {false, true, false}},
        {"negative start", -1, 5, {{0, 5}, {5, 10}}, {true, false}},
        {"end past the duration", 3, 12, {{0, 3}, {3, 10}}, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ranges = QNToolFrameVC::sectionRanges(c.start, c.end, 600, duration);
        // The sizes must agree before the loop, which indexes the expected ranges and flags with
        // the same i.
        ASSERT_EQ(ranges.size(), c.ranges.size());
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_DOUBLE_EQ(CMTimeGetSeconds(ranges[i].range.start), c.ranges[i].first);
            EXPECT_DOUBLE_EQ(CMTimeGetSeconds(CMTimeRangeGetEnd(ranges[i].range)), c.ranges[i].second);
            EXPECT_EQ(ranges[i].effect, c.effect[i]);
        }
    }
}

// The list sets its own height from its cells and grows upwards. The 90 points passed in become
// 98.2, which is the 88.2-point cell plus 10, while the bottom stays at 500 + 90 = 590, so the top
// moves to 491.8.
TEST(DistortTypeView, FiveCellsOn375PointsAndTheBottomKept) {
    QNDistortTypeView list(CGRectMake(0, 500, 375, 90), QNFilterResHandler::getFilterEffectListOfDistortion());
    const CGSize item = list.collectionView()->collectionViewLayout()->itemSize();
    EXPECT_FLOAT_EQ(static_cast<float>(item.width), 63.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(item.height), 88.2f);
    EXPECT_NEAR(list.frame().size.height, 98.2, 1e-4);
    EXPECT_NEAR(CGRectGetMaxY(list.frame()), 590, 1e-4);
    EXPECT_EQ(list.filterData().size(), 6u);
}

class DistortToolTest : public ToolFlowFixture {
protected:
    std::shared_ptr<QNDistortVC> openDistortion(const std::shared_ptr<AVAsset>& source) {
        return tapToolTile<QNDistortVC>(source, "QNDistortVC");
    }

    // The width and height of a are used for both buffers, so b must have the same size.
    static double meanDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b) {
        return meanColourDifference(a, b, CVPixelBufferGetWidth(a), CVPixelBufferGetHeight(a));
    }
};

TEST_F(DistortToolTest, BulgeInsideASectionOnlyWithTheCentreMovedByItsSliders) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 50}, "bulge.mp4");
    ASSERT_TRUE(source);
    auto screen = openDistortion(source);
    ASSERT_TRUE(screen);
    driver->advance(0.3);
    // The screen's chosen entry and the filter installed in the static slot are separate state, so
    // the title and the filter's type are checked one after the other.
    ASSERT_TRUE(screen->currFilterEffect());
    EXPECT_EQ(screen->currFilterEffect()->effectTitle, "Bulge");
    ASSERT_TRUE(std::dynamic_pointer_cast<QNBulgeDistortFilter>(QNBaseFilter::getCurrFilter()));
    saveScreenshot("distort-1-opened");

    // Each bar button shows its one panel, the indicator under it.
    const std::vector<std::shared_ptr<UIView>> panels = {screen->timeSectionView(), screen->distortTypeView(),
                                                         screen->positionSlidersView(), screen->radiusSlider(),
                                                         screen->scaleSlider()};
    ASSERT_EQ(screen->toolbarButtons().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        driver->tap(*screen->toolbarButtons()[i]);
        driver->step();
        // The panels are listed in the order of their buttons, so after tapping button i only
        // panel i may be visible.
        for (size_t j = 0; j < 5; ++j) EXPECT_EQ(panels[j]->isHidden(), i != j) << j;
        EXPECT_FALSE(screen->activeFuncIndicator()->isHidden());
        EXPECT_NEAR(screen->activeFuncIndicator()->center().x, screen->toolbarButtons()[i]->center().x, 1e-9);
        // The centre panel covers the bar until it is closed.
        if (i == 2) {
            driver->tap(*screen->positionSlidersView()->closeButton());
            driver->step();
            EXPECT_TRUE(screen->positionSlidersView()->isHidden());
        }
    }

    // The centre slider moves the marker while dragged, and the filter's centre.
    driver->tap(*screen->toolbarButtons()[2]);
    driver->step();
    auto& slider = *screen->positionSlidersView()->cellX()->slider();
    // Passing nullptr as the view converts to window coordinates, in which the drag below is
    // given.
    const CGRect frame = slider.convertRectToView(slider.bounds(), nullptr);
    const CGRect thumb = slider.currentThumbRect();
    const CGPoint from = slider.convertPointToView({CGRectGetMidX(thumb), CGRectGetMidY(thumb)}, nullptr);
    auto panel = screen->positionSlidersView();
    // The screen's own handler is kept and called first by the wrapper. Measuring before it ran
    // would compare the new position with the marker's previous place.
    auto forward = panel->onChangingBlock;
    bool markerShownWhileDragged = false;
    // The huge start value makes the later check fail if the drag never reaches the callback.
    double lastFollowError = 1e9;
    panel->onChangingBlock = [&, forward](CGPoint position) {
        forward(position);
        markerShownWhileDragged |= !screen->locationImageView()->isHidden();
        // The position is a fraction of the picture, the marker's centre is in points: 0.9 on a
        // player 300 points wide belongs at 270.
        lastFollowError = std::abs(screen->locationImageView()->center().x -
                                   position.x * screen->playerView()->videoPlayer()->bounds().size.width);
    };
    saveScreenshot("distort-2-centre-panel");
    // The drag ends one point inside the slider's right edge at an unchanged height, which is
    // enough to take the centre beyond 0.9.
    driver->drag(from, {CGRectGetMaxX(frame) - 1, from.y}, 10);
    driver->step();
    EXPECT_TRUE(markerShownWhileDragged);
    EXPECT_LT(lastFollowError, 1e-6);
    EXPECT_TRUE(screen->locationImageView()->isHidden());
    saveScreenshot("distort-2-centre-moved");
    auto filter = std::dynamic_pointer_cast<QNDistortBaseFilter>(QNBaseFilter::getCurrFilter());
    ASSERT_TRUE(filter);
    EXPECT_GT(screen->centerX(), 0.9);
    EXPECT_DOUBLE_EQ(filter->centerX(), screen->centerX());

    // Back to the middle for the measurement, and a section [0.8 s, 1.6 s).
    screen->positionSlidersView()->cellX()->slider()->setValue(0.5f);
    // Setting a UISlider's value in code sends no action, so the event is sent by hand. The
    // panel's callback is then called with both coordinates to put the centre back in the middle.
    screen->positionSlidersView()->cellX()->slider()->sendActionsForControlEvents(UIControlEventValueChanged);
    screen->positionSlidersView()->onChangingBlock({0.5, 0.5});
    screen->timeSectionView()->setSectionStartTime(0.8);
    screen->timeSectionView()->setSectionEndTime(1.6);
    // Called once both ends are set. The composition then holds a plain range up to 0.8 s, the
    // effect up to 1.6 s and a plain rest, hence three instructions.
    screen->didEdited();
    ASSERT_EQ(screen->videoComposition()->instructions().size(), 3u);
    driver->advance(0.3);
    saveScreenshot("distort-3-section");

    driver->tap(*screen->topToolbar()->rightBtn());
    // An alert ends the wait as well, so a failed export stops here early and its message is
    // printed by the check on the result.
    const bool ended = driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 120);
    ASSERT_TRUE(ended) << ProgressHUD::status();
    driver->advance(0.2);
    auto result = shareScreen();
    ASSERT_TRUE(result) << (presentedAlert() ? presentedAlert()->message() : "");
    saveScreenshot("distort-4-result");
    auto output = AVURLAsset::URLAssetWithURL(result->videoURL());
    struct Case {
        int stamp;
        bool distorted;
    };
    // At 25 frames a second these stamps are 0.2, 0.6, 1.2 and 1.8 s, so only frame 30 lies in the
    // section.
    for (const Case c : {Case{5, false}, Case{15, false}, Case{30, true}, Case{45, false}}) {
        SCOPED_TRACE(c.stamp);
        auto exported = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(c.stamp, 25));
        auto original = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(c.stamp, 25));
        ASSERT_TRUE(exported);
        ASSERT_TRUE(original);
        const double difference = meanDifference(exported, original);
        if (c.distorted) {
            // Encoding alone shifts colours a little, so a plain frame is allowed a mean
            // difference below 3 and a bulged one must exceed 4. The stamp and the orientation are
            // read from plain frames only, where the picture should be unmoved.
            EXPECT_GT(difference, 4.0);
        } else {
            EXPECT_LT(difference, 3.0);
            EXPECT_EQ(readFrameStamp(exported), c.stamp);
            EXPECT_TRUE(isUpright(exported));
        }
    }
}

}  // namespace
}  // namespace quillon::test
