// The Crop tool: points to pixels, the layer transform of each turned source
// read back through the reader, and the screen from its tile: a ratio, a
// corner and the rectangle dragged, exported and read back.
#include "tests/tools/timeline/GeometryToolFixture.h"

#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAssetReaderOutput.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UILabel.h"
#include "tools/timeline/crop/CLClippingCircle.h"
#include "tools/timeline/crop/PPClippingPanel.h"
#include "tools/timeline/crop/QNCropVC.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Adds nothing to the fixture beyond a suite name for the tests that need clips or the app. The
// CropMapping tests are plain TESTs because they call only static functions of QNCropVC.
class CropToolTest : public GeometryToolFixture {};

TEST(CropMapping, PointsToEvenPixels) {
    struct Case {
        double rectWidth, pictureWidth, pixels;
        double expected;
    };
    // Points are scaled to pixels, then cut down to an even number, with 2 as the floor. 99.9 of
    // 320 points on 1920 pixels is 599.4, which becomes 598, not the nearer 600. 0.5 of 320 on 16
    // is 0.025, which would be 0 without the floor. A full-width crop of 63 pixels gives 62.
    for (const Case& c : {Case{100, 320, 1920, 600}, Case{99.9, 320, 1920, 598}, Case{541, 1920, 1920, 540},
                          Case{0.5, 320, 16, 2}, Case{320, 320, 63, 62}}) {
        // The same numbers go in for both axes, so a single expected value checks width and height
        // alike.
        const CGSize size = QNCropVC::croppedPixelSize({c.rectWidth, c.rectWidth}, {c.pictureWidth, c.pictureWidth},
                                                       {c.pixels, c.pixels});
        EXPECT_EQ(size.width, c.expected) << c.rectWidth << " of " << c.pictureWidth << " points on " << c.pixels;
        EXPECT_EQ(size.height, c.expected);
    }
}

