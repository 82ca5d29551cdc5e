// The effect screens as a whole: a rebuild for a new source leaves the views
// a fresh screen has, the section picker sits on the button bar, the shown
// frame follows a change paused and playing, the Bulge enlarges the middle
// cell of a grid inside its section only, and the Filter tool's colour looks
// measured on colour patches read back from the export.
#include "tests/tools/effects/EffectToolFixture.h"

#include <cstdlib>
#include <map>
#include <typeinfo>

#include "platform/animation/AVPlayerLayer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"
#include "tools/effects/QNFilterListView.h"
#include "tools/effects/QNPositionSlidersView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

using EffectScreensTest = EffectToolFixture;

std::map<std::string, int> viewKinds(const UIView& view) {
    std::map<std::string, int> kinds;
    for (const auto& subview : view.subviews()) {
        const UIView& shown = *subview;
        ++kinds[typeid(shown).name()];
    }
    return kinds;
}

TEST_F(EffectScreensTest, ARebuildLeavesTheViewsOfAFreshScreen) {
    auto source = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string());
    auto other = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Rotated90).string());
    for (const Tool tool : {Tool::Filter, Tool::Distortion, Tool::Reflection}) {
        SCOPED_TRACE(screenClass(tool));
        auto screen = openTool(tool, source);
        ASSERT_TRUE(screen);
        const auto fresh = viewKinds(*screen->view());
        const size_t panels = screen->allSubToolViews().size();
        if (tool == Tool::Distortion) {
            // The picker: 54 pt tall, its bottom on the bar's top.
            const auto& picker = screen->timeSectionView();
            ASSERT_TRUE(picker);
            const CGRect pickerFrame = picker->convertRectToView(picker->bounds(), nullptr);
            const CGRect barFrame = screen->btnToolbar()->convertRectToView(screen->btnToolbar()->bounds(), nullptr);
            EXPECT_DOUBLE_EQ(pickerFrame.size.height, 54);
            EXPECT_DOUBLE_EQ(CGRectGetMaxY(pickerFrame), barFrame.origin.y);
        }
        for (int i = 0; i < 2; ++i) {
            screen->updateWithAsset(i == 0 ? other : source);
            driver->advance(0.2);
            EXPECT_EQ(viewKinds(*screen->view()), fresh) << "after rebuild " << i + 1;
            EXPECT_EQ(screen->allSubToolViews().size(), panels);
            for (const auto& panel : screen->allSubToolViews())
                EXPECT_EQ(panel->superview().get(), screen->view().get());
        }
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.1);
        QNBaseFilter::setCurrFilter(nullptr);
    }
}

// A marker block of the stamped picture (red top-left, green bottom-left, 20
// px of 160x90) shows at a probe point only when the change has reached the
// shown frame: the Bulge moved onto the red block enlarges it over the probe;
// the mirror turned to the top side reflects the green block over the red.
TEST_F(EffectScreensTest, TheShownFrameFollowsAChangePausedAndPlaying) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 100}, "follow.mp4");
    ASSERT_TRUE(source);
    struct Case {
        Tool tool;
        CGPoint probe;  // pixels of the 160x90 picture
        bool green;     // the colour the probe turns, else red
        std::function<void(QNToolFrameVC&)> change;
    };
    const Case cases[] = {
        {Tool::Distortion, {28, 9}, false,
         [](QNToolFrameVC& screen) {
             auto& distortion = static_cast<QNDistortVC&>(screen);
             distortion.radiusSlider()->setValue(0.25f);
             distortion.radiusSlider()->sendActionsForControlEvents(UIControlEventValueChanged);
             distortion.scaleSlider()->setValue(1.0f);
             distortion.scaleSlider()->sendActionsForControlEvents(UIControlEventValueChanged);
             distortion.positionSlidersView()->onChangingBlock({0.1, 0.1});
             distortion.positionSlidersView()->finishChangedBlock({0.1, 0.1});
         }},
        {Tool::Reflection, {10, 10}, true,
         [this](QNToolFrameVC& screen) {
             driver->tap(*static_cast<QNMirrorVC&>(screen).adjustDisplayLocationBtn());
             driver->step();
             EXPECT_EQ(static_cast<QNMirrorVC&>(screen).adjustDisplayLocationImageName(), "btn_mirror_top");
         }},
    };
    for (const Case& c : cases) {
        for (const bool playing : {false, true}) {
            SCOPED_TRACE(std::string(screenClass(c.tool)) + (playing ? " playing" : " paused"));
            auto screen = openTool(c.tool, source);
            ASSERT_TRUE(screen);
            auto shown = [&] { return screen->playerView()->playerLayer()->presentedPixelBuffer(); };
            auto probeChanged = [&] {
                const CVPixelBufferRef frame = shown();
                if (!frame) return false;
                const auto pixel = pixelAt(frame, size_t(c.probe.x * CVPixelBufferGetWidth(frame) / 160),
                                           size_t(c.probe.y * CVPixelBufferGetHeight(frame) / 90));
                const int strong = c.green ? pixel.green : pixel.red, weak = c.green ? pixel.red : pixel.green;
                return strong > 150 && weak < 100 && pixel.blue < 100;
            };
            ASSERT_TRUE(driver->runUntil([&] { return shown() != nullptr; }, 120));
            if (playing) {
                driver->tap(*screen->playerView()->playButton());
                driver->advance(0.2);
                ASSERT_FALSE(screen->isPreviewPaused());
            }
            EXPECT_FALSE(probeChanged());
            c.change(*screen);
            EXPECT_TRUE(driver->runUntil(probeChanged, 120));
            EXPECT_EQ(screen->isPreviewPaused(), !playing);
            navigation().popToRootViewControllerAnimated(false);
            driver->advance(0.1);
            QNBaseFilter::setCurrFilter(nullptr);
        }
    }
}

