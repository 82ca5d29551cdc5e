// Thumbnail strips: counts from the geometry, exact frames in order with their
// tags, and nothing at all for input that has no pictures to show.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/media/PPVideoUtils.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScreen.h"
#include "tests/support/ui/WindowScreen.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "widgets/trimming/PPPelmarBaseView.h"
#include "widgets/trimming/PPThumbnailStrip.h"

using namespace quillon::test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<std::shared_ptr<UIImageView>> thumbnails(const UIView& strip) {
    std::vector<std::shared_ptr<UIImageView>> views;
    for (const auto& view : strip.subviews()) {
        if (auto image = std::dynamic_pointer_cast<UIImageView>(view)) views.push_back(image);
    }
    return views;
}

// Returns as soon as the count is reached and counts subviews of any kind, so callers check the
// exact number of image views afterwards.
bool waitForThumbnails(UIDriver& driver, const UIView& strip, size_t count) {
    return driver.runUntil([&] { return strip.subviews().size() >= count; }, 30);
}

}  // namespace

TEST(ThumbnailStrip, CountWidthAndStepFromTheGeometry) {
    struct Case {
        const char* what;
        CGSize video;
        double duration;
        CGSize strip;
        size_t count;
        double width;
    };
    // A thumbnail is as high as the strip and keeps the video's shape: 45 * 160 / 90 = 80 points.
    // The count is rounded up so that the strip is filled: 240 / 80 = 3, but 241 / 80 = 3.01 gives
    // 4. Geometry that cannot be used gives count 0 and width 0.
    const Case cases[] = {
        {"whole multiple", {160, 90}, 1, {240, 45}, 3, 80},
        {"one point wider", {160, 90}, 1, {241, 45}, 4, 80},
        {"full HD in 300 x 50", {1920, 1080}, 10, {300, 50}, 4, 1920 * 50.0 / 1080},
        {"portrait in 330 x 40", {1080, 1920}, 60, {330, 40}, 15, 22.5},
        {"no video", {0, 0}, 10, {300, 50}, 0, 0},
        {"zero duration", {160, 90}, 0, {300, 50}, 0, 0},
        {"NaN duration", {160, 90}, kNaN, {300, 50}, 0, 0},
        {"infinite duration", {160, 90}, kInf, {300, 50}, 0, 0},
        {"zero width strip", {160, 90}, 1, {0, 50}, 0, 0},
        {"zero height strip", {160, 90}, 1, {300, 0}, 0, 0},
        {"NaN strip", {160, 90}, 1, {kNaN, 50}, 0, 0},
        {"negative strip", {160, 90}, 1, {-300, 50}, 0, 0},
        {"16 x 4000 video: one thumbnail per pixel column", {16, 4000}, 1, {330, 40}, 990, 1.0 / 3},
    };
    for (const auto& c : cases) {
        // The last argument is the pixels per point, as the narrowest video shows: 40 * 16 / 4000
        // = 0.16 points is less than a pixel, so the width is held at 1/3 point and 330 points
        // take 990 thumbnails. Without that floor the count would grow with the video's height.
        const auto layout = PPThumbnailStrip::layoutFor(c.video, c.duration, c.strip, 3);
        EXPECT_EQ(layout.count, c.count) << c.what;
        EXPECT_NEAR(layout.thumbnailWidth, c.width, 1e-9) << c.what;
        EXPECT_TRUE(std::isfinite(layout.thumbnailWidth) && std::isfinite(layout.stepSeconds)) << c.what;
        if (c.count) {
            EXPECT_NEAR(layout.stepSeconds, c.duration / double(c.count), 1e-12) << c.what;
        }
    }
}

