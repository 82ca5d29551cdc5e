// The Collage tool: its geometry as tables; the screen opened from its
// workspace tile, tiles added, moved, sized and zoomed, backgrounds picked;
// the preview page and the export read back on stamped clips (each window
// showing its part of its video, upright, in stacking order, over the
// background, as long as the longest tile, every sound at its volume).
#include "tests/tools/overlay/OverlayToolFixture.h"
#include "tests/support/media/AudioSignals.h"
#include "tests/support/media/PlaneDifference.h"
#include "tests/support/ui/ReferenceGallery.h"

#include "engine/export/QNSessionVideoExporter.h"
#include "engine/media/PPImageUtils.h"
#include "platform/animation/AVPlayerLayer.h"
#include "platform/graphics/CGImage.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/AVAssetReader.h"
#include "platform/media/AVAssetReaderOutput.h"
#include "platform/media/AVAssetWriterSettings.h"
#include "platform/media/AVBuiltInVideoCompositor.h"
#include "platform/media/AVOutputSettings.h"
#include "platform/media/CMSampleBuffer.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/AVVideoCompositionInstruction.h"
#include "platform/media/AVVideoCompositionLayerInstruction.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UISlider.h"
#include "shell/screens/QNVidPreviewVC.h"
#include "tools/overlay/collage/QNAssetGadgetView.h"
#include "tools/overlay/collage/QNCollageVC.h"
#include "tools/overlay/collage/QNGridView.h"
#include "tools/overlay/collage/QNVideoPreviewView.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/cells/QNTabViewCell.h"
#include "widgets/panels/PPTopToolbar.h"

#include <atomic>
#include <fstream>

#include <cmath>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

using audio::decibels;
using audio::levelAt;
using audio::readSound;
using audio::Sound;

// The two tones lie far enough apart for levelAt to measure each one alone in a mixed soundtrack,
// which lets a test tell one tile's volume from another's.
constexpr int kSourceToneHz = 440;
constexpr int kSecondToneHz = 1000;

// Names a pixel with wide margins, because the frames have been through lossy encoding and chroma
// subsampling. The ranges do not overlap: grey takes 45 to 83 in every channel (0x40 is 64, less
// than 20 either way) and black stays below 20. A value between them, such as 100, 100, 100, comes
// back as "other", so a blend or a half-covered pixel fails a comparison instead of passing as the
// nearest colour.
std::string colourName(const BGRAPixel& p) {
    if (p.red > 150 && p.green < 100 && p.blue < 100) return "red";
    if (p.green > 150 && p.red < 100 && p.blue < 100) return "green";
    if (p.blue > 150 && p.red < 100 && p.green < 100) return "blue";
    if (std::abs(p.red - 0x40) < 20 && std::abs(p.green - 0x40) < 20 && std::abs(p.blue - 0x40) < 20) return "grey";
    if (p.red < 20 && p.green < 20 && p.blue < 20) return "black";
    if (p.red > 230 && p.green > 230 && p.blue > 230) return "white";
    return "other";
}

// The stamped picture's markers at a window's corners: red at the top-left,
// green at the bottom-left, grey at the top-right when it shows the whole
// video upright.
std::string markersIn(const CVPixelBufferRef& frame, CGRect rect) {
    // Positions are fractions of the window, so the same three samples work for a tile of any
    // size, even one stretched out of its clip's shape. For a 128x72 window at (10, 10) the first
    // sample is pixel (16, 15), from 10 + 6.4 and 10 + 5.76 with the fraction cut off.
    auto at = [&](double fx, double fy) {
        return colourName(pixelAt(frame, static_cast<size_t>(rect.origin.x + fx * rect.size.width),
                                  static_cast<size_t>(rect.origin.y + fy * rect.size.height)));
    };
    return at(0.05, 0.08) + " " + at(0.05, 0.92) + " " + at(0.9, 0.08);
}

// Only the area both frames have in common is compared, which keeps the reads inside the smaller
// one. A difference in size therefore does not show in the result, and a caller that cares has to
// compare the sizes itself.
double meanDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b) {
    return meanColourDifference(a, b, std::min(a->width(), b->width()), std::min(a->height(), b->height()));
}

// --- Geometry ----------------------------------------------------------------

TEST(CollageGeometry, NewTilesAreHalfTheCanvasShorterSideButAtLeast200Points) {
    struct Row {
        CGSize video, canvas, expected;
    };
    // On the 355-point canvas half the shorter side is about 99.8, so the minimum of 200 applies;
    // on 1200x675 it is 337.5, which wins. That length goes to the video's longer side and the
    // other follows its shape: 200 * 1080 / 1920 = 112.5. The last row keeps a video without a
    // size from dividing by zero: it has to give 0 by 0, since a NaN would fail the comparison.
    const Row rows[] = {
        {{1920, 1080}, {355, 199.6875}, {200, 112.5}},
        {{1920, 1080}, {1200, 675}, {337.5, 337.5 * 9 / 16}},
        {{1080, 1920}, {355, 199.6875}, {200 * 9.0 / 16, 200}},
        {{1080, 1920}, {1200, 675}, {337.5 * 9 / 16, 337.5}},
        {{63, 35}, {355, 199.6875}, {200, 200 * 35.0 / 63}},
        {{0, 0}, {355, 199.6875}, {0, 0}},
    };
    for (const Row& row : rows) {
        const CGSize size = QNCollageVC::tileSizeForVideo(row.video, row.canvas);
        EXPECT_NEAR(size.width, row.expected.width, 1e-9) << row.video.width << "x" << row.video.height;
        EXPECT_NEAR(size.height, row.expected.height, 1e-9) << row.video.width << "x" << row.video.height;
    }
}

// Each axis is clamped by itself, so a resize does not keep the tile's shape. In the last row the
// width, 100 - 61 = 39, is raised to 40 while the height, 100 + 250 = 350, is cut to the canvas's
// 200.
TEST(CollageGeometry, AResizeStaysBetween40PointsAndTheCanvas) {
    const CGSize canvas{355, 200};
    struct Row {
        CGPoint drag;
        CGSize expected;
    };
    const Row rows[] = {{{10, -5}, {110, 95}}, {{-500, -500}, {40, 40}}, {{500, 500}, {355, 200}},
                        {{-61, 250}, {40, 200}}};
    for (const Row& row : rows) {
        const CGSize size = QNCollageVC::resizedTileSize({100, 100}, row.drag, canvas);
        EXPECT_EQ(size.width, row.expected.width) << row.drag.x;
        EXPECT_EQ(size.height, row.expected.height) << row.drag.y;
    }
}