TEST(CropMapping, EveryTurnOfTheTrackLandsTheCropCornerAtTheOrigin) {
    // A 1080 x 1920 display picture (stored 1920 x 1080 and turned), crop at
    // (100, 200): the upright point (100 + u, 200 + v) lands on (u, v)
    // whatever translation the preferred transform carries.
    const CGSize N{1080, 1920};
    struct Case {
        const char* name;
        CGAffineTransform preferred;
        CGSize display;
    };
    // The second case is the same quarter turn as the first with a different translation. Both
    // must give the same result, which shows that only the turn is taken from the track and the
    // shift is worked out from the display size.
    const Case cases[] = {
        {"90", {0, 1, -1, 0, 1080, 0}, {1080, 1920}},
        {"90 with an odd translation", {0, 1, -1, 0, 7, -3}, {1080, 1920}},
        {"180", {-1, 0, 0, -1, 1080, 1920}, {1080, 1920}},
        {"270", {0, -1, 1, 0, 0, 1920}, {1080, 1920}},
        {"upright", {1, 0, 0, 1, 0, 0}, {1080, 1920}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last two arguments are the crop's left and top in upright display pixels, not in
        // stored ones.
        const CGAffineTransform t = QNCropVC::cropTransform(c.preferred, c.display, 100, 200);
        // The stored point that the preferred transform (as a turn about the
        // picture, its own translation ignored) shows upright at (100 + u, 200 + v).
        for (const CGPoint uv : {CGPointMake(0, 0), CGPointMake(10, 30), CGPointMake(500, 900)}) {
            // (X, Y) is the point in the upright picture, and (u, v) the same point measured from
            // the crop's corner.
            const double X = 100 + uv.x, Y = 200 + uv.y;
            CGPoint stored;
            // Undoes the turn by hand, without using the transform's translation. For 90 degrees
            // and (u, v) = (0, 0), the upright point (100, 200) is stored at (200, 1080 - 100) =
            // (200, 980), and the crop transform must bring that to (0, 0). Each turn is
            // recognised by the one matrix entry that sets it apart in the table above.
            if (c.preferred.b == 1) stored = {Y, N.width - X};
            else if (c.preferred.a == -1) stored = {N.width - X, N.height - Y};
            else if (c.preferred.b == -1) stored = {N.height - Y, X};
            else stored = {X, Y};
            const CGPoint out = CGPointApplyAffineTransform(stored, t);
            EXPECT_NEAR(out.x, uv.x, 1e-9);
            EXPECT_NEAR(out.y, uv.y, 1e-9);
        }
    }
}

TEST_F(CropToolTest, TurnedSourcesCropFromTheUprightPixelThroughTheReader) {
    // All four turns go through the same checks with the same numbers, so an error in one turn
    // shows up as a difference from the others.
    for (const int degrees : {0, 90, 180, 270}) {
        SCOPED_TRACE(degrees);
        const fs::path path = makeScratchDir("crop-turned") / ("turned" + std::to_string(degrees) + ".mp4");
        makeStampedClip(path, {.width = 160, .height = 90, .frameCount = 5, .displayRotationDegrees = degrees});
        auto asset = assetAt(path);
        auto track = firstTrackOf(asset, AVMediaTypeVideo);
        ASSERT_TRUE(track);
        const CGSize display = PPVideoUtils::getSizeOfAsset(asset);
        // The display size is 160 x 90 for every turn, which is what lets one crop rectangle serve
        // all four. The crop of 100 x 70 at (10, 10) stays inside it, ending at (110, 80).
        ASSERT_EQ(display, CGSizeMake(160, 90));
        auto composition = AVMutableVideoComposition::videoComposition();
        composition->setRenderSize({100, 70});
        composition->setFrameDuration(CMTimeMake(1, 25));
        auto instruction = AVMutableVideoCompositionInstruction::videoCompositionInstruction();
        // The instruction spans the whole clip, so the first frame, the one read below, is covered
        // by it.
        instruction->setTimeRange(CMTimeRangeMake(kCMTimeZero, asset->duration()));
        auto layer = AVMutableVideoCompositionLayerInstruction::videoCompositionLayerInstructionWithAssetTrack(track);
        // Set at time zero, so the crop holds from the first frame on.
        layer->setTransform(QNCropVC::cropTransform(track->preferredTransform(), display, 10, 10), kCMTimeZero);
        instruction->setLayerInstructions({layer});
        composition->setInstructions({instruction});

        auto reader = AVAssetReader::assetReaderWithAsset(asset, nullptr);
        auto output = AVAssetReaderVideoCompositionOutput::assetReaderVideoCompositionOutputWithVideoTracks({track}, nullptr);
        output->setVideoComposition(composition);
        reader->addOutput(output);
        ASSERT_TRUE(reader->startReading());
        // Only the first frame is read; it is compared with source frame 0 below.
        auto sample = output->copyNextSampleBuffer();
        ASSERT_TRUE(sample);
        const auto frame = sample->imageBuffer();
        ASSERT_EQ(CVPixelBufferGetWidth(frame), 100u);
        ASSERT_EQ(CVPixelBufferGetHeight(frame), 70u);
        // Red marker at upright (0..20, 0..20): the output's (0..10, 0..10); green at rows 60..70.
        EXPECT_GT(pixelAt(frame, 4, 4).red, 150);
        // Output (4, 4) is upright (14, 14), inside the red marker. A crop taken from the wrong
        // corner of a turned picture would show another colour here.
        EXPECT_LT(pixelAt(frame, 4, 4).green, 100);
        EXPECT_GT(pixelAt(frame, 4, 66).green, 150);
        EXPECT_LT(pixelAt(frame, 4, 66).red, 100);
        // Output x = 16 is upright x = 26, past the marker's edge at 20. Without the shift of 10
        // the marker would still cover this point.
        EXPECT_LT(pixelAt(frame, 16, 4).red, 120) << "grey beyond the marker";
        // Compares the frame as a whole: each output pixel is matched with the source pixel 10 to
        // the right and 10 down. This catches a mirrored or slightly shifted picture that the few
        // marker points could miss.
        EXPECT_LT(mappedDifference(frame, uprightFrame(asset, 0), [](double x, double y) { return CGPointMake(x + 10, y + 10); }),
                  8.0);
    }
}

TEST_F(CropToolTest, ARatioACornerAndTheRectangleDraggedExportExactlyThatRectangle) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 20, .withAudio = true}, "crop.mp4");
    ASSERT_TRUE(source);
    auto screen = openFromTile<QNCropVC>(source, "QNCropVC");
    ASSERT_TRUE(screen);
    driver->advance(0.3);
    EXPECT_EQ(screen->resolutionLbl()->text(), "320x180");
    EXPECT_EQ(screen->croppedPixelWidth(), 320);
    const auto& picture = *screen->playerView()->videoPlayer();
    EXPECT_EQ(screen->gridView()->frame(), picture.frame()) << "the frame lies exactly over the picture";
    saveScreenshot("crop-1-opened");

    // "9:16" on a landscape picture: full height, centred; then "16:9": the whole picture again (same shape).
    auto& bar = *screen->barItemsView();
    // Cells are found by position in the bar, so this test depends on the order of the ratios:
    // item 5 is 9:16 and item 4 is 16:9.
    driver->tap(*bar.cellForItemAtIndexPath(NSIndexPath::indexPathForItem(5, 0)));
    driver->advance(0.3);
    const CGRect tall = screen->gridView()->clippingRect();
    EXPECT_NEAR(tall.size.height, picture.frame().size.height, 1e-6);
    // Twice the left margin plus the width fills the picture only when both margins are equal, so
    // this is the check for centring.
    EXPECT_NEAR(tall.origin.x * 2 + tall.size.width, picture.frame().size.width, 1e-6);
    EXPECT_EQ(screen->croppedPixelHeight(), 180);
    EXPECT_EQ(screen->croppedPixelWidth(), 100) << "180 x 9 / 16 = 101.25, made even";
    saveScreenshot("crop-2-nine-by-sixteen");
    driver->tap(*bar.cellForItemAtIndexPath(NSIndexPath::indexPathForItem(4, 0)));
    driver->advance(0.3);
    EXPECT_EQ(screen->resolutionLbl()->text(), "320x180");

    // The bottom-right corner pulled in along the diagonal, then the rectangle moved right and down.
    const auto& handle = *screen->gridView()->handles()[PPClippingPanel::kBottomRight];
    // Taken in window coordinates, where the driver's finger moves, and read after the 16:9 snap
    // has settled.
    const CGPoint corner = driver->centreOf(handle);
    driver->drag(corner, {corner.x - 120, corner.y - 60}, 12);
    driver->advance(0.2);
    const CGRect pulled = screen->gridView()->clippingRect();
    // The top-left corner is the fixed one while the bottom-right is dragged. The 16:9 ratio is
    // still set, so the height must keep following the width.
    EXPECT_EQ(pulled.origin, CGPointZero);
    EXPECT_NEAR(pulled.size.height, pulled.size.width * 9 / 16, 1e-6);
    EXPECT_LT(pulled.size.width, picture.frame().size.width - 50);
    // A null view converts to window coordinates. The middle of the rectangle is used so that the
    // finger lands inside it and away from the corner handles; the drag then moves the rectangle
    // and does not resize it.
    const CGPoint inside = screen->gridView()->convertPointToView({pulled.size.width / 2, pulled.size.height / 2}, nullptr);
    driver->drag(inside, {inside.x + 40, inside.y + 25}, 12);
    driver->advance(0.2);
    const CGRect moved = screen->gridView()->clippingRect();
    // The finger travels 40 by 25. The bounds leave 10 points of slack each way, while the size
    // below must not change at all.
    EXPECT_GT(moved.origin.x, 30);
    EXPECT_GT(moved.origin.y, 15);
    EXPECT_EQ(moved.size, pulled.size);
    // Read before the export, so that the result screen and the written file are compared with
    // what the crop screen promised.
    const int W = screen->croppedPixelWidth(), H = screen->croppedPixelHeight();
    EXPECT_EQ(W % 2, 0);
    EXPECT_EQ(H % 2, 0);
    saveScreenshot("crop-3-dragged");

    const fs::path file = exportFrom(screen->doneButton());
    // Stops the test here, since everything below reads this file.
    ASSERT_FALSE(file.empty());
    auto result = shareScreen();
    EXPECT_EQ(result->editedVidPixelWidth(), W) << "the result screen states the size written";
    EXPECT_EQ(result->editedVidPixelHeight(), H);
    // The offset must be above zero on both axes; otherwise the pixel comparison below could pass
    // for a crop that ignored its position.
    const int L = screen->croppedPixelLeft(), T = screen->croppedPixelTop();
    EXPECT_GT(L, 0);
    EXPECT_GT(T, 0);
    auto output = assetAt(file);
    EXPECT_EQ(PPVideoUtils::getSizeOfAsset(output), CGSizeMake(W, H));
    const auto frames = readVideoFrames(file);
    ASSERT_EQ(frames.size(), 20u) << "every frame";
    // The first and last frames and two between them, enough to notice frames dropped, repeated or
    // out of order without comparing all twenty.
    for (const int i : {0, 7, 13, 19}) {
        SCOPED_TRACE(i);
        auto expected = uprightFrame(source, i);
        ASSERT_TRUE(expected);
        // Output pixel (x, y) is matched with source pixel (x + L, y + T). The bound is wider than
        // the 8 used for frames straight from the reader, because these have also been through the
        // encoder.
        EXPECT_LT(mappedDifference(frames[size_t(i)].pixels, expected,
                                   [&](double x, double y) { return CGPointMake(x + L, y + T); }),
                  12.0)
            << "the frame's pixels are the source's at the crop's offset, in order";
    }
    // Sound and picture may differ in length by at most 1024 samples at 44,100 a second, about 23
    // ms.
    EXPECT_NEAR(trackSeconds(output, AVMediaTypeAudio), trackSeconds(output, AVMediaTypeVideo), 1024.0 / 44100);
}

