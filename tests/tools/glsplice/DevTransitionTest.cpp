// The developer transition screen: presented by name, its loop (31 frames a
// pass, 0.1 s apart), the list file's effect and uniforms, the texture
// coordinates its vertex stage hands on, a blank view without a list, and
// the loop ending with the screen.
#include "tests/shell/app/AppFixture.h"
#include "tests/support/ui/ReferenceGallery.h"
#include "tests/widgets/WidgetTestSupport.h"

#include "engine/media/PPImageUtils.h"
#include "platform/animation/CAEAGLLayer.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/gl/GLProgram.h"
#include "platform/ui/UIButton.h"
#include "tools/timeline/devtransition/QNTestTransGLView.h"
#include "tools/timeline/devtransition/QNTestVC.h"
#include "tools/timeline/transitions/QNTransGLView.h"
#include "widgets/panels/PPTopToolbar.h"

#include <cmath>

namespace quillon::test {
namespace {

// Frames of different sizes count as 255 apart, the top of the 8-bit scale, so a wrongly sized
// frame fails the upper-bound checks below. A lower-bound check would accept that 255, so
// establish the sizes first.
double meanDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b) {
    const size_t w = CVPixelBufferGetWidth(a), h = CVPixelBufferGetHeight(a);
    if (w != CVPixelBufferGetWidth(b) || h != CVPixelBufferGetHeight(b)) return 255;
    return meanColourDifference(a, b, w, h);
}

// Averages the three colour channels and leaves alpha out, so opaque black gives 0. A frame
// without pixels would divide zero by zero, and the resulting NaN fails a less-than check.
double meanLevel(const CVPixelBufferRef& frame) {
    double sum = 0;
    for (size_t y = 0; y < CVPixelBufferGetHeight(frame); ++y)
        for (size_t x = 0; x < CVPixelBufferGetWidth(frame); ++x) {
            const BGRAPixel p = pixelAt(frame, x, y);
            sum += (p.red + p.green + p.blue) / 3.0;
        }
    return sum / double(CVPixelBufferGetWidth(frame) * CVPixelBufferGetHeight(frame));
}

// Sets the pictures and the drawable's size but no shader: a test either assigns one itself or
// lets startPlay() take it from the list. The pixel size follows the scale factor, so a side of 64
// at a factor of 2 would give 128.
std::shared_ptr<QNTestTransGLView> viewOf(double side) {
    auto view = std::make_shared<QNTestTransGLView>(CGRectMake(0, 0, side, side));
    view->fromImage = UIImage::imageNamed("trans-a.jpg");
    view->toImage = UIImage::imageNamed("trans-b.jpg");
    view->pixelWidth = view->pixelHeight = side * view->contentScaleFactor();
    return view;
}

TEST(DevTransitionView, APassIs31FramesAPointOneSecondApart) {
    auto view = viewOf(64);
    view->startPlay();
    ASSERT_TRUE(view->transTimer());
    EXPECT_DOUBLE_EQ(view->transTimer()->timeInterval(), 0.1);
    std::vector<double> steps;
    // Calls play() by hand, so the steps don't depend on when the timer fires. 33 calls cover one
    // pass of 31 and the first two steps of the next.
    for (int i = 0; i < 33; ++i) {
        view->play();
        steps.push_back(view->progress);
    }
    view->stop();
    // Call k leaves progress at k/30, so the 31st ends at 31/30, just past 1. The 32nd is back at
    // 1/30 and not at 0.
    for (int k = 1; k <= 31; ++k) EXPECT_NEAR(steps[size_t(k - 1)], k / 30.0, 1e-9) << k;
    EXPECT_NEAR(steps[31], 1 / 30.0, 1e-9);
    EXPECT_NEAR(steps[32], 2 / 30.0, 1e-9);
    EXPECT_FALSE(view->transTimer());
    EXPECT_EQ(view->progress, 0);
}

TEST(DevTransitionView, PlaysTheListsEffectWithItsUniforms) {
    auto view = viewOf(64);
    const auto list = view->getTranstioninfo();
    ASSERT_TRUE(list);
    // Starting loads the effect into the view, and stopping leaves it there, so a single frame can
    // be drawn without the timer.
    view->startPlay();
    view->stop();
    EXPECT_EQ(view->fragmentShaderStr, (*list)["glsl"].get<std::string>());
    EXPECT_EQ(view->otherUniforms, (*list)["uniforms"]);
    // Must come after stop(), which puts progress back to 0.
    view->progress = 0.5;
    view->display();
    ASSERT_TRUE(view->program());
    const auto frame = view->glLayer()->presentedPixelBuffer();
    ASSERT_TRUE(frame);
    EXPECT_EQ(CVPixelBufferGetWidth(frame), size_t(view->pixelWidth));
}

TEST(DevTransitionView, ItsVertexStageHandsOnTheQuadsTextureCoordinates) {
    // Sampled straight through the varyings, the unflipped picture's top row
    // lands on the quad's bottom edge: the picture shows upside down.
    auto view = viewOf(64);
    // The hard switch at 0.5 shows one whole picture at either end of progress, so each can be
    // compared alone, with no blending in the way.
    view->fragmentShaderStr =
        "precision highp float; uniform sampler2D from; uniform sampler2D to; uniform float progress; "
        "varying vec2 fromTexCoord; varying vec2 toTexCoord; "
        "void main() { gl_FragColor = progress < 0.5 ? texture2D(from, fromTexCoord) : texture2D(to, toTexCoord); }";
    const CGSize pixels = CGSizeMake(view->pixelWidth, view->pixelHeight);
    for (const auto& [progress, picture] : {std::pair{0.0, "trans-a.jpg"}, std::pair{1.0, "trans-b.jpg"}}) {
        view->progress = progress;
        view->display();
        ASSERT_TRUE(view->program());
        // The expectation goes through the same scaling to the drawable's size and is then
        // flipped. Drawing and scaling resample separately, hence a small allowed difference and
        // not equality.
        const auto expected = pixelsOf(PPImageUtils::flipImage(PPImageUtils::scaleImage(UIImage::imageNamed(picture), pixels)));
        EXPECT_LT(meanDifference(view->glLayer()->presentedPixelBuffer(), expected), 6) << picture;
    }
}

// Views showing the same picture draw with one texture; the picker's views
// turn their pictures upside down and the developer view does not, so the two
// kinds never share one, whichever comes first.
TEST(DevTransitionView, ViewsShareAPicturesTextureOnlyWhenTheyTurnItAlike) {
    // The two developer views differ in size, so the shared texture checked below shows that the
    // view's size plays no part in sharing.
    auto first = viewOf(64), second = viewOf(32);
    auto picker = std::make_shared<QNTransGLView>(CGRectMake(0, 0, 64, 64));
    // The picker takes the very image objects and pixel size of the first view. Separate textures
    // can then come neither from another picture nor from another size.
    picker->fromImage = first->fromImage;
    picker->toImage = first->toImage;
    picker->pixelWidth = picker->pixelHeight = first->pixelWidth;
    // Reads by window position and not through the varyings. GL counts rows from the bottom, so
    // the lowest pixels sample the first uploaded row; with the picture turned over before upload,
    // it shows upright.
    picker->fragmentShaderStr =
        "precision highp float; uniform sampler2D from; uniform sampler2D to; uniform float progress; "
        "uniform vec2 resolution; void main() { vec2 p = gl_FragCoord.xy / resolution; "
        "gl_FragColor = progress < 0.5 ? texture2D(from, p) : texture2D(to, p); }";
    first->fragmentShaderStr =
        "precision highp float; uniform sampler2D from; uniform sampler2D to; uniform float progress; "
        "varying vec2 fromTexCoord; varying vec2 toTexCoord; "
        "void main() { gl_FragColor = progress < 0.5 ? texture2D(from, fromTexCoord) : texture2D(to, toTexCoord); }";
    second->fragmentShaderStr = first->fragmentShaderStr;
    const std::vector<std::shared_ptr<QNTransGLView>> views{first, second, picker};
    // All three views stay alive until the comparisons, so an equal address means a shared texture
    // and not memory used again after a release.
    for (const auto& view : views) {
        view->progress = 0;
        view->display();
        ASSERT_TRUE(view->program());
        ASSERT_TRUE(view->fromTexture() && view->toTexture());
    }
    EXPECT_EQ(second->fromTexture().get(), first->fromTexture().get());
    EXPECT_EQ(second->toTexture().get(), first->toTexture().get());
    EXPECT_NE(first->fromTexture().get(), first->toTexture().get());
    EXPECT_NE(picker->fromTexture().get(), first->fromTexture().get());
    EXPECT_NE(picker->toTexture().get(), first->toTexture().get());

    const CGSize pixels = CGSizeMake(first->pixelWidth, first->pixelHeight);
    const auto picture = PPImageUtils::scaleImage(UIImage::imageNamed("trans-a.jpg"), pixels);
    // These two checks also prove that both frames have the size of the scaled picture. The lower
    // bound after them therefore measures content and cannot pass on a size mismatch.
    EXPECT_LT(meanDifference(first->glLayer()->presentedPixelBuffer(), pixelsOf(PPImageUtils::flipImage(picture))), 6);
    EXPECT_LT(meanDifference(picker->glLayer()->presentedPixelBuffer(), pixelsOf(picture)), 6);
    EXPECT_GT(meanDifference(picker->glLayer()->presentedPixelBuffer(), first->glLayer()->presentedPixelBuffer()), 20);
}

TEST(DevTransitionView, WithoutAListTheViewStaysBlank) {
    auto view = viewOf(64);
    // The bundle has to be swapped before startPlay(), which is where the view takes its effect
    // from the list.
    view->bundle = std::make_shared<NSBundle>(makeScratchDir("empty-bundle"));
    EXPECT_FALSE(view->getTranstioninfo());
    view->startPlay();
    // Playing without an effect must be harmless: no program is built, yet a frame is still
    // presented, and it is nearly black.
    view->play();
    view->play();
    view->stop();
    EXPECT_FALSE(view->program());
    const auto frame = view->glLayer()->presentedPixelBuffer();
    ASSERT_TRUE(frame);
    EXPECT_LT(meanLevel(frame), 1);
}

// Adds the running app, with its navigation and driver, which the view tests above do without.
class DevTransitionScreen : public AppFixture {};

TEST_F(DevTransitionScreen, PresentedByNameItLoopsUntilClosed) {
    // The lookup goes by string, so a missing registration or a class of another type ends in a
    // null pointer here.
    auto screen = std::dynamic_pointer_cast<QNTestVC>(ClassRegistry<UIViewController>::create("QNTestVC"));
    ASSERT_TRUE(screen);
    navigation().topViewController()->presentViewController(screen, false);
    driver->advance(0.2);
    // The local screen pointer outlives the dismissal, so the view can still be asked for its
    // state after closing.
    const auto& view = screen->transGLView();
    ASSERT_TRUE(view);
    EXPECT_DOUBLE_EQ(view->width(), screen->view()->width());
    EXPECT_DOUBLE_EQ(view->height(), view->width());
    EXPECT_DOUBLE_EQ(view->top(), screen->topToolbar()->bottom());
    // Nothing calls play() here, so three displayed frames show that the screen started the loop
    // itself.
    ASSERT_TRUE(driver->runUntil([&] { return view->displayedFrames() >= 3; }, 30));
    EXPECT_TRUE(view->isPlaying());
    saveScreenshot("devtransition-1-playing");
    // Held a fifth into the pass for the gallery, so the capture does not
    // depend on the clock.
    view->stop();
    // Set after stop(), which would otherwise reset it to 0 and put the wrong moment in the
    // capture.
    view->progress = 0.2;
    view->display();
    driver->advance(0.1);
    expectGalleryEntry(*driver, "devtransition-screen", sourcePath("tests/tools/glsplice/references"));

    // The loop was stopped for the capture. It has to run again, or closing the screen would have
    // nothing to stop.
    view->startPlay();
    driver->tap(*screen->topToolbar()->leftBtn());
    ASSERT_TRUE(driver->runUntil([&] { return !screen->presentingViewController(); }, 10));
    EXPECT_FALSE(view->isPlaying());
    const long shown = view->displayedFrames();
    // Half a second spans about five ticks of 0.1 s, so a timer left running would raise the
    // count.
    driver->advance(0.5);
    EXPECT_EQ(view->displayedFrames(), shown);
}

}  // namespace
}  // namespace quillon::test