TEST(CollageGeometry, TheCropRectangleFollowsTheTrackTurn) {
    // A 160x90 (displayed) video in a 160x90 window at (100, 50) of the
    // output, its picture zoomed twice and centred on the window: the middle
    // half of the picture's width and height shows.
    const CGRect window = CGRectMake(100, 50, 160, 90);
    const CGSize scale{2, 2};
    // The translation is where the zoomed picture's top-left corner lands in the output. The
    // picture measures 320x180 and shares the window's centre (180, 95), so the corner is at (180
    // - 160, 95 - 90) = (20, 5).
    const CGPoint translation{100 - 80, 50 - 45};
    const CGSize display{160, 90};
    struct Row {
        const char* turn;
        CGAffineTransform t;
        CGRect expected;  // in the stored pixels
    };
    // Upright, the crop is the window's offset into the picture divided by the zoom: (100 - 20) /
    // 2 = 40 and (50 - 5) / 2 = 22.5, with size 160 / 2 by 90 / 2. A centred crop looks the same
    // after a half turn, and a quarter turn swaps its axes, so 40, 22.5 becomes 22.5, 40 and 80x45
    // becomes 45x80.
    const Row rows[] = {
        {"0", CGAffineTransformIdentity, {{40, 22.5}, {80, 45}}},
        {"90", {0, 1, -1, 0, 90, 0}, {{22.5, 40}, {45, 80}}},
        {"180", {-1, 0, 0, -1, 160, 90}, {{40, 22.5}, {80, 45}}},
        {"270", {0, -1, 1, 0, 0, 160}, {{22.5, 40}, {45, 80}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.turn);
        const CGRect crop = QNCollageVC::cropRectangle(row.t, display, window, scale, translation);
        EXPECT_NEAR(crop.origin.x, row.expected.origin.x, 1e-9);
        EXPECT_NEAR(crop.origin.y, row.expected.origin.y, 1e-9);
        EXPECT_NEAR(crop.size.width, row.expected.size.width, 1e-9);
        EXPECT_NEAR(crop.size.height, row.expected.size.height, 1e-9);
    }
    // Off-centre: the picture moved right by 40 render pixels shows its left part.
    const CGRect left = QNCollageVC::cropRectangle(CGAffineTransformIdentity, display, window, scale, {60, 5});
    // (100 - 60) / 2 = 20, where the centred picture gave 40.
    EXPECT_NEAR(left.origin.x, 20, 1e-9);
}

TEST(CollageGeometry, TheGridDrawsOneLineEvery10PointsByDefault) {
    struct Row {
        CGSize size;
        long rows, cols;
    };
    // Counts are whole tens that fit, rounded down: 199.6875 / 10 gives 19 rows and 355 / 10 gives
    // 35 columns. A view smaller than one step gets no lines at all.
    const Row rows[] = {{{355, 199.6875}, 19, 35}, {{100, 100}, 10, 10}, {{9, 9}, 0, 0}};
    for (const Row& row : rows) {
        auto grid = std::make_shared<QNGridView>(CGRectMake(0, 0, row.size.width, row.size.height));
        // The grid is drawn into an image before its counts are read, because the default counts
        // are checked as drawing leaves them. The picture itself is not examined.
        auto image = PPViewCategory::imageByRenderingView(*grid);
        EXPECT_EQ(grid->rowCount, row.rows);
        EXPECT_EQ(grid->colCount, row.cols);
    }
    // Counts set by the caller are kept.
    auto grid = std::make_shared<QNGridView>(CGRectMake(0, 0, 100, 100));
    // Both counts differ from the 10 that a 100-point side would give by default, so a drawing
    // pass that overwrote them would show.
    grid->rowCount = 3;
    grid->colCount = 4;
    PPViewCategory::imageByRenderingView(*grid);
    EXPECT_EQ(grid->rowCount, 3);
    EXPECT_EQ(grid->colCount, 4);
}

// A pinch whose steps the test sets one by one.
struct SteppedPinch : UIPinchGestureRecognizer {
    using UIGestureRecognizer::setState;
};

// --- The screen --------------------------------------------------------------------

class CollageToolTest : public OverlayToolFixture {
protected:
    // Writes all the clips first and scans the library once afterwards, so the scan meets finished
    // files and the picker can offer every one of them.
    void makeClips(const std::vector<std::pair<StampedClipOptions, std::string>>& clips) {
        for (const auto& [options, name] : clips) makeStampedClip(libraryFolder / name, options);
        PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    }

    // Opens the collage through its workspace tile as a user would. The result is null when the
    // tile did not lead to this screen, with a screenshot saved for the report, so callers assert
    // on it before touching anything. The short advance lets the opening settle before the first
    // tap.
    std::shared_ptr<QNCollageVC> openCollage(const std::shared_ptr<AVAsset>& source) {
        auto screen = tapToolTile<QNCollageVC>(source, "QNCollageVC");
        if (!screen) saveScreenshot("collage-tile-not-opened");
        if (screen) driver->advance(0.3);
        return screen;
    }

    static std::shared_ptr<AVAsset> fixture(MediaFixture which) {
        return AVURLAsset::URLAssetWithURL(mediaFixture(which).string());
    }

    // A tile's window in output pixels.
    static CGRect windowInPixels(QNCollageVC& screen, const QNAssetGadgetView& tile) {
        // Tile frames are in canvas points while exported frames are in render pixels, and each
        // axis has its own factor. On a canvas 355 points wide with a 320-pixel output, a tile at
        // x = 71 starts at pixel 71 * 320 / 355 = 64. The result is a snapshot, so it has to be
        // taken after the last layout change.
        const CGSize canvas = screen.myPlayerView()->bounds().size, render = screen.videoSize();
        const CGRect f = tile.frame();
        return CGRectMake(f.origin.x * render.width / canvas.width, f.origin.y * render.height / canvas.height,
                          f.size.width * render.width / canvas.width, f.size.height * render.height / canvas.height);
    }

    // Gives the tile a window and makes its picture fill it exactly. The picture frame is in the
    // tile's own coordinates, hence the origin at zero. The whole video then shows without a crop,
    // stretched if the window has another shape, and markersIn can find all its corner markers.
    static void placeTile(QNAssetGadgetView& tile, CGRect frame) {
        tile.setFrame(frame);
        tile.setPictureFrame(CGRectMake(0, 0, frame.size.width, frame.size.height));
    }

    // A plain colour as the background, as a swatch gives it.
    static void pickColour(QNCollageVC& screen, const UIColorPtr& colour) {
        auto info = std::make_shared<BackgroundImageInfo>();
        // Type 0 selects the plain colour, so the entry needs no image path.
        info->imageType = 0;
        info->bgColor = colour;
        screen.didSelectBackgroundAtLast(info);
    }

    // Reads the background picture that the canvas view holds, not the screen as drawn. Tiles
    // lying over the canvas therefore never hide a sampled pixel.
    static CVPixelBufferRef canvasPixels(QNCollageVC& screen) {
        return PPImageUtils::pixelBufferFromCGImage(screen.myPlayerView()->image()->CGImage());
    }
};

TEST_F(CollageToolTest, OpensWhiteWithTheSourceAsTheActiveTileAndItsLayoutFollowsTheGestures) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25}, "source.mp4");
    auto screen = openCollage(source);
    ASSERT_TRUE(screen);
    saveScreenshot("collage-1-opened");
    // A white canvas of the source's size, the source as the one active tile.
    ASSERT_EQ(screen->allGadgetViews().size(), 1u);
    const auto tile = screen->currActiveGadgetView();
    ASSERT_EQ(tile, screen->allGadgetViews().front());
    EXPECT_EQ(tile->asset(), screen->srcAsset());
    EXPECT_EQ(screen->myPlayerView()->image()->size().width, 320);
    EXPECT_EQ(colourName(pixelAt(canvasPixels(*screen), 5, 5)), "white");
    const CGSize canvas = screen->myPlayerView()->bounds().size;
    EXPECT_NEAR(canvas.width / canvas.height, 16.0 / 9, 1e-6);
    // The expected size comes from the function that the geometry table checks; what matters here
    // is that the screen applies it to the real canvas and centres the tile.
    const CGSize expected = QNCollageVC::tileSizeForVideo({320, 180}, canvas);
    EXPECT_NEAR(tile->width(), expected.width, 1e-9);
    EXPECT_NEAR(tile->center().x, canvas.width / 2, 1e-9);
    ASSERT_TRUE(tile->videoPreviewView()->image());
    EXPECT_EQ(tile->videoPreviewView()->image()->size().width, 320);
    EXPECT_FALSE(screen->btnToolbar()->isHidden());
    EXPECT_FALSE(screen->resizeBtn()->isHidden());
    EXPECT_FALSE(screen->moveAsset());
    EXPECT_EQ(screen->allTabViewCells().size(), 1u);
    // The buttons are addressed by position from here on: index 2 shows the volume slider and
    // index 3 deletes the active tile. A change in their order would send these taps to the wrong
    // action.
    EXPECT_EQ(screen->toolbarButtons().size(), 4u);
    // The volume of a new tile shows as 100; 50 stores 0.5 when the finger lifts.
    EXPECT_EQ(screen->fgVolSlider()->value(), 100);
    driver->tap(*screen->toolbarButtons()[2]);
    EXPECT_FALSE(screen->fgVolSlider()->isHidden());
    screen->fgVolSlider()->setValue(50);
    // Setting a slider's value from code sends no action, so the touch-up is sent by hand; it is
    // what makes the screen store 50 / 100 on the active tile.
    screen->fgVolSlider()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_FLOAT_EQ(tile->volume(), 0.5f);

    // Move-border mode: a drag moves the tile and its picture together.
    const CGRect before = tile->frame();
    const CGRect pictureBefore = tile->videoPreviewView()->frame();
    driver->drag(driver->centreOf(*tile), {driver->centreOf(*tile).x + 30, driver->centreOf(*tile).y + 10}, 10);
    driver->advance(0.2);
    EXPECT_NEAR(tile->left() - before.origin.x, 30, 3);
    // The picture's frame is relative to its tile, so an unchanged origin here means that it
    // travelled along with the tile.
    EXPECT_EQ(tile->videoPreviewView()->frame().origin.x, pictureBefore.origin.x);
    // The resize handle is centred on the tile's right edge and has to follow each move, or the
    // next resize would start from a place where the tile no longer is.
    EXPECT_NEAR(screen->resizeBtn()->center().x, tile->right(), 1e-9);

    // A double tap: move-video mode with the grey mask; a drag moves only the picture.
    driver->tapAt(driver->centreOf(*tile), 2);
    driver->advance(0.5);
    EXPECT_TRUE(screen->moveAsset());
    EXPECT_FALSE(tile->maskPreviewView()->isHidden());
    const CGRect window = tile->frame();
    driver->drag(driver->centreOf(*tile), {driver->centreOf(*tile).x - 20, driver->centreOf(*tile).y}, 10);
    driver->advance(0.2);
    // The window must not shift at all, so this is an exact comparison. The picture started at 0
    // inside the tile and is allowed 3 points around the 20 it was dragged.
    EXPECT_EQ(tile->frame().origin.x, window.origin.x);
    EXPECT_NEAR(tile->videoPreviewView()->frame().origin.x, -20, 3);
    // A pinch of 1.1 over three steps scales the picture by 1.1 cubed.
    const double pictureWidth = tile->videoPreviewView()->width();
    auto stepped = std::make_shared<SteppedPinch>();
    SteppedPinch& pinch = *stepped;
    // The scale is set to 1.1 before every call because each step counts relative to the one
    // before, the first included. Three steps give 1.331; a handler that read the scale as the
    // total since the start would end at 1.1.
    for (auto state : {UIGestureRecognizerStateBegan, UIGestureRecognizerStateChanged, UIGestureRecognizerStateChanged}) {
        pinch.setState(state);
        pinch.setScale(1.1);
        screen->pinchTargetView(pinch);
    }
    EXPECT_NEAR(tile->videoPreviewView()->width() / pictureWidth, 1.1 * 1.1 * 1.1, 1e-9);
    EXPECT_EQ(tile->frame().size.width, window.size.width);
    // A pinch to nothing is refused before the picture loses its size.
    for (int i = 0; i < 40; ++i) {
        pinch.setState(UIGestureRecognizerStateChanged);
        pinch.setScale(0.5);
        screen->pinchTargetView(pinch);
    }
    // Forty halvings ask for a picture about 1.1e12 times smaller. The size has to stop at a point
    // or more, since later zooms multiply it and the crop divides by the zoom, and neither
    // recovers from zero.
    EXPECT_GE(tile->videoPreviewView()->width(), 1);
    EXPECT_GE(tile->videoPreviewView()->height(), 1);
    saveScreenshot("collage-2-move-video");

    // A single tap goes back to move-border mode; a tap beside the tiles leaves none active.
    driver->tap(*tile);
    driver->advance(0.5);
    EXPECT_FALSE(screen->moveAsset());
    EXPECT_TRUE(tile->maskPreviewView()->isHidden());
    // Canvas point (2, 2) lies in the corner, clear of the tile near the middle. Converting to a
    // null view gives window coordinates, which is what the driver taps in.
    driver->tapAt(screen->myPlayerView()->convertPointToView({2, 2}, nullptr));
    driver->advance(0.5);
    EXPECT_FALSE(screen->currActiveGadgetView());
    EXPECT_TRUE(screen->btnToolbar()->isHidden());
    EXPECT_TRUE(screen->resizeBtn()->isHidden());
    // With no tile active, the tile's tab cell is the other way to select it again, and it must
    // bring back the very same tile.
    driver->tap(*screen->allTabViewCells().front());
    driver->advance(0.2);
    EXPECT_EQ(screen->currActiveGadgetView(), tile);

    // The resize handle: the corner follows the drag; never under 40 points.
    const CGPoint handle = driver->centreOf(*screen->resizeBtn());
    const CGRect sized = tile->frame();
    driver->drag(handle, {handle.x + 25, handle.y + 15}, 10);
    driver->advance(0.2);
    // The drag counts from where the pan was recognised, past its slop.
    EXPECT_GT(tile->width() - sized.size.width, 10);
    // The upper limit is the 25 points dragged plus half a point of tolerance: the corner may lag
    // behind the finger but not overtake it.
    EXPECT_LE(tile->width() - sized.size.width, 25.5);
    EXPECT_GT(tile->height(), sized.size.height);
    // A resize moves only the right and bottom edges; the tile's top-left corner stays pinned.
    EXPECT_EQ(tile->left(), sized.origin.x);
    // The handle's position is read again because the first resize carried it away with the tile's
    // corner.
    const CGPoint handle2 = driver->centreOf(*screen->resizeBtn());
    driver->drag(handle2, {handle2.x - 400, handle2.y - 400}, 10);
    driver->advance(0.2);
    EXPECT_EQ(tile->width(), 40);
    EXPECT_EQ(tile->height(), 40);
    saveScreenshot("collage-3-resized");

    // Six tiles hide the add cell; deleting brings it back and activates the top-most.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(screen->addAsset(fixture(MediaFixture::Stamped)));
    // One tile from the source and five added make six, which is the limit. A seventh addAsset
    // returns null and leaves the list alone.
    EXPECT_EQ(screen->allGadgetViews().size(), 6u);
    EXPECT_TRUE(screen->addBtn()->isHidden());
    EXPECT_FALSE(screen->addAsset(fixture(MediaFixture::Stamped)));
    // The list runs from the bottom tile to the top one, so the fifth entry becomes the top-most
    // once the sixth, active since it was added, is deleted.
    const auto second = screen->allGadgetViews()[4];
    driver->tap(*screen->toolbarButtons()[3]);
    EXPECT_EQ(screen->allGadgetViews().size(), 5u);
    EXPECT_FALSE(screen->addBtn()->isHidden());
    EXPECT_EQ(screen->currActiveGadgetView(), second);
    // Each deletion activates the next tile down, which gives the following tap a tile to delete.
    // Without that the loop would stall after the first tap.
    for (int i = 0; i < 5; ++i) driver->tap(*screen->toolbarButtons()[3]);
    EXPECT_TRUE(screen->allGadgetViews().empty());
    EXPECT_TRUE(screen->btnToolbar()->isHidden());
    saveScreenshot("collage-4-empty");

    // An empty collage: preview and done refuse with a notice, nothing is built.
    driver->tap(*screen->previewBtn());
    driver->advance(0.2);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(ProgressHUD::status(), "Add a video to the collage first.");
    driver->tap(*screen->topToolbar()->rightBtn());
    driver->advance(0.2);
    EXPECT_FALSE(screen->isExporting());
    // A missing composition shows that the refusal comes before any building starts, not after a
    // failed export.
    EXPECT_FALSE(screen->composition());
    EXPECT_TRUE(filesIn(newVids()).empty());
}