TEST(ThumbnailStrip, FillsExactFramesInOrderWithTags) {
    WindowScreen screen(320, 200);
    const auto asset = widgetClip("strip", {.width = 320, .height = 180, .frameCount = 30, .framesPerSecond = 10});  // 3 s
    // 240 points hold three 80 point thumbnails exactly; 241 need a fourth, of which one point
    // shows. It keeps its full width, so the strip has to clip.
    for (const double width : {240.0, 241.0}) {
        auto strip = std::make_shared<UIView>(CGRectMake(0, 0, width, 45));
        screen.window->addSubview(strip);
        PPVideoUtils::addFrames(asset, strip);
        EXPECT_TRUE(strip->clipsToBounds());
        // The expected frames are 0, 10, 20 for three thumbnails and 0, 7, 15, 22 for four; the
        // last one is 22.5 cut down.
        const size_t n = width == 240 ? 3 : 4;
        ASSERT_TRUE(waitForThumbnails(screen.driver, *strip, n)) << width;
        // The condition is never true, so this just lets the time limit run out: a surplus
        // thumbnail gets time to arrive before the exact count is taken.
        screen.driver.runUntil([] { return false; }, 0.1);
        const auto views = thumbnails(*strip);
        ASSERT_EQ(views.size(), n) << width;
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(views[i]->tag(), long(100 + i));
            EXPECT_EQ(views[i]->frame(), CGRectMake(80.0 * double(i), 0, 80, 45));
            const auto pixels = pixelsOf(views[i]->image());
            ASSERT_TRUE(pixels) << "thumbnail " << i;
            // Decoded at the strip's pixel size, not the video's.
            EXPECT_EQ(pixels->height(), size_t(45 * UIScreen::mainScreen()->scale()));
            // Frame i / n of 30 frames, cut down to a whole frame.
            EXPECT_EQ(readFrameStamp(pixels), int(30 * i / n)) << "thumbnail " << i << " of " << n;
        }
        strip->removeFromSuperview();
    }
}

TEST(ThumbnailStrip, InputWithoutPicturesMakesNoThumbnails) {
    WindowScreen screen(320, 200);
    const std::pair<const char*, std::shared_ptr<AVAsset>> cases[] = {
        {"sound only", assetAt(mediaFixture(MediaFixture::AudioOnly))},
        {"missing file", assetAt(mediaFixture(MediaFixture::Missing))},
        {"text file", assetAt(mediaFixture(MediaFixture::TextFile))},
        {"no asset", nullptr},
    };
    std::vector<std::shared_ptr<UIView>> strips;
    for (const auto& [what, asset] : cases) {
        auto strip = std::make_shared<UIView>(CGRectMake(0, 0, 300, 40));
        PPVideoUtils::addFrames(asset, strip);
        auto widget = std::make_shared<PPPelmarBaseView>(CGRectMake(0, 0, 300, 60), asset);
        auto widgetStrip = std::make_shared<UIView>(CGRectMake(0, 0, 300, 40));
        // The widget's addFrames() is a second way in, so it gets a strip of its own beside the
        // utility's.
        widget->addFrames(asset, widgetStrip);
        // NaN is the one value that does not equal itself, so this comparison fails for it alone.
        EXPECT_EQ(widget->videoDuration(), widget->videoDuration()) << what << ": never NaN";
        strips.push_back(strip);
        strips.push_back(widgetStrip);
    }
    // Zero-sized strips over a real clip.
    for (const CGSize size : {CGSizeMake(0, 40), CGSizeMake(300, 0)}) {
        // A real clip with one side at 0: here the geometry, not the asset, has to stop the work.
        auto strip = std::make_shared<UIView>(CGRect{{0, 0}, size});
        PPVideoUtils::addFrames(
            widgetClip("strip", {.width = 320, .height = 180, .frameCount = 30, .framesPerSecond = 10}), strip);
        strips.push_back(strip);
    }
    // Thumbnails arrive later, through the run loop, so an emptiness check made at once would pass
    // even if some were on their way.
    screen.driver.runUntil([] { return false; }, 0.3);
    for (const auto& strip : strips) EXPECT_TRUE(strip->subviews().empty());
}

TEST(ThumbnailStrip, CorruptFramesLeaveEmptyThumbnails) {
    WindowScreen screen(320, 200);
    auto strip = std::make_shared<UIView>(CGRectMake(0, 0, 320, 45));
    auto asset = assetAt(mediaFixture(MediaFixture::CorruptFrame));
    PPVideoUtils::addFrames(asset, strip);
    // A frame that cannot be decoded still gets its view, and the views after it keep their tags.
    // Only the views are checked, not whether they hold an image.
    ASSERT_TRUE(waitForThumbnails(screen.driver, *strip, 4));
    const auto views = thumbnails(*strip);
    ASSERT_EQ(views.size(), 4u);
    for (size_t i = 0; i < views.size(); ++i) EXPECT_EQ(views[i]->tag(), long(100 + i));
}