// Across the row through the picture's centre: the distance between the grid
// lines left and right of the centre (white pixels on black).
int middleCellWidth(const CVPixelBufferRef& frame) {
    const size_t y = CVPixelBufferGetHeight(frame) / 2, middle = CVPixelBufferGetWidth(frame) / 2;
    auto white = [&](size_t x) { return pixelAt(frame, x, y).green > 128; };
    size_t left = middle, right = middle;
    while (left > 0 && !white(left)) --left;
    while (right + 1 < CVPixelBufferGetWidth(frame) && !white(right)) ++right;
    return static_cast<int>(right - left);
}

TEST_F(EffectScreensTest, TheBulgeEnlargesTheMiddleCellInsideItsSectionOnly) {
    // White lines every 20 px on black, a cell centred on (80, 45); 2 s at 25 fps.
    const fs::path path = makeScratchDir("grid") / "grid.mp4";
    ASSERT_TRUE(makeCachedClip(path, "-f lavfi -i color=c=black:s=160x90:r=25:d=2,format=yuv420p"
                                     ",drawgrid=x=10:y=15:w=20:h=20:t=2:c=white -c:v libx264 -pix_fmt yuv420p"));
    auto source = AVURLAsset::URLAssetWithURL(path.string());
    auto screen = std::static_pointer_cast<QNDistortVC>(openTool(Tool::Distortion, source));
    ASSERT_TRUE(screen);
    screen->radiusSlider()->setValue(0.5f);
    screen->radiusSlider()->sendActionsForControlEvents(UIControlEventValueChanged);
    screen->positionSlidersView()->onChangingBlock({0.5, 0.5});
    screen->positionSlidersView()->finishChangedBlock({0.5, 0.5});
    screen->timeSectionView()->setSectionStartTime(0.8);
    screen->timeSectionView()->setSectionEndTime(1.6);
    screen->didEdited();
    driver->advance(0.2);
    const fs::path exported = exportFromDone(*screen);
    ASSERT_FALSE(exported.empty());
    auto output = AVURLAsset::URLAssetWithURL(exported.string());
    const CVPixelBufferRef plain = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(10, 25));
    ASSERT_TRUE(plain);
    const int plainWidth = middleCellWidth(plain);
    EXPECT_NEAR(plainWidth, 20, 2);
    struct Moment {
        int frame;
        bool inside;
    };
    for (const Moment m : {Moment{10, false}, Moment{19, false}, Moment{21, true}, Moment{30, true}, Moment{39, true},
                           Moment{41, false}, Moment{49, false}}) {
        SCOPED_TRACE(m.frame);
        const CVPixelBufferRef frame = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(m.frame, 25));
        ASSERT_TRUE(frame);
        if (m.inside)
            EXPECT_GT(middleCellWidth(frame), plainWidth + 6);
        else
            EXPECT_NEAR(middleCellWidth(frame), plainWidth, 1);
    }
}