TEST_F(CollageToolTest, APickWithoutAUsablePictureMakesNoTile) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 10}, "source.mp4");
    auto screen = openCollage(source);
    ASSERT_TRUE(screen);
    // Three different causes, sound without picture, no file at all and a file that is no video,
    // must lead to the same notice and leave the existing tile alone.
    for (const MediaFixture bad : {MediaFixture::AudioOnly, MediaFixture::Missing, MediaFixture::TextFile}) {
        SCOPED_TRACE(static_cast<int>(bad));
        EXPECT_FALSE(screen->addAsset(fixture(bad)));
        EXPECT_EQ(screen->allGadgetViews().size(), 1u);
        EXPECT_EQ(ProgressHUD::status(), "This video has no picture to use.");
    }
    // A sound-only source is refused as the frame refuses it.
    auto audioOnly = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::AudioOnly).string());
    // The screen is made directly instead of through the workspace tile, so the refusal that
    // follows is the screen's own. Unlike a bad pick, which only shows a passing notice, a bad
    // source raises an alert, as nothing can be edited without it.
    auto refused = std::dynamic_pointer_cast<QNCollageVC>(
        makeToolScreen("QNCollageVC", QNToolScreenSource{audioOnly, 2, mediaFixture(MediaFixture::AudioOnly).string(), "a.m4a", "Collage"}));
    ASSERT_TRUE(refused);
    navigation().pushViewController(refused, false);
    driver->advance(0.5);
    ASSERT_TRUE(presentedAlert());
    EXPECT_EQ(presentedAlert()->message(), "This video has no picture to edit.");
    EXPECT_TRUE(refused->allGadgetViews().empty());
}

