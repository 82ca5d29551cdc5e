// The Filter tool as a user meets it: opened from the workspace on a library
// clip, a look chosen in the strip, its slider moved, the preview followed and
// the export read back; and the list's numbers and the slider-to-filter
// agreement over the whole catalogue.
#include "tests/shell/screens/ToolFlowFixture.h"

#include "engine/filters/QNFilterResHandler.h"
#include "engine/gl/QNBaseFilter.h"
#include "platform/animation/AVPlayerLayer.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UISlider.h"
#include "shell/app/PPActionItemView.h"
#include "tools/effects/QNFilterVC.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

class FilterToolTest : public ToolFlowFixture {
protected:
    // The workspace on the clip, then the Filter tile tapped.
    std::shared_ptr<QNFilterVC> openFilter(const std::shared_ptr<AVAsset>& source) {
        return tapToolTile<QNFilterVC>(source, "QNFilterVC");
    }

    // The frame the preview shows now.
    static CVPixelBufferRef shown(QNFilterVC& screen) { return screen.playerView()->playerLayer()->presentedPixelBuffer(); }

    // A grey background pixel of the stamped picture (right of the marker
    // blocks, above the stamp row).
    static BGRAPixel background(const CVPixelBufferRef& frame) {
        return pixelAt(frame, CVPixelBufferGetWidth(frame) * 8 / 10, CVPixelBufferGetHeight(frame) * 3 / 10);
    }
    static int warmth(const BGRAPixel& pixel) { return pixel.red - pixel.blue; }

    // Taps the strip's cell of the titled entry, scrolling it into view first.
    void tapEntry(QNFilterVC& screen, const std::string& title) {
        const auto& list = *screen.filterListView();
        long index = -1;
        for (size_t i = 0; i < list.filterData().size(); ++i)
            if (list.filterData()[i]->effectTitle == title) index = static_cast<long>(i);
        ASSERT_GE(index, 0) << title;
        list.collectionView()->scrollToItemAtIndexPath({0, index}, UICollectionViewScrollPositionCenteredHorizontally,
                                                       false);
        driver->step();
        auto cell = list.collectionView()->cellForItemAtIndexPath({0, index});
        ASSERT_TRUE(cell) << title;
        driver->tap(*cell);
        driver->step();
    }

    // Drags the slider's thumb to the fraction of its track.
    void dragSlider(UISlider& slider, double fromFraction, double toFraction) {
        const CGRect frame = slider.convertRectToView(slider.bounds(), nullptr);
        const double y = CGRectGetMidY(frame);
        driver->drag({frame.origin.x + fromFraction * frame.size.width, y},
                     {frame.origin.x + toFraction * frame.size.width, y});
        driver->step();
    }
};