TEST_F(CropToolTest, OddAndTinySources) {
    // An untouched odd picture: the writer cuts the odd edge; the result says what it wrote.
    {
        auto source = libraryClip({.width = 63, .height = 35, .frameCount = 5}, "odd.mp4");
        auto screen = openFromTile<QNCropVC>(source, "QNCropVC");
        ASSERT_TRUE(screen);
        driver->advance(0.3);
        // The label shows the source's true size while nothing is cropped. The even size, 62 x 34,
        // appears only in the file and on the result screen.
        EXPECT_EQ(screen->resolutionLbl()->text(), "63x35");
        const fs::path file = exportFrom(screen->doneButton());
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(PPVideoUtils::getSizeOfAsset(assetAt(file)), CGSizeMake(62, 34));
        EXPECT_EQ(shareScreen()->editedVidPixelWidth(), 62);
        EXPECT_EQ(shareScreen()->editedVidPixelHeight(), 34);
        // Back to the start, so that the next block opens its tool from the tile again and
        // shareScreen cannot find this result.
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
    // A tiny picture pulled to its smallest: 2 x 2, never empty.
    {
        auto source = newLibraryClip({.width = 16, .height = 16, .frameCount = 5}, "tiny.mp4");
        auto screen = openFromTile<QNCropVC>(source, "QNCropVC");
        ASSERT_TRUE(screen);
        driver->advance(0.3);
        auto& panel = *screen->gridView();
        // Moves the corner directly on the panel, without a finger, far past the opposite corner.
        // The panel stops at a tenth of its side, which is 1.6 of the 16 pixels; cut down to even
        // that would be 0, so the floor of 2 applies.
        panel.moveCorner(PPClippingPanel::kBottomRight, {-999, -999}, {-999, -999});
        EXPECT_EQ(screen->croppedPixelWidth(), 2);
        EXPECT_EQ(screen->croppedPixelHeight(), 2);
        const fs::path file = exportFrom(screen->doneButton());
        ASSERT_FALSE(file.empty());
        // The file is checked as well as the screen, because the export has to cope with a picture
        // this small too.
        EXPECT_EQ(PPVideoUtils::getSizeOfAsset(assetAt(file)), CGSizeMake(2, 2));
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
}

}  // namespace
}  // namespace quillon::test

