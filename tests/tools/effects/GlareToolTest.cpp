// The BlingBling tool from the workspace on white dots over black: each
// slider reaches the filter, grey toggles and its button image, the paused
// preview redraws with a change, and the export holds a star round each dot
// and nothing elsewhere, as long as the source and with its sound.
#include "tests/shell/screens/ToolFlowFixture.h"

#include "engine/gl/QNBaseFilter.h"
#include "platform/graphics/UIImage.h"
#include "platform/animation/AVPlayerLayer.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UISlider.h"
#include "tests/support/ui/ReferenceGallery.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "tools/effects/glare/QNFlareFilter.h"
#include "tools/effects/glare/QNFlareVC.h"

#include <algorithm>

namespace quillon::test {
namespace {

// Two 8 x 8 white dots on black, centred at (80, 60) and (240, 120).
const char* const kDotsGraph =
    "color=c=black:s=320x180:r=25,drawbox=x=76:y=56:w=8:h=8:color=white:t=fill,"
    "drawbox=x=236:y=116:w=8:h=8:color=white:t=fill";
constexpr int kDots[2][2] = {{80, 60}, {240, 120}};

int brightness(const BGRAPixel& p) { return p.red + p.green + p.blue; }

// Summed brightness on the four diagonals and on the four axes, d pixels out.
std::pair<int, int> diagonalsAndAxes(const CVPixelBufferRef& frame, int cx, int cy, int d) {
    const int k = d * 707 / 1000;
    int diagonals = 0, axes = 0;
    for (const auto& [sx, sy] : {std::pair{1, 1}, {1, -1}, {-1, 1}, {-1, -1}})
        diagonals += brightness(pixelAt(frame, size_t(cx + sx * k), size_t(cy + sy * k)));
    for (const auto& [sx, sy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        axes += brightness(pixelAt(frame, size_t(cx + sx * d), size_t(cy + sy * d)));
    return {diagonals, axes};
}

class GlareToolTest : public ToolFlowFixture {
protected:
    static void slide(ValueTrackingSlider& slider, float value) {
        slider.setValue(value);
        slider.sendActionsForControlEvents(UIControlEventValueChanged);
        slider.sendActionsForControlEvents(UIControlEventTouchUpInside);
    }

    static CVPixelBufferRef shown(QNFlareVC& screen) { return screen.playerView()->playerLayer()->presentedPixelBuffer(); }
    // The preview's glare beside the first dot, on its diagonal.
    static int glareShown(QNFlareVC& screen) {
        const CVPixelBufferRef frame = shown(screen);
        return frame ? brightness(pixelAt(frame, kDots[0][0] + 12, kDots[0][1] + 12)) : -1;
    }
};

TEST_F(GlareToolTest, SlidersGreyAndAnExportWithAStarRoundEachDot) {
    auto source = libraryClipDrawn(kDotsGraph, 1, true, "dots.mp4");
    ASSERT_TRUE(source);
    auto screen = tapToolTile<QNFlareVC>(source, "QNFlareVC");
    ASSERT_TRUE(screen);
    driver->advance(0.3);
    auto filter = screen->currFlareFilter();
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->inputTextureSize(), CGSizeMake(320, 180));

    // Each button shows its own slider alone; each slider reaches the filter.
    struct Step {
        size_t button;
        std::shared_ptr<ValueTrackingSlider> slider;
        float value;
        std::function<double()> read;
        double expected;
    };
    const Step steps[] = {
        {0, screen->steakCountSlider(), 4.5f, [&] { return filter->streakCount(); }, 5},
        {0, screen->steakCountSlider(), 4, [&] { return filter->streakCount(); }, 4},
        {1, screen->rotateRateSlider(), 5.9f, [&] { return filter->streakRotateRate(); }, 5},
        {1, screen->rotateRateSlider(), 0, [&] { return filter->streakRotateRate(); }, 0},
        {2, screen->steakIntensitySlider(), 8, [&] { return filter->streakIntensity(); }, 8},
        {3, screen->spotIntensitySlider(), 6.5f, [&] { return filter->spotIntensity(); }, 6},
        {4, screen->hlThresholdSlider(), 1, [&] { return filter->hlThreshold(); }, 0.7},
    };
    const std::shared_ptr<ValueTrackingSlider> sliders[] = {screen->steakCountSlider(), screen->rotateRateSlider(),
                                                            screen->steakIntensitySlider(), screen->spotIntensitySlider(),
                                                            screen->hlThresholdSlider()};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.button);
        driver->tap(*screen->toolbarButtons()[step.button]);
        driver->step();
        for (const auto& slider : sliders) EXPECT_EQ(slider->isHidden(), slider != step.slider);
        slide(*step.slider, step.value);
        EXPECT_NEAR(step.read(), step.expected, 1e-6);
    }
    saveScreenshot("bling-1-threshold");