TEST_F(EffectScreensTest, ColourLooksOnPatchesMatchTheirFormulas) {
    // Four flat patches on grey, one second at 25 fps.
    const fs::path path = makeScratchDir("patches") / "patches.mp4";
    ASSERT_TRUE(makeCachedClip(
        path, "-f lavfi -i color=c=0x808080:s=160x96:r=25:d=1,format=yuv420p"
              ",drawbox=x=0:y=0:w=80:h=48:color=0xC04030:t=fill,drawbox=x=80:y=0:w=80:h=48:color=0x40B050:t=fill"
              ",drawbox=x=0:y=48:w=80:h=48:color=0x3050C0:t=fill,drawbox=x=80:y=48:w=80:h=48:color=0xE0D0B0:t=fill"
              " -c:v libx264 -pix_fmt yuv420p"));
    auto source = AVURLAsset::URLAssetWithURL(path.string());
    const CVPixelBufferRef original = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(12, 25));
    ASSERT_TRUE(original);
    const std::pair<size_t, size_t> centres[] = {{40, 24}, {120, 24}, {40, 72}, {120, 72}};

    struct Look {
        const char* title;
        // The exported colour the look makes of a source colour (0..255 each).
        std::function<void(double& r, double& g, double& b)> formula;
    };
    const Look looks[] = {
        {"Invert",
         [](double& r, double& g, double& b) {
             r = 255 - r;
             g = 255 - g;
             b = 255 - b;
         }},
        {"Sepia",  // the sepia matrix mixed in at the slider's 0.8
         [](double& r, double& g, double& b) {
             const double sr = std::min(255.0, 0.393 * r + 0.769 * g + 0.189 * b);
             const double sg = std::min(255.0, 0.349 * r + 0.686 * g + 0.168 * b);
             const double sb = std::min(255.0, 0.272 * r + 0.534 * g + 0.131 * b);
             r += (sr - r) * 0.8;
             g += (sg - g) * 0.8;
             b += (sb - b) * 0.8;
         }},
        {"Greyscale", nullptr},
    };
    auto screen = std::static_pointer_cast<QNFilterVC>(openTool(Tool::Filter, source));
    ASSERT_TRUE(screen);
    auto& list = *screen->filterListView();
    for (const Look& look : looks) {
        SCOPED_TRACE(look.title);
        for (const auto& entry : list.filterData())
            if (entry->effectTitle == look.title) list.didSelectFilter(entry);
        ASSERT_EQ(screen->currFilterEffect()->effectTitle, look.title);
        const fs::path exported = exportFromDone(*screen);
        ASSERT_FALSE(exported.empty());
        const CVPixelBufferRef frame =
            PPVideoUtils::capturePixelBufferFromVideo(AVURLAsset::URLAssetWithURL(exported.string()), CMTimeMake(12, 25));
        ASSERT_TRUE(frame);
        for (const auto& [x, y] : centres) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const BGRAPixel in = pixelAt(original, x, y), out = pixelAt(frame, x, y);
            if (!look.formula) {
                // Grey: one level for all three (x264 moves neutral colours by a step or two).
                EXPECT_LE(std::abs(out.red - out.green), 3);
                EXPECT_LE(std::abs(out.green - out.blue), 3);
                EXPECT_GT(std::max({std::abs(in.red - in.green), std::abs(in.green - in.blue), std::abs(in.red - in.blue)}), 40)
                    << "the patch was coloured";
                continue;
            }
            double r = in.red, g = in.green, b = in.blue;
            look.formula(r, g, b);
            // The export is encoded once more than the source: a few levels.
            EXPECT_NEAR(out.red, r, 8);
            EXPECT_NEAR(out.green, g, 8);
            EXPECT_NEAR(out.blue, b, 8);
        }
        navigation().popViewControllerAnimated(false);
        driver->advance(0.2);
        ASSERT_EQ(navigation().topViewController(), screen);
    }
}

}  // namespace
}  // namespace quillon::test