TEST_F(CollageToolTest, BackgroundsOfEveryKindFillTheCanvasAtTheSourceSize) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 10}, "source.mp4");
    auto screen = openCollage(source);
    ASSERT_TRUE(screen);
    driver->tap(*screen->bgButton());
    driver->advance(0.3);
    ASSERT_FALSE(screen->bgPickerView()->isHidden());
    const auto& data = screen->bgPickerView()->collectionData();
    // Later lines rely on positions in this list: entries 0 and 3 serve as gradients, 12 and 14 as
    // textures. The count is asserted first because the entries are indexed without a bounds
    // check.
    ASSERT_EQ(data.size(), 24u);
    // Returns the picture that the canvas holds after the pick. Comparing the pointers then tells
    // whether a pick replaced the background or was ignored, without looking at pixels.
    auto pick = [&](long type, const std::string& path, UIColorPtr colour) {
        auto info = std::make_shared<BackgroundImageInfo>();
        info->imageType = type;
        info->imagePath = path;
        info->bgColor = std::move(colour);
        screen->didSelectBackground(info);
        return screen->myPlayerView()->image();
    };
    // Colour.
    auto colour = pick(0, "", UIColor::blueColor());
    EXPECT_EQ(colour->size().width, 320);
    EXPECT_EQ(colourName(pixelAt(canvasPixels(*screen), 100, 100)), "blue");
    // Gradient: stretched; texture: tiled at scale 2.
    auto gradient = pick(1, data[0]->imagePath, nullptr);
    EXPECT_NE(gradient, colour);
    EXPECT_EQ(gradient->size().width, 320);
    EXPECT_EQ(gradient->size().height, 180);
    auto texture = pick(2, data[12]->imagePath, nullptr);
    EXPECT_NE(texture, gradient);
    EXPECT_EQ(texture->size().width, 320);
    // Unknown types, an unreadable image and a missing colour change nothing.
    EXPECT_EQ(pick(7, "", nullptr), texture);
    // A path with no file and, just below, a file that exists but does not decode fail at
    // different stages; both must keep the texture. The temporary stream closes at the end of its
    // statement, so the broken file is complete when it is read.
    EXPECT_EQ(pick(1, (libraryFolder / "none.jpg").string(), nullptr), texture);
    std::ofstream(libraryFolder / "broken.jpg") << "not a picture";
    EXPECT_EQ(pick(2, (libraryFolder / "broken.jpg").string(), nullptr), texture);
    EXPECT_EQ(pick(0, "", nullptr), texture);
    // The background button toggles the picker, and closing it goes back to move-border mode.
    screen->selectMoveAsset();
    // The picker is still open from the first tap, so this one closes it. Move-video mode was
    // switched on just before so that its reset can be seen.
    driver->tap(*screen->bgButton());
    driver->advance(0.2);
    EXPECT_TRUE(screen->bgPickerView()->isHidden());
    EXPECT_FALSE(screen->moveAsset());
}

TEST_F(CollageToolTest, TheCompositionStacksTheTilesCropsThemAndCutsTheirHoles) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 50, .withAudio = true}, "source.mp4");
    auto screen = openCollage(source);
    ASSERT_TRUE(screen);
    pickColour(*screen, UIColor::blueColor());
    auto first = screen->allGadgetViews().front();
    auto second = screen->addAsset(fixture(MediaFixture::Stamped));  // 1 s, no sound
    ASSERT_TRUE(second);
    // In canvas points the first tile ends at (160, 90) and the second starts at (120, 60), so
    // they overlap by 40 by 30. That gives the stacking order and the shape of the holes something
    // to decide.
    placeTile(*first, CGRectMake(0, 0, 160, 90));
    placeTile(*second, CGRectMake(120, 60, 100, 56.25));
    // Passing true builds for the preview page and false for the export. Both lay out the tiles
    // alike; the animation tool, which puts the background over the video, is checked as absent in
    // the first and present in the second.
    ASSERT_TRUE(screen->buildComposition(true));
    // Render size is the source's; duration the longest tile (2 s).
    EXPECT_EQ(screen->videoComposition()->renderSize().width, 320);
    EXPECT_NEAR(CMTimeGetSeconds(screen->totalDuration()), 2.0, 0.05);
    const auto& instructions = screen->videoComposition()->instructions();
    // One instruction spans the whole collage even though the second clip ends half-way. The
    // shorter track simply runs out inside it.
    ASSERT_EQ(instructions.size(), 1u);
    auto instruction = std::dynamic_pointer_cast<AVMutableVideoCompositionInstruction>(instructions.front());
    ASSERT_TRUE(instruction);
    ASSERT_EQ(instruction->layerInstructions().size(), 2u);
    // The top-most (active, last added) first.
    const auto& videoTracks = screen->composition()->tracksWithMediaType(AVMediaTypeVideo);
    ASSERT_EQ(videoTracks.size(), 2u);
    EXPECT_EQ(instruction->layerInstructions()[0]->trackID(), videoTracks[0]->trackID());
    // The length tells the tracks apart: the added clip lasts 1 s and the source 2 s, so the first
    // track belongs to the tile added last.
    EXPECT_NEAR(CMTimeGetSeconds(videoTracks[0]->timeRange().duration), 1.0, 0.05);
    // No animation tool for the preview: the page lays the picture over itself.
    EXPECT_FALSE(screen->videoComposition()->animationTool());
    // Holes where the tiles are; the background elsewhere.
    auto holes = PPImageUtils::pixelBufferFromCGImage(screen->hollowoutBgImage()->CGImage());
    const CGRect w1 = windowInPixels(*screen, *first), w2 = windowInPixels(*screen, *second);
    EXPECT_EQ(pixelAt(holes, size_t(w1.origin.x + 5), size_t(w1.origin.y + 5)).alpha, 0);
    EXPECT_EQ(pixelAt(holes, size_t(CGRectGetMaxX(w2) - 3), size_t(CGRectGetMaxY(w2) - 3)).alpha, 0);
    // This point is below the first tile and left of the second, yet inside the rectangle
    // enclosing both. It must stay opaque, which shows that each tile cuts its own hole and the
    // gaps beside them keep the background.
    EXPECT_EQ(pixelAt(holes, size_t(w1.origin.x + 5), size_t(CGRectGetMaxY(w2) - 3)).alpha, 255);
    EXPECT_EQ(colourName(pixelAt(holes, 310, 170)), "blue");
    // Sound: the source's track only, at its volume.
    ASSERT_TRUE(screen->audioMix());
    // The silent clip adds no entry, so a single set of parameters means the source's sound alone
    // is mixed.
    ASSERT_EQ(screen->audioMix()->inputParameters().size(), 1u);
    EXPECT_FLOAT_EQ(screen->audioMix()->inputParameters()[0]->volumeAtSeconds(0), 1.0f);
    // A picture zoomed twice and centred shows the middle half of its width.
    second->scaleImage(2);
    ASSERT_TRUE(screen->buildComposition(false));
    // The instruction is fetched again after the rebuild so that the crop examined belongs to the
    // new layout.
    instruction = std::dynamic_pointer_cast<AVMutableVideoCompositionInstruction>(
        screen->videoComposition()->instructions().front());
    const auto crop = instruction->layerInstructions()[0]->cropRectangleAtTime(kCMTimeZero);
    ASSERT_TRUE(crop);
    // The clip is 160x90, so the middle half starts a quarter in: 160 / 4 = 40 and 90 / 4 = 22.5,
    // and it is 160 / 2 = 80 wide.
    EXPECT_NEAR(crop->origin.x, 40, 0.01);
    EXPECT_NEAR(crop->size.width, 80, 0.01);
    EXPECT_NEAR(crop->origin.y, 22.5, 0.01);
    EXPECT_TRUE(screen->videoComposition()->animationTool());
    // A picture far larger than its tile: still finite.
    for (int i = 0; i < 20; ++i) second->scaleImage(3);
    // Twenty zooms by 3 ask for a factor of about 3.5e9 on top of the earlier 2. The crop becomes
    // a minute fraction of a pixel, where a careless division or rounding could give zero or
    // infinity.
    ASSERT_TRUE(screen->buildComposition(true));
    instruction = std::dynamic_pointer_cast<AVMutableVideoCompositionInstruction>(
        screen->videoComposition()->instructions().front());
    const auto big = instruction->layerInstructions()[0]->cropRectangleAtTime(kCMTimeZero);
    ASSERT_TRUE(big);
    EXPECT_TRUE(std::isfinite(big->size.width) && big->size.width > 0);
}