    // Grey on and off: the filter follows, the button shows the state, the panel stays.
    for (const bool grey : {true, false}) {
        driver->tap(*screen->hlGrayScaleBtn());
        driver->step();
        EXPECT_EQ(screen->hlGrayScale(), grey);
        EXPECT_EQ(filter->hlGrayScale(), grey);
        EXPECT_EQ(screen->hlGrayScaleBtn()->imageForState(UIControlStateNormal),
                  UIImage::imageNamed(grey ? "btn_bling_gray" : "btn_bling_color"));
        EXPECT_FALSE(screen->hlThresholdSlider()->isHidden());
    }

    // Paused, a change redraws the frame shown: the glare drops to what the
    // afterglow keeps (a fifth), then comes back. Each redraw adds a fifth of
    // the afterglow, so how bright it shows depends on how many redraws the
    // machine's speed let through (447 on a quiet machine, 318 on a busy
    // one): the levels are compared with each other, and black is near 0.
    ASSERT_TRUE(screen->isPreviewPaused());
    ASSERT_TRUE(driver->runUntil([&] { return glareShown(*screen) > 200; }, 30)) << glareShown(*screen);
    driver->advance(0.3);
    const int strong = glareShown(*screen);
    slide(*screen->steakIntensitySlider(), 0);
    slide(*screen->spotIntensitySlider(), 0);
    EXPECT_TRUE(driver->runUntil([&] { return glareShown(*screen) >= 0 && glareShown(*screen) < strong * 0.6; }, 30))
        << glareShown(*screen) << " after " << strong;
    driver->advance(0.3);
    const int weak = glareShown(*screen);
    slide(*screen->steakIntensitySlider(), 8);
    slide(*screen->spotIntensitySlider(), 5);
    EXPECT_TRUE(driver->runUntil([&] { return glareShown(*screen) > std::max(150, 2 * weak); }, 30))
        << glareShown(*screen) << " after " << weak;
    saveScreenshot("bling-2-glare");

    // Done: progress, then the result screen with the file.
    driver->tap(*screen->topToolbar()->rightBtn());
    EXPECT_TRUE(driver->runUntil([&] { return ProgressHUD::isVisible() || shareScreen(); }, 20));
    ASSERT_TRUE(driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 180))
        << ProgressHUD::status();
    driver->advance(0.2);
    auto result = shareScreen();
    ASSERT_TRUE(result) << (presentedAlert() ? presentedAlert()->message() : "");
    saveScreenshot("bling-3-result");

    const auto frames = readVideoFrames(result->videoURL());
    EXPECT_EQ(frames.size(), readVideoFrames(std::dynamic_pointer_cast<AVURLAsset>(source)->URL()).size());
    auto output = AVURLAsset::URLAssetWithURL(result->videoURL());
    EXPECT_NEAR(CMTimeGetSeconds(output->duration()), CMTimeGetSeconds(source->duration()), 0.05);
    EXPECT_TRUE(PPVideoUtils::firstAudioTrack(output));
    ASSERT_FALSE(frames.empty());
    for (const size_t index : {size_t(0), frames.size() / 2, frames.size() - 1}) {
        SCOPED_TRACE(index);
        const CVPixelBufferRef frame = frames[index].pixels;
        ASSERT_EQ(CVPixelBufferGetWidth(frame), 320u);
        for (const auto& dot : kDots) {
            for (const int d : {14, 22}) {
                const auto [diagonals, axes] = diagonalsAndAxes(frame, dot[0], dot[1], d);
                EXPECT_GT(diagonals, axes + 4 * 40) << "dot (" << dot[0] << ", " << dot[1] << ") at " << d;
            }
        }
        for (const auto& [x, y] : {std::pair{160, 90}, {20, 170}, {300, 10}})
            EXPECT_LT(brightness(pixelAt(frame, size_t(x), size_t(y))), 60) << x << ", " << y;
    }
}

TEST_F(GlareToolTest, ReferenceGalleryWithTheCountSliderOpen) {
    auto source = libraryClipDrawn(kDotsGraph, 1, false, "gallery-dots.mp4");
    auto screen = tapToolTile<QNFlareVC>(source, "QNFlareVC");
    ASSERT_TRUE(screen);
    driver->tap(*screen->toolbarButtons()[0]);
    // A hang guard: the first glare frame in the process compiles its programs.
    ASSERT_TRUE(driver->runUntil([&] { return glareShown(*screen) > 100; }, 120)) << glareShown(*screen);
    driver->advance(0.3);
    expectGalleryEntry(*driver, "bling-count-slider", sourcePath("tests/tools/effects/references"));
}