TEST_F(FilterToolTest, ANewUserMakesASepiaCopyThatLooksLikeThePausedPreview) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 50, .withAudio = true}, "sepia.mp4");
    ASSERT_TRUE(source);
    const fs::path sourcePath = std::dynamic_pointer_cast<AVURLAsset>(source)->URL();
    const std::string sourceHash = sha256Of(sourcePath);
    auto screen = openFilter(source);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(driver->runUntil([&] { return shown(*screen) != nullptr; }, 120));
    const BGRAPixel plain = background(shown(*screen));
    EXPECT_NEAR(plain.red, plain.blue, 6);
    EXPECT_NEAR(plain.red, plain.green, 6);
    EXPECT_TRUE(screen->filterListView()->slider()->isHidden());
    saveScreenshot("filter-1-opened");

    // Sepia: the slider shows the default and the filter draws at it.
    tapEntry(*screen, "Sepia");
    const auto& slider = *screen->filterListView()->slider();
    ASSERT_FALSE(slider.isHidden());
    EXPECT_FLOAT_EQ(slider.value(), 0.8f);
    ASSERT_TRUE(QNBaseFilter::getCurrFilter());
    EXPECT_FLOAT_EQ(static_cast<float>(*QNBaseFilter::getCurrFilter()->valueForKey("intensity")), slider.value());
    ASSERT_TRUE(driver->runUntil([&] { return warmth(background(shown(*screen))) >= 10; }, 20))
        << warmth(background(shown(*screen)));
    const int atDefault = warmth(background(shown(*screen)));
    saveScreenshot("filter-2-sepia");

    // Paused: dragging to the right end warms the shown frame further.
    dragSlider(*screen->filterListView()->slider(), 0.47, 1.0);
    EXPECT_GT(slider.value(), 1.4f);
    EXPECT_FLOAT_EQ(static_cast<float>(*QNBaseFilter::getCurrFilter()->valueForKey("intensity")), slider.value());
    ASSERT_TRUE(driver->runUntil([&] { return warmth(background(shown(*screen))) > atDefault + 3; }, 20))
        << atDefault << " " << warmth(background(shown(*screen)));
    saveScreenshot("filter-3-stronger");

    // Playing: the next frames follow the slider dragged back down.
    driver->tap(*screen->playerView()->playButton());
    driver->advance(0.2);
    ASSERT_FALSE(screen->isPreviewPaused());
    dragSlider(*screen->filterListView()->slider(), 0.95, 0.0);
    EXPECT_NEAR(slider.value(), 0.1f, 0.05f);
    ASSERT_TRUE(driver->runUntil([&] { return warmth(background(shown(*screen))) < atDefault - 3; }, 20))
        << atDefault << " " << warmth(background(shown(*screen)));
    saveScreenshot("filter-4-playing-weaker");
    // On a busy machine the clip may have played to its end by now, which
    // pauses it as well; a tap then would play it again.
    if (!screen->isPreviewPaused()) driver->tap(*screen->playerView()->playButton());
    ASSERT_TRUE(driver->runUntil([&] { return screen->isPreviewPaused(); }, 20));
    dragSlider(*screen->filterListView()->slider(), 0.0, 0.6);
    ASSERT_TRUE(driver->runUntil(
        [&] {
            return std::abs(*QNBaseFilter::getCurrFilter()->valueForKey("intensity") - slider.value()) < 1e-6 &&
                   warmth(background(shown(*screen))) > atDefault;
        },
        20));
    driver->advance(0.3);
    const BGRAPixel paused = background(shown(*screen));

    // Done: progress, the result screen, a sepia copy with its sound.
    driver->tap(*screen->topToolbar()->rightBtn());
    const bool ended = driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 120);
    ASSERT_TRUE(ended) << "HUD \"" << ProgressHUD::status() << "\" stack " << stackText();
    driver->advance(0.2);
    auto result = shareScreen();
    ASSERT_TRUE(result) << (presentedAlert() ? presentedAlert()->message() : "");
    saveScreenshot("filter-5-result");
    auto output = AVURLAsset::URLAssetWithURL(result->videoURL());
    EXPECT_NEAR(CMTimeGetSeconds(output->duration()), 2.0, 0.05);
    EXPECT_FALSE(output->tracksWithMediaType(AVMediaTypeAudio).empty());
    for (const int stamp : {0, 25, 37, 49}) {
        SCOPED_TRACE(stamp);
        auto frame = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(stamp, 25));
        ASSERT_TRUE(frame);
        EXPECT_EQ(CVPixelBufferGetWidth(frame), 160u);
        // The stamp reads back in order and unmirrored (the colour markers are sepia now).
        EXPECT_EQ(readFrameStamp(frame), stamp);
        const BGRAPixel exported = background(frame);
        // x264 at its preset quality moves flat colours by a few levels.
        EXPECT_NEAR(exported.red, paused.red, 8);
        EXPECT_NEAR(exported.green, paused.green, 8);
        EXPECT_NEAR(exported.blue, paused.blue, 8);
        EXPECT_GT(exported.red, exported.green);
        EXPECT_GT(exported.green, exported.blue);
    }
    EXPECT_EQ(sha256Of(sourcePath), sourceHash);

    // Back in the tool, the preview draws through the filter again.
    navigation().popViewControllerAnimated(false);
    driver->advance(0.2);
    ASSERT_EQ(navigation().topViewController(), screen);
    screen->playerView()->seekToTime(CMTimeMake(1, 1));
    EXPECT_TRUE(driver->runUntil([&] { return warmth(background(shown(*screen))) > atDefault; }, 20));
}