TEST(PelmarBaseView, TransformsMatchTheUtilitiesAndCompleteTheTranslation) {
    auto upright = std::make_shared<PPPelmarBaseView>(assetAt(mediaFixture(MediaFixture::Stamped)));
    EXPECT_EQ(upright->videoSize(), CGSizeMake(160, 90));
    EXPECT_NEAR(upright->videoDuration(), 1.0, 1e-9);
    EXPECT_GT(upright->timeScale(), 0);
    EXPECT_EQ(upright->margin(), 10);
    const auto track = firstTrackOf(upright->asset(), AVMediaTypeVideo);
    // An upright track has no turn to undo, so the transform is the bare scale with no
    // translation.
    EXPECT_EQ(upright->getScaleTransform(track, 2, 3), CGAffineTransformMakeScale(2, 3));

    auto turned = std::make_shared<PPPelmarBaseView>(assetAt(mediaFixture(MediaFixture::Rotated90)));
    const auto turnedTrack = firstTrackOf(turned->asset(), AVMediaTypeVideo);
    // The size is reported as seen, after the turn, not as stored.
    EXPECT_EQ(turned->videoSize(), CGSizeMake(160, 90));
    // Unequal factors matter here: a swap of the two axes would pass unnoticed with equal ones.
    for (const auto& [sx, sy] : {std::pair{1.0f, 1.0f}, std::pair{2.0f, 0.5f}}) {
        EXPECT_EQ(turned->getScaleTransform(turnedTrack, sx, sy), PPVideoUtils::getScaleTransform(turnedTrack, sx, sy));
        EXPECT_EQ(turned->getScaleTransformForLB(turnedTrack, sx, sy),
                  PPVideoUtils::getScaleTransformForLB(turnedTrack, sx, sy));
    }
    // A quarter turn moved right by the natural height.
    const CGAffineTransform t = turned->getTransform(turnedTrack);
    // This quarter turn sends y to -y on the x axis, so the picture lies between -height and 0;
    // adding the natural height brings it back to 0.
    EXPECT_NEAR(t.tx, turnedTrack->naturalSize().height, 1e-9);
    EXPECT_EQ(turned->getTransformOfAsset(turned->asset()), PPVideoUtils::getTransformOfAsset(turned->asset()));

    // The completed preferred transform maps the stored picture onto the
    // upright rectangle at the origin.
    for (const auto fixture : {MediaFixture::Rotated90, MediaFixture::Rotated180, MediaFixture::Rotated270}) {
        auto view = std::make_shared<PPPelmarBaseView>(assetAt(mediaFixture(fixture)));
        const auto videoTrack = firstTrackOf(view->asset(), AVMediaTypeVideo);
        const CGAffineTransform completed = view->getTransform2(videoTrack);
        const CGRect placed = CGRectApplyAffineTransform(
            CGRect{{0, 0}, videoTrack->naturalSize()}, completed);
        // A turn about the origin alone leaves the picture at negative coordinates, a half turn on
        // both axes. The three turns must end at (0, 0) and 160 wide, which for the quarter turns
        // is the stored height.
        EXPECT_NEAR(placed.origin.x, 0, 1e-9);
        EXPECT_NEAR(placed.origin.y, 0, 1e-9);
        EXPECT_NEAR(placed.size.width, 160, 1e-9);
    }
    EXPECT_EQ(upright->getTransform2(nullptr), CGAffineTransformIdentity);
    EXPECT_EQ(PPPelmarBaseView::printTransform(CGAffineTransformMake(1, 0, 0, 1, 2.5, -3)),
              "a: 1.000000; b: 0.000000; c: 0.000000; d: 1.000000; tx: 2.500000; ty: -3.000000 ");

    // Without an asset the view can still be built and asked: it answers with zeros and identity.
    auto empty = std::make_shared<PPPelmarBaseView>(nullptr);
    EXPECT_EQ(empty->videoDuration(), 0);
    EXPECT_EQ(empty->videoSize(), CGSizeZero);
    EXPECT_EQ(empty->getTransformOfAsset(nullptr), CGAffineTransformIdentity);
}