// A 30 x 30 white square on dark grey in a 1080p clip, as a phone or a screen
// recorder gives it: with the intensities at their highest, the star's arms
// reach well beyond the square's corners in the preview and in the export, at
// either end of the threshold slider (at 0 only the brightest pixels glow,
// and pure white is among them).
TEST_F(GlareToolTest, AWhiteSquareOnDarkGreyGlaresAt1080pAtEitherEndOfTheThreshold) {
    constexpr int kWidth = 1920, kHeight = 1080, kHalf = 15, kCx = kWidth / 2, kCy = kHeight / 2;
    const std::string graph = "color=c=0x202020:s=1920x1080:r=25,drawbox=x=" + std::to_string(kCx - kHalf) +
                              ":y=" + std::to_string(kCy - kHalf) + ":w=30:h=30:color=white:t=fill";
    auto source = libraryClipDrawn(graph, 0.4, false, "square-1080p.mp4");
    ASSERT_TRUE(source);
    auto screen = tapToolTile<QNFlareVC>(source, "QNFlareVC");
    ASSERT_TRUE(screen);
    auto filter = screen->currFlareFilter();
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->inputTextureSize(), CGSizeMake(kWidth, kHeight));
    // A hang guard: the first glare frame in the process compiles its programs.
    ASSERT_TRUE(driver->runUntil([&] { return shown(*screen) != nullptr; }, 120));
    const int background = brightness(pixelAt(shown(*screen), 100, 100));
    ASSERT_LT(background, 3 * 40);

    // The dimmest of the four arms d pixels out from the square's corners, on
    // the diagonals (the default star), and the brightest point on the axes.
    auto arms = [&](const CVPixelBufferRef& frame, int d) {
        const int k = d * 707 / 1000;
        int dimmest = 3 * 255, axes = 0;
        for (const auto& [sx, sy] : {std::pair{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}) {
            dimmest = std::min(dimmest, brightness(pixelAt(frame, size_t(kCx + sx * (kHalf + k)),
                                                          size_t(kCy + sy * (kHalf + k)))));
            axes = std::max(axes, brightness(pixelAt(frame, size_t(kCx + sx * (kHalf + d)), size_t(kCy))));
        }
        return std::pair{dimmest, axes};
    };
    auto starShown = [&](int margin) {
        const CVPixelBufferRef frame = shown(*screen);
        return frame && arms(frame, 40).first > background + margin;
    };
    for (const float threshold : {1.0f, 0.0f}) {
        SCOPED_TRACE(threshold);
        // Dark first, so the star seen next is drawn with the new threshold.
        driver->tap(*screen->toolbarButtons()[2]);
        slide(*screen->steakIntensitySlider(), 0);
        slide(*screen->spotIntensitySlider(), 0);
        ASSERT_TRUE(driver->runUntil([&] { return shown(*screen) && !starShown(30); }, 60));
        driver->tap(*screen->toolbarButtons()[4]);
        slide(*screen->hlThresholdSlider(), threshold);
        slide(*screen->steakIntensitySlider(), 20);
        slide(*screen->spotIntensitySlider(), 30);
        EXPECT_TRUE(driver->runUntil([&] { return starShown(3 * 40); }, 60))
            << "threshold " << filter->hlThreshold() << ": " << arms(shown(*screen), 40).first << " against "
            << background;
        for (const int d : {30, 40, 60}) {
            const auto [dimmest, axes] = arms(shown(*screen), d);
            EXPECT_GT(dimmest, background + 3 * 20) << d;
            EXPECT_GT(dimmest, axes) << d;
        }
    }
    EXPECT_FLOAT_EQ(filter->hlThreshold(), 1.0f);
    saveScreenshot("bling-4-square-1080p");

    driver->tap(*screen->topToolbar()->rightBtn());
    ASSERT_TRUE(driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 600))
        << ProgressHUD::status();
    auto result = shareScreen();
    ASSERT_TRUE(result) << (presentedAlert() ? presentedAlert()->message() : "");
    const auto frames = readVideoFrames(result->videoURL());
    ASSERT_FALSE(frames.empty());
    // The last frame carries no afterglow of the preview: its star is its own.
    for (const size_t index : {frames.size() / 2, frames.size() - 1}) {
        SCOPED_TRACE(index);
        const CVPixelBufferRef frame = frames[index].pixels;
        ASSERT_EQ(CVPixelBufferGetWidth(frame), size_t(kWidth));
        for (const int d : {30, 40, 60}) {
            const auto [dimmest, axes] = arms(frame, d);
            EXPECT_GT(dimmest, background + 3 * 20) << d;
            EXPECT_GT(dimmest, axes) << d;
        }
        EXPECT_LT(brightness(pixelAt(frame, 100, 100)), background + 10) << "far from the square";
    }
}

}  // namespace
}  // namespace quillon::test