TEST_F(FilterToolTest, EveryEntrysSliderIsTheValueTheFilterDrawsAt) {
    auto source = libraryClip({.width = 64, .height = 36, .frameCount = 5}, "catalogue.mp4");
    ASSERT_TRUE(source);
    auto screen = openFilter(source);
    ASSERT_TRUE(screen);
    auto& list = *screen->filterListView();
    for (long type : {0L, 1L}) {
        list.changeSegment(type);
        for (const auto& entry : list.filterData()) {
            SCOPED_TRACE(entry->effectTitle);
            list.didSelectFilter(entry);
            auto filter = QNBaseFilter::getCurrFilter();
            ASSERT_TRUE(filter);
            EXPECT_EQ(screen->currFilterEffect(), entry);
            if (!entry->adjustProperty) {
                EXPECT_TRUE(list.slider()->isHidden());
                continue;
            }
            const auto& property = *entry->adjustProperty;
            EXPECT_FALSE(list.slider()->isHidden());
            EXPECT_FLOAT_EQ(list.slider()->minimumValue(), static_cast<float>(property.minVal));
            EXPECT_FLOAT_EQ(list.slider()->maximumValue(), static_cast<float>(property.maxVal));
            EXPECT_FLOAT_EQ(list.slider()->value(), static_cast<float>(property.defaultVal));
            const auto applied = filter->valueForKey(property.propertyName);
            ASSERT_TRUE(applied.has_value()) << property.propertyName << " is not a property of " << entry->filterClass;
            EXPECT_FLOAT_EQ(static_cast<float>(*applied), list.slider()->value());
        }
    }

    // Re-tapping the chosen entry keeps filter and value; after a tab switch
    // the entry is new, so its filter is made anew at the default.
    list.changeSegment(0);
    auto sepia = std::find_if(list.filterData().begin(), list.filterData().end(),
                              [](const auto& entry) { return entry->effectTitle == "Sepia"; });
    ASSERT_NE(sepia, list.filterData().end());
    list.didSelectFilter(*sepia);
    const auto first = QNBaseFilter::getCurrFilter();
    list.slider()->setValue(1.2f);
    list.slider()->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_FLOAT_EQ(static_cast<float>(*first->valueForKey("intensity")), 1.2f);
    list.didSelectFilter(*sepia);
    EXPECT_EQ(QNBaseFilter::getCurrFilter(), first);
    EXPECT_FLOAT_EQ(list.slider()->value(), 1.2f);
    list.changeSegment(1);
    list.changeSegment(0);
    for (const auto& entry : list.filterData())
        if (entry->effectTitle == "Sepia") list.didSelectFilter(entry);
    EXPECT_NE(QNBaseFilter::getCurrFilter(), first);
    EXPECT_FLOAT_EQ(list.slider()->value(), 0.8f);
    EXPECT_FLOAT_EQ(static_cast<float>(*QNBaseFilter::getCurrFilter()->valueForKey("intensity")), 0.8f);
}

TEST_F(FilterToolTest, ASourceWithoutPictureIsRefusedAndTheUserGoesBack) {
    auto sound = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::AudioOnly).string());
    const std::string path = sound->URL();
    workspace = std::make_shared<QNActionTypeVC>(sound);
    navigation().pushViewController(workspace, false);
    driver->advance(0.1);
    for (const char* name : {"QNFilterVC", "QNDistortVC", "QNMirrorVC"}) {
        SCOPED_TRACE(name);
        std::shared_ptr<QNActionBaseVC> screen;
        std::shared_ptr<UIAlertController> alert;
        ASSERT_NO_FATAL_FAILURE(pushToolExpectingAlert(name, sound, 2, path, screen, alert));
        EXPECT_EQ(alert->message(), "This video has no picture to edit.");
        if (std::string(name) == "QNFilterVC") saveScreenshot("filter-0-no-picture");
        ASSERT_TRUE(driver->tap("OK"));
        driver->advance(0.3);
        EXPECT_EQ(navigation().topViewController(), workspace) << stackText();
        EXPECT_FALSE(presentedAlert());
    }
}

TEST(FilterListView, SizesItsStripToTheWidthAndKeepsItsBottom) {
    struct Case {
        double width;
        int cells;
        float cellWidth;
    };
    for (const Case c : {Case{375, 4, 81.25f}, Case{320, 4, 67.5f}, Case{414, 5, 70.8f}}) {
        SCOPED_TRACE(c.width);
        QNFilterListView list(CGRectMake(0, 500, c.width, 200));
        const float cellHeight = 1.4f * c.cellWidth;
        const CGSize item = list.collectionView()->collectionViewLayout()->itemSize();
        EXPECT_FLOAT_EQ(static_cast<float>(item.width), c.cellWidth);
        EXPECT_FLOAT_EQ(static_cast<float>(item.height), cellHeight);
        EXPECT_NEAR(list.frame().size.height, 36 + cellHeight + 30 + 40, 1e-4);
        EXPECT_DOUBLE_EQ(CGRectGetMaxY(list.frame()), 700);
        EXPECT_EQ(list.segment()->numberOfSegments(), 2u);
        EXPECT_EQ(list.segment()->titleForSegmentAtIndex(0), "Color");
        EXPECT_EQ(list.segment()->titleForSegmentAtIndex(1), "Effect");
        EXPECT_TRUE(list.slider()->isHidden());
        EXPECT_EQ(list.filterData().size(), 25u);
    }
}

}  // namespace
}  // namespace quillon::test