TEST_F(CollageToolTest, TheExportShowsEachWindowUprightInStackingOrderOverTheBackground) {
    const StampedClipOptions sourceClip{.width = 320, .height = 180, .frameCount = 50, .withAudio = true,
                                        .audioFrequencyHz = kSourceToneHz};
    const StampedClipOptions secondClip{.width = 160, .height = 90, .frameCount = 25, .withAudio = true,
                                        .audioFrequencyHz = kSecondToneHz};
    makeClips({{sourceClip, "source.mp4"}, {secondClip, "second.mp4"}});
    auto source = libraryClip(sourceClip, "source.mp4");
    auto secondAsset = libraryClip(secondClip, "second.mp4");
    ASSERT_TRUE(source && secondAsset);
    const fs::path sourcePath = std::dynamic_pointer_cast<AVURLAsset>(source)->URL();
    // The hash is taken before the screen opens and compared at the end, which proves that the
    // export leaves the user's own file unchanged.
    const std::string sourceHash = sha256Of(sourcePath);
    auto screen = openCollage(source);
    ASSERT_TRUE(screen);
    pickColour(*screen, UIColor::blueColor());
    const CGSize canvas = screen->myPlayerView()->bounds().size;
    // Working in multiples of u lets the layout be written in output pixels, whatever width the
    // canvas has on screen. The first tile, at 10 * u, begins at pixel 10 of the exported frame.
    const double u = canvas.width / 320;  // canvas points per output pixel
    auto first = screen->allGadgetViews().front();
    placeTile(*first, CGRectMake(10 * u, 10 * u, 128 * u, 72 * u));
    auto second = screen->addAsset(secondAsset);
    ASSERT_TRUE(second);
    second->setVolume(0.5f);
    // Overlapping the first tile's lower right corner, partly off the canvas to the right.
    placeTile(*second, CGRectMake(100 * u, 50 * u, 128 * u, 72 * u));
    auto turned = screen->addAsset(fixture(MediaFixture::Rotated90));
    ASSERT_TRUE(turned);
    // 230 + 96 = 326, so this window passes the output's right edge by 6 pixels. The sample for
    // its top-right marker, at 230 + 0.9 * 96 = 316.4, still falls inside the frame.
    placeTile(*turned, CGRectMake(230 * u, 100 * u, 96 * u, 54 * u));
    // The source tile back on top.
    screen->setCurrActiveGadgetView(first);
    // The windows are measured after the last placement and before the export, so they describe
    // the layout that gets written.
    const CGRect w1 = windowInPixels(*screen, *first), w2 = windowInPixels(*screen, *second),
                 w3 = windowInPixels(*screen, *turned);

    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    auto movie = AVURLAsset::URLAssetWithURL(output.string());
    EXPECT_NEAR(CMTimeGetSeconds(movie->duration()), 2.0, 0.1);
    EXPECT_EQ(PPVideoUtils::getSizeOfAsset(movie).width, 320);
    // 10 / 25 is 0.4 s, a moment at which all three clips are still playing.
    auto frame = PPVideoUtils::capturePixelBufferFromVideo(movie, CMTimeMake(10, 25));
    ASSERT_TRUE(frame);
    EXPECT_EQ(markersIn(frame, w1), "red green grey");
    // The 90-degree tile upright; the second tile's hidden corner under the first.
    EXPECT_EQ(markersIn(frame, w3), "red green grey");
    // This point, near pixel (104, 54), lies inside both windows. The first tile covers it with
    // its grey body; with the order reversed the second tile's red corner marker would show
    // instead. The next sample, near row 116, is below the first tile's end at 82, so there the
    // second tile is visible.
    EXPECT_EQ(colourName(pixelAt(frame, size_t(w2.origin.x + 4), size_t(w2.origin.y + 4))), "grey");
    EXPECT_EQ(colourName(pixelAt(frame, size_t(w2.origin.x + 0.05 * w2.size.width), size_t(w2.origin.y + 0.92 * w2.size.height))), "green");
    // The background elsewhere.
    EXPECT_EQ(colourName(pixelAt(frame, 5, 170)), "blue");
    EXPECT_EQ(colourName(pixelAt(frame, 300, 5)), "blue");
    // After the second tile's end (1 s) its window is black; the others play on.
    auto late = PPVideoUtils::capturePixelBufferFromVideo(movie, CMTimeMake(40, 25));
    ASSERT_TRUE(late);
    // 40 / 25 is 1.6 s. The sample sits at 0.6 of the width, near x = 177, to the right of the
    // first tile's end at 138, so nothing lies over the second window. The background's hole
    // remains after the clip has ended, hence black and not blue.
    EXPECT_EQ(colourName(pixelAt(late, size_t(w2.origin.x + 0.6 * w2.size.width), size_t(w2.origin.y + 0.5 * w2.size.height))), "black");
    EXPECT_EQ(markersIn(late, w1), "red green grey");
    // The turned clip has also run out by then, so its window is black as well.
    EXPECT_EQ(colourName(pixelAt(late, size_t(w3.origin.x + 0.5 * w3.size.width), size_t(w3.origin.y + 0.2 * w3.size.height))), "black");
    // Sound: the source's tone at 1.0, the second's at 0.5: 6 dB apart.
    const auto mixed = readSound(output, 44100, 1);
    const auto sourceSound = readSound(sourcePath, 44100, 1);
    const auto secondSound = readSound(libraryFolder / "second.mp4", 44100, 1);
    const size_t from = 11025, to = 33075;  // 0.25 s to 0.75 s
    // Half a second from the middle of the first second, where both tones sound and neither the
    // start nor the end of a clip disturbs the level. Each sound must hold at least 33075 samples,
    // or the range would run past its end.
    auto slice = [&](const Sound& s) { return std::vector<float>(s.samples.begin() + from, s.samples.begin() + to); };
    // Each tone in the mix is divided by its level in its own clip, so how loud the clips were
    // made and recorded cancels out. What remains is the gain that the collage applied.
    const double sourceGain = levelAt(slice(mixed), 44100, kSourceToneHz) / levelAt(slice(sourceSound), 44100, kSourceToneHz);
    const double secondGain = levelAt(slice(mixed), 44100, kSecondToneHz) / levelAt(slice(secondSound), 44100, kSecondToneHz);
    // Half the amplitude is 20 * log10(2) = 6.02 dB lower. The margin of 1 dB allows for the lossy
    // sound encoding.
    EXPECT_NEAR(decibels(sourceGain) - decibels(secondGain), 6.02, 1.0);
    EXPECT_NEAR(decibels(sourceGain), 0, 1.0);
    EXPECT_EQ(sha256Of(sourcePath), sourceHash);
}

TEST_F(CollageToolTest, ThePreviewPageShowsWhatTheExportWrites) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25}, "source.mp4");
    auto screen = openCollage(source);
    ASSERT_TRUE(screen);
    pickColour(*screen, UIColor::colorWithRed(0.9, 0.5, 0.1, 1));
    auto first = screen->allGadgetViews().front();
    first->scaleView(0.8);
    auto second = screen->addAsset(fixture(MediaFixture::Rotated180));
    ASSERT_TRUE(second);
    second->setCenter({60, 50});
    // The second tile is moved off centre and its picture zoomed past its window, so both the
    // placement and the crop have to agree between preview and export, not just an untouched
    // layout.
    second->scaleImage(1.5);
    driver->tap(*screen->previewBtn());
    ASSERT_TRUE(driver->runUntil([&] { return screen->presentedViewController() != nullptr; }, 10));
    auto preview = std::dynamic_pointer_cast<QNVidPreviewVC>(screen->presentedViewController());
    ASSERT_TRUE(preview);
    // The page has to use the very picture that the build made, holes included, so this compares
    // pointers and not content.
    EXPECT_EQ(preview->overlayImage(), screen->hollowoutBgImage());
    driver->advance(0.5);
    saveScreenshot("collage-5-preview");
    // The page's frame at time 0 with its overlay picture, at the output size.
    auto player = preview->playerView();
    // The player decodes in its own time, so the test waits for the first presented frame. The
    // frame is then kept in a variable and composed with the overlay before the page is closed.
    ASSERT_TRUE(driver->runUntil([&] { return player->playerLayer()->presentedPixelBuffer() != nullptr; }, 20));
    const CVPixelBufferRef shown = player->playerLayer()->presentedPixelBuffer();
    auto overlaid = PPImageUtils::overlayImage(
        preview->overlayImage(), PPImageUtils::imageWithImageBuffer(shown));
    ASSERT_TRUE(overlaid);
    auto previewFrame = PPImageUtils::pixelBufferFromCGImage(overlaid->CGImage());
    driver->tap(*preview->topToolbar()->leftBtn());
    driver->advance(0.5);
    // The page must be gone before the export, as done is tapped on the collage screen beneath it.
    ASSERT_FALSE(screen->presentedViewController());

    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    auto exported = PPVideoUtils::capturePixelBufferFromVideo(AVURLAsset::URLAssetWithURL(output.string()), kCMTimeZero);
    ASSERT_TRUE(exported && previewFrame);
    // meanDifference ignores any part that only one frame has, so the widths are compared first.
    EXPECT_EQ(exported->width(), previewFrame->width());
    // Encoding (x264 at CRF 18, 4:2:0) is the only difference.
    EXPECT_LT(meanDifference(exported, previewFrame), 4.0);
}

// The built-in compositor as it drew every tile before pictures were sampled
// in the decoder's planes: from the decoder's BGRA frames.
class BGRASourcedCompositor : public AVBuiltInVideoCompositor {
public:
    // The registry creates the compositor through a factory, so the test never holds the instance;
    // a static counter is reachable all the same. It is atomic because requests may arrive on
    // another thread than the one reading it.
    static inline std::atomic<int> frames{0};
    AVPixelBufferAttributes sourcePixelBufferAttributes() const override { return {{kCVPixelFormatType_32BGRA}, true}; }
    // Refusing video-range sources as well as asking for BGRA keeps the base class on the
    // reference route. With only one of the two, it could go on sampling the decoder's planes.
    bool drawsVideoRangeSourcesForAnyConsumer() const override { return false; }
    void startVideoCompositionRequest(AVAsynchronousVideoCompositionRequestPtr request) override {
        // Counting is all that is added; the drawing itself is the base class's, so the two runs
        // differ in their source format alone.
        ++frames;
        AVBuiltInVideoCompositor::startVideoCompositionRequest(std::move(request));
    }
};

// The export's frames, as its encoder takes them, against the same
// collage drawn from BGRA frames: zoomed and cut, shrunk, moved past the
// canvas's edge and turned tiles of stamped clips (markers in three corners,
// so a swapped, mirrored or shifted tile shows), one of them in full (JPEG)
// range, under the background.
TEST_F(CollageToolTest, TheExportDrawsEveryFrameAsTheBGRARouteDoes) {
    const StampedClipOptions sourceClip{.width = 320, .height = 180, .frameCount = 12};
    const StampedClipOptions secondClip{.width = 192, .height = 108, .frameCount = 12};
    const StampedClipOptions fullRangeClip{.frameCount = 12, .fullRange = true};
    makeClips({{sourceClip, "source.mp4"}, {secondClip, "second.mp4"}, {fullRangeClip, "full-range.mp4"}});
    auto source = libraryClip(sourceClip, "source.mp4");
    auto second = libraryClip(secondClip, "second.mp4");
    auto fullRange = libraryClip(fullRangeClip, "full-range.mp4");
    ASSERT_TRUE(source && second && fullRange);
    auto screen = openCollage(source);
    ASSERT_TRUE(screen);
    pickColour(*screen, UIColor::colorWithRed(0.2, 0.6, 0.3, 1));
    const CGSize canvas = screen->myPlayerView()->bounds().size;
    const double u = canvas.width / 320;  // canvas points per output pixel
    // Zoomed 1.7 times, the picture's left and top outside the window.
    auto zoomed = screen->allGadgetViews().front();
    zoomed->setFrame(CGRectMake(7 * u, 5 * u, 141 * u, 83 * u));
    // The offsets and sizes are deliberately not whole pixels, so every sample falls between
    // source pixels and a rounding difference between the two routes would show. The picture runs
    // from -37.3 to 202.4 across a window 141 wide, so it is cut on both sides.
    zoomed->setPictureFrame(CGRectMake(-37.3 * u, -19.1 * u, 141 * u * 1.7, 83 * u * 1.7));
    // Shrunk to 0.63, then moved past the canvas's right edge.
    auto shrunk = screen->addAsset(second);
    ASSERT_TRUE(shrunk);
    // 121 / 192 is about 0.63. A reduction takes another path through the source's pixels than a
    // zoom, so both kinds are present.
    shrunk->setFrame(CGRectMake(163 * u, 9 * u, 121 * u, 68 * u));
    shrunk->setPictureFrame(CGRectMake(0, 0, 121 * u, 68 * u));
    // The source is added a second time: one asset may back several tiles, each with its own
    // window and crop. This window reaches 251 + 90 = 341, which is 21 pixels past the output.
    auto past = screen->addAsset(source);
    ASSERT_TRUE(past);
    past->setFrame(CGRectMake(251 * u, 101 * u, 90 * u, 50 * u));
    past->setPictureFrame(CGRectMake(-11 * u, -3 * u, 120 * u, 67.5 * u));
    auto turned = screen->addAsset(fixture(MediaFixture::Rotated90));
    ASSERT_TRUE(turned);
    turned->setFrame(CGRectMake(40 * u, 96 * u, 110 * u, 70 * u));
    turned->setPictureFrame(CGRectMake(-5 * u, -8 * u, 120 * u, 90 * u));
    // Zoomed a little in the free corner, its top-left cut.
    auto jpegRange = screen->addAsset(fullRange);
    ASSERT_TRUE(jpegRange);
    // In output pixels none of the five windows overlaps another, so every tile stays visible in
    // the comparison and the background shows between them.
    jpegRange->setFrame(CGRectMake(157 * u, 103 * u, 88 * u, 71 * u));
    jpegRange->setPictureFrame(CGRectMake(-6 * u, -9 * u, 144 * u, 81 * u));
    screen->buildComposition(false);
    ASSERT_TRUE(screen->composition() && screen->videoComposition());
    ASSERT_TRUE(screen->videoComposition()->animationTool());

    // The composition names its compositor by a string, so the class has to be registered under
    // that name before the reference frames are drawn.
    AVVideoCompositingRegistry::registerClass("BGRASourcedCompositor",
                                              [] { return std::make_shared<BGRASourcedCompositor>(); });
    const auto exported = encoderFrames(screen->composition(), screen->videoComposition());
    // The compositor is swapped on a copy, which leaves the screen's own composition with the
    // built-in one.
    auto reference = screen->videoComposition()->copy();
    reference->setCustomVideoCompositorClass("BGRASourcedCompositor");
    BGRASourcedCompositor::frames = 0;
    const auto drawn = encoderFrames(screen->composition(), reference);
    ASSERT_GE(exported.size(), 12u);
    ASSERT_EQ(drawn.size(), exported.size());
    // Guards the comparison itself: if the named compositor had not been used, both runs would
    // have taken the same route and agreed for no reason.
    EXPECT_EQ(BGRASourcedCompositor::frames.load(), int(drawn.size()));
    for (size_t i = 0; i < exported.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_EQ(exported[i]->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
        ASSERT_EQ(drawn[i]->pixelFormatType(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
        // Plane 0 is the luma and plane 1 the interleaved chroma. They are judged apart so that a
        // colour error is not diluted by a brightness that matches.
        for (size_t plane : {0, 1}) {
            const PlaneDifference d = planeDifference(exported[i], drawn[i], plane);
            // The mean limit catches a shift of tone over the whole plane, while the maximum
            // catches a few wrong pixels, such as a tile's edge out by one, that the mean would
            // swallow. The small allowance covers rounding on the way through BGRA.
            EXPECT_LE(d.mean, 1) << "plane " << plane;
            EXPECT_LE(d.max, 8) << "plane " << plane;
        }
    }
}

TEST_F(CollageToolTest, ACancelHalfWayLeavesNoFileAndADeletedTileFailsReadably) {
    // 150 frames make 6 s at 25 a second, long enough for the cancel to arrive while the export is
    // still running.
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 150, .withAudio = true}, "long.mp4");
    ASSERT_TRUE(source);
    auto screen = openCollage(source);
    ASSERT_TRUE(screen);
    driver->tap(*screen->topToolbar()->rightBtn());
    auto exporter = std::dynamic_pointer_cast<QNSessionVideoExporter>(screen->videoExporter());
    ASSERT_TRUE(exporter);
    // The session may not exist yet right after the tap, so it is checked before its progress.
    // Waiting for more than a fifth makes sure that the cancel interrupts real work and not just
    // the preparation.
    ASSERT_TRUE(driver->runUntil(
        [&] { return exporter->exportSession() && exporter->exportSession()->progress() > 0.2f; }, 120));
    screen->cancelExport();
    EXPECT_FALSE(screen->isExporting());
    // A second is left for anything the cancelled session still reports; such a late callback must
    // neither leave a file nor open another screen.
    driver->advance(1.0);
    EXPECT_TRUE(filesIn(newVids()).empty());
    EXPECT_EQ(navigation().topViewController(), screen);

    // A tile whose file is gone before done: a readable failure, no file.
    const fs::path copy = testHome() / "gone.mp4";
    fs::copy_file(mediaFixture(MediaFixture::Stamped), copy);
    // The file has to exist at this point, or addAsset would refuse it. Removing it afterwards
    // moves the failure to the export, and using a copy keeps the shared fixture intact.
    ASSERT_TRUE(screen->addAsset(AVURLAsset::URLAssetWithURL(copy.string())));
    fs::remove(copy);
    driver->tap(*screen->topToolbar()->rightBtn());
    // Waits for success or failure, so an export that wrongly succeeds fails at the next assertion
    // at once instead of using up the two minutes.
    ASSERT_TRUE(driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 120));
    ASSERT_TRUE(presentedAlert());
    EXPECT_FALSE(presentedAlert()->message().empty());
    EXPECT_TRUE(filesIn(newVids()).empty());
    driver->tap("OK");
    driver->advance(0.3);

    // Without the deleted tile, done works again.
    driver->tap(*screen->toolbarButtons()[3]);
    // The tile just removed was the active one, being the last added. The export that follows also
    // shows that neither the cancel nor the failure left the screen stuck.
    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    EXPECT_NEAR(CMTimeGetSeconds(AVURLAsset::URLAssetWithURL(output.string())->duration()), 6.0, 0.1);
}

TEST_F(CollageToolTest, ANewUserLaysThreeHolidayClipsSideBySideOnASunsetWithOneTurnedDown) {
    const StampedClipOptions beach{.width = 320, .height = 180, .frameCount = 50, .withAudio = true,
                                   .audioFrequencyHz = kSourceToneHz};
    // 60 frames at 30 a second last 2 s, the same as the beach clip. The different rate matters:
    // the result has to follow the source's 25 and not the faster clip.
    const StampedClipOptions hills{.width = 160, .height = 90, .frameCount = 60, .framesPerSecond = 30,
                                   .withAudio = true, .audioFrequencyHz = kSecondToneHz};
    const StampedClipOptions harbour{.width = 160, .height = 90, .frameCount = 25, .displayRotationDegrees = 90};
    makeClips({{beach, "beach.mp4"}, {hills, "hills.mp4"}, {harbour, "harbour.mp4"}});
    // A large photo for the background: red above, blue below.
    const fs::path photo = libraryFolder / "sunset-photo.png";
    // Two 3000x1000 halves stacked give a 3000x2000 picture, far larger than the output and of
    // another shape, so it has to be fitted as well as reduced.
    ASSERT_TRUE(makeCachedClip(photo, "-f lavfi -i color=c=red:s=3000x1000 -f lavfi -i color=c=blue:s=3000x1000 "
                                      "-filter_complex vstack -frames:v 1"));
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    auto source = libraryClip(beach, "beach.mp4");
    ASSERT_TRUE(source);
    auto screen = openCollage(source);
    ASSERT_TRUE(screen);

    // Two more clips through the add cell and the library.
    for (const std::string name : {"hills.mp4", "harbour.mp4"}) {
        SCOPED_TRACE(name);
        const size_t before = screen->allGadgetViews().size();
        driver->tap(*screen->addBtn());
        ASSERT_TRUE(driver->runUntil([&] { return screen->presentedViewController() != nullptr; }, 10));
        const std::string path = (libraryFolder / name).string();
        ASSERT_TRUE(driver->runUntil([&] { return driver->find(path) != nullptr; }, 20));
        driver->advance(0.5);
        if (name == "hills.mp4") saveScreenshot("collage-6-picker");
        ASSERT_TRUE(driver->tap(path));
        // Both conditions count: the tile must be there and the picker closed, otherwise the next
        // tap on the add cell would land on the picker.
        ASSERT_TRUE(driver->runUntil(
            [&] { return screen->allGadgetViews().size() == before + 1 && !screen->presentedViewController(); }, 20));
    }
    driver->advance(0.3);
    // Side by side: each tile dragged by its resize handle and moved into place.
    const CGSize canvas = screen->myPlayerView()->bounds().size;
    const double third = canvas.width / 3;
    for (size_t i = 0; i < 3; ++i) {
        auto tile = screen->allGadgetViews()[i];
        driver->tap(*screen->allTabViewCells()[i]);
        driver->advance(0.2);
        // A margin of 2 points on each side leaves 4 between neighbours. On a canvas 355 points
        // wide every tile is about 114.3 wide.
        placeTile(*tile, CGRectMake(double(i) * third + 2, canvas.height / 4, third - 4, canvas.height / 2));
    }
    // The harbour clip, portrait after its turn, zoomed to fill its tile.
    auto harbourTile = screen->allGadgetViews()[2];
    // Turned upright, the 160x90 clip shows as 90x160, so its height is its width times 160 / 90.
    // In a tile of 114.3 by 99.8 the picture is about 203.3 high; moved up by half the tile's
    // height, it shows the part from 49.9 to 149.8, close to its middle.
    harbourTile->setPictureFrame(CGRectMake(0, -0.5 * harbourTile->height(), harbourTile->width(),
                                            harbourTile->width() * 160 / 90));
    // The hills clip's sound turned down to 50.
    auto hillsTile = screen->allGadgetViews()[1];
    // The slider acts on the active tile, so the hills clip is selected first; after the placement
    // loop the harbour clip was still the active one.
    driver->tap(*screen->allTabViewCells()[1]);
    driver->tap(*screen->toolbarButtons()[2]);
    screen->fgVolSlider()->setValue(50);
    screen->fgVolSlider()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_FLOAT_EQ(hillsTile->volume(), 0.5f);

    // Backgrounds: a colour, a texture, the photo, then the sunset gradient.
    driver->tap(*screen->bgButton());
    driver->advance(0.3);
    const auto& picker = *screen->bgPickerView();
    auto swatch = picker.colorBarView()->subviews().at(5);
    driver->tap(*swatch);
    driver->advance(0.2);
    auto colour = screen->myPlayerView()->image();
    screen->didSelectBackground(picker.collectionData().at(14));
    EXPECT_NE(screen->myPlayerView()->image(), colour);
    saveScreenshot("collage-7-texture");
    // Type 3 brings no picture of its own: choosing it opens the library, and the background
    // changes only once a photo is picked there.
    screen->didSelectBackground(std::make_shared<BackgroundImageInfo>(BackgroundImageInfo{3, nullptr, ""}));
    ASSERT_TRUE(driver->runUntil([&] { return screen->presentedViewController() != nullptr; }, 10));
    ASSERT_TRUE(driver->runUntil([&] { return driver->find(photo.string()) != nullptr; }, 20));
    ASSERT_TRUE(driver->tap(photo.string()));
    ASSERT_TRUE(driver->runUntil([&] { return !screen->presentedViewController(); }, 20));
    driver->advance(0.3);
    {
        const auto picture = screen->myPlayerView()->image();
        EXPECT_EQ(picture->size().width, 320);
        EXPECT_EQ(picture->size().height, 180);
        auto pixels = canvasPixels(*screen);
        // Rows 10 and 170 of 180 lie well away from the line between the colours in the middle.
        // Red above blue shows that the photo is upright and that its two halves both survive the
        // fitting.
        EXPECT_EQ(colourName(pixelAt(pixels, 160, 10)), "red");
        EXPECT_EQ(colourName(pixelAt(pixels, 160, 170)), "blue");
    }
    saveScreenshot("collage-8-photo");
    screen->didSelectBackground(picker.collectionData().at(3));  // the sunset gradient
    driver->tap(*screen->bgButton());
    driver->advance(0.3);
    saveScreenshot("collage-9-sunset");

    // The preview page, then back and done.
    driver->tap(*screen->previewBtn());
    ASSERT_TRUE(driver->runUntil([&] { return screen->presentedViewController() != nullptr; }, 10));
    driver->advance(1.0);
    saveScreenshot("collage-10-preview");
    auto preview = std::dynamic_pointer_cast<QNVidPreviewVC>(screen->presentedViewController());
    ASSERT_TRUE(preview);
    driver->tap(*preview->topToolbar()->leftBtn());
    driver->advance(0.5);
    // The windows are computed while the layout is final and the collage is back in front, ready
    // for reading the exported frame.
    const CGRect beachWindow = windowInPixels(*screen, *screen->allGadgetViews()[0]);
    const CGRect harbourWindow = windowInPixels(*screen, *harbourTile);
    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    saveScreenshot("collage-11-result");
    auto movie = AVURLAsset::URLAssetWithURL(output.string());
    // As long as the longest clip (2 s), at the source's 25 frames a second.
    EXPECT_NEAR(CMTimeGetSeconds(movie->duration()), 2.0, 0.1);
    EXPECT_NEAR(PPVideoUtils::getFrameRateOfVideo(movie), 25, 0.5);
    // 5 / 25 is 0.2 s, within the 1 s that the shortest clip lasts.
    auto frame = PPVideoUtils::capturePixelBufferFromVideo(movie, CMTimeMake(5, 25));
    ASSERT_TRUE(frame);
    EXPECT_EQ(markersIn(frame, beachWindow), "red green grey");
    // The turned clip upright, its middle filling the window: grey, no markers at the corners.
    EXPECT_EQ(colourName(pixelAt(frame, size_t(CGRectGetMidX(harbourWindow)), size_t(harbourWindow.origin.y + 3))), "grey");
    // Sound: the beach at full volume, the hills at half.
    const auto mixed = readSound(output, 44100, 1);
    const auto beachSound = readSound(libraryFolder / "beach.mp4", 44100, 1);
    const auto hillsSound = readSound(libraryFolder / "hills.mp4", 44100, 1);
    auto slice = [](const Sound& s) { return std::vector<float>(s.samples.begin() + 11025, s.samples.begin() + 33075); };
    const double beachGain = levelAt(slice(mixed), 44100, kSourceToneHz) / levelAt(slice(beachSound), 44100, kSourceToneHz);
    const double hillsGain = levelAt(slice(mixed), 44100, kSecondToneHz) / levelAt(slice(hillsSound), 44100, kSecondToneHz);
    EXPECT_NEAR(decibels(beachGain), 0, 1.0);
    // Half volume is about -6.02 dB, measured against the hills clip's own file.
    EXPECT_NEAR(decibels(hillsGain), decibels(0.5), 1.0);
}

TEST_F(CollageToolTest, AWindowResizeKeepsTilesAndPicturesWhereTheyStand) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 10}, "source.mp4");
    auto screen = openCollage(source);
    ASSERT_TRUE(screen);
    auto second = screen->addAsset(fixture(MediaFixture::Stamped));
    ASSERT_TRUE(second);
    second->setCenter({80, 60});
    // The second tile stands off centre with a picture larger than its window. In a plain centred
    // layout, a resize that forgot the picture or put the tiles back to their starting places
    // could go unnoticed.
    second->scaleImage(1.5);
    screen->selectMoveAsset();
    // Expresses a tile and its picture as fractions of the canvas, which is what a resize has to
    // preserve while the point values change.
    auto relative = [&](const QNAssetGadgetView& tile) {
        const CGSize c = screen->myPlayerView()->bounds().size;
        const CGRect f = tile.frame(), p = tile.videoPreviewView()->frame();
        return std::vector<double>{f.origin.x / c.width, f.origin.y / c.height, f.size.width / c.width,
                                   f.size.height / c.height, p.origin.x / c.width, p.size.width / c.width};
    };
    const auto before = relative(*second);
    const auto firstBefore = relative(*screen->allGadgetViews().front());
    const double canvasBefore = screen->myPlayerView()->width();
    driver->resize(CGSizeMake(600, 900));
    driver->advance(0.5);
    // The canvas must really have grown; otherwise unchanged fractions would prove nothing.
    EXPECT_GT(screen->myPlayerView()->width(), canvasBefore);
    ASSERT_EQ(screen->allGadgetViews().size(), 2u);
    // The tiles are kept and not built anew, so the active tile is the same object and the mode
    // chosen before the resize still holds.
    EXPECT_EQ(screen->currActiveGadgetView(), second);
    EXPECT_TRUE(screen->moveAsset());
    const auto after = relative(*second);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-6) << i;
    const auto firstAfter = relative(*screen->allGadgetViews().front());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(firstAfter[i], firstBefore[i], 1e-6) << i;
    EXPECT_EQ(screen->allTabViewCells().size(), 2u);
    // The cells have to hang in the tab view that is on screen now; a matching count alone would
    // not show that.
    EXPECT_EQ(screen->allTabViewCells()[0]->superview().get(), static_cast<UIView*>(screen->tabView().get()));
    saveScreenshot("collage-12-resized-window");
    driver->resize(CGSizeMake(390, 844));
    driver->advance(0.3);
}

TEST_F(CollageToolTest, AnOddSizedSourceExportsAtTheWritersEvenSize) {
    const fs::path copy = libraryFolder / "odd.mp4";
    fs::copy_file(mediaFixture(MediaFixture::OddSize), copy);
    auto odd = libraryClip({}, "odd.mp4");
    ASSERT_TRUE(odd);
    auto screen = openCollage(odd);
    ASSERT_TRUE(screen);
    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    const CGSize size = PPVideoUtils::getSizeOfAsset(AVURLAsset::URLAssetWithURL(output.string()));
    // 4:2:0 video stores one colour sample for each block of 2x2 pixels, so both sides of the
    // written picture have to be even.
    EXPECT_EQ(size.width, 62);
    EXPECT_EQ(size.height, 34);
}

TEST_F(CollageToolTest, ReferenceGalleryShowsThreeTilesAndTheBackgroundPicker) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 10}, "gallery.mp4");
    auto screen = openCollage(source);
    ASSERT_TRUE(screen);
    const auto& data = screen->bgPickerView()->collectionData();
    ASSERT_FALSE(data.empty());
    screen->didSelectBackground(data[0]);
    const CGSize canvas = screen->myPlayerView()->bounds().size;
    // The margins are 10 points all round. The first tile ends at half the width less 5 and the
    // second begins at half plus 5, so the gap between them is 10 too. Measuring from the canvas
    // keeps the arrangement the same at any canvas size.
    placeTile(*screen->allGadgetViews().front(), CGRectMake(10, 10, canvas.width / 2 - 15, canvas.height / 2 - 15));
    auto second = screen->addAsset(fixture(MediaFixture::Stamped));
    placeTile(*second, CGRectMake(canvas.width / 2 + 5, 10, canvas.width / 2 - 15, canvas.height / 2 - 15));
    auto third = screen->addAsset(fixture(MediaFixture::Rotated90));
    placeTile(*third, CGRectMake(canvas.width / 4, canvas.height / 2 + 5, canvas.width / 2, canvas.height / 2 - 15));
    driver->advance(0.3);
    expectGalleryEntry(*driver, "collage-three-tiles", sourcePath("tests/tools/overlay/references"));
    driver->tap(*screen->bgButton());
    // The picker gets half a second to finish appearing, so the reference is compared with a still
    // picture and not with one in motion.
    driver->advance(0.5);
    expectGalleryEntry(*driver, "collage-background-picker", sourcePath("tests/tools/overlay/references"));
}

}  // namespace
}  // namespace quillon::test
