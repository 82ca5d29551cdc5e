// The Sticker+ tool from its workspace tile: the panel of shipped stickers,
// GIFs from the library, rate, colour and copy, and exports read back frame
// by frame against the preview.
#include "tests/tools/overlay/OverlayToolFixture.h"
#include "tests/tools/stickerplus/StickerPlusFixtures.h"

#include "platform/ui/ExternalLauncher.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIRefreshControl.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/app/QNAppCommon.h"
#include "shell/util/PPFileUtils.h"
#include "tools/overlay/stickerplus/PPGifGridViewCell.h"
#include "tools/overlay/stickerplus/QNDynStickerPickerView.h"
#include "tools/overlay/stickerplus/QNDynamicStickerVC.h"
#include "tools/overlay/stickerplus/QNDynamicStickerView.h"
#include "tools/overlay/stickerplus/QNGifPickerVC.h"
#include "tools/overlay/stickerplus/QNStickerBlendColorFilter.h"
#include "tools/overlay/stickerplus/QNStickerHandler.h"
#include "tools/overlay/stickerplus/QNStickerRefListView.h"
#include "widgets/cells/PPViewCategory.h"
#include "widgets/panels/QNColorPickerBar.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <algorithm>
#include <cmath>

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

// Checks the animated sticker tool in two layers: static rules for frame choice, grid layout, GIF
// detection and recolouring first, then whole sessions driven by taps and drags. A session opens
// the tool on a library clip, adds stickers from the panel, from the library or directly through
// the fixture class, and edits whichever sticker is active. Frames live as files on disk, so the
// tests compare paths, file bytes, preview pixels and exported video pixels. Edits go to the
// active sticker only, which makes the order of adding, copying and activating matter throughout.
TEST(StickerPlusRules, FramesGridsAndTexts) {
    struct Frame {
        double t;
        size_t expected;
    };
    // The arguments are time, sticker start, rate and frame count. The offset is rounded to the
    // nearest frame and then wrapped: 3.26 gives 1.26 × 10 = 12.6, so 13, and 13 mod 12 = 1. A
    // time before the start wraps backwards: 1.9 gives −1, which becomes 11.
    for (const Frame& f : {Frame{2.04, 0}, Frame{2.5, 5}, Frame{3.2, 0}, Frame{3.26, 1}, Frame{2, 0}, Frame{1.9, 11}})
        EXPECT_EQ(QNDynamicStickerVC::frameIndex(f.t, 2, 10, 12), f.expected) << f.t;
    // A time that is not a number and a sticker without frames both have to give index 0. With a
    // count of 0 that index still points at nothing, so a caller must check for an empty list
    // before using it.
    EXPECT_EQ(QNDynamicStickerVC::frameIndex(NAN, 0, 10, 12), 0u);
    EXPECT_EQ(QNDynamicStickerVC::frameIndex(5, 0, 10, 0), 0u);

    EXPECT_EQ(QNDynStickerPickerView::columnCount(375), 4);
    // Four columns leave five gaps, counting both edges: (375 − 5 × 5) / 4 = 87.5.
    EXPECT_DOUBLE_EQ(QNDynStickerPickerView::itemSide(375, 5), 87.5);
    const auto grid = QNGifPickerVC::gridMetrics(375);
    EXPECT_EQ(grid.columns, 3);
    // Three cells, two gaps and two insets take 360 + 3.75 + 7.5 = 371.25 of the 375 points, so
    // three cells fit in a row.
    EXPECT_DOUBLE_EQ(grid.side, 120);
    EXPECT_DOUBLE_EQ(grid.spacing, 1.875);
    EXPECT_DOUBLE_EQ(grid.inset, 3.75);

    struct Gif {
        const char* type;
        const char* name;
        bool listed;
    };
    // Either the type or a name ending in capital ".GIF" is enough to list a resource. The third
    // case shows that a lower-case ending does not outweigh a type that is not GIF.
    for (const Gif& g : {Gif{"com.compuserve.gif", "IMG_0001.gif", true}, Gif{"public.png", "IMG_0001.GIF", true},
                         Gif{"public.png", "IMG_0001.gif", false}, Gif{"public.jpeg", "photo.jpg", false}})
        EXPECT_EQ(QNGifPickerVC::isGifResource(g.type, g.name), g.listed) << g.name;
    // The size is given in decimal megabytes with two places: 12345678 / 1000000 rounds to 12.35.
    EXPECT_EQ(QNGifPickerVC::fileSizeNotice(12345678),
              "The fileSize(12.35 MB) is too large, limited to 10M or less");
    EXPECT_EQ(QNStickerRefListView::websites().size(), 6u);
}

TEST(StickerPlusRules, RecolouringKeepsAlphaAndBurnsTheColour) {
    QNStickerBlendColorFilter filter;
    const auto frame = solidImage(8, 8, {200, 100, 50}, 128);
    struct Case {
        UIColorPtr colour;
        std::array<int, 3> straight;  // expected, alpha unchanged
    };
    // White leaves the frame as it is, and a zero channel in the colour clears that channel. The
    // last case fits a burn followed by a scaling: 200 burnt with 0.5 is 255 − 55 / 0.5 = 145, and
    // half of that is about 72.
    for (const Case& c : {Case{UIColor::whiteColor(), {200, 100, 50}}, Case{UIColor::blackColor(), {0, 0, 0}},
                          Case{UIColor::redColor(), {200, 0, 0}},
                          Case{UIColor::colorWithRed(0.5, 1, 1, 1), {72, 100, 50}}}) {
        const auto out = filter.renderImage(frame, c.colour);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size().width, 8);
        const auto p = centreRGBA(out);
        EXPECT_NEAR(p[3], 128, 1);
        // The pixel comes back with its channels multiplied by alpha, so they are divided by it
        // before comparing. At alpha 128 one stored step is worth about two straight levels, which
        // the tolerance of 4 has to absorb.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i] * 255.0 / p[3], c.straight[i], 4) << i;
    }
    // These two checks depend on the last case of the loop: the filter keeps the colour it was
    // last given, and the static colour holds that colour's red, 0.5. A case added at the end
    // would change both expected values.
    EXPECT_EQ(filter.blendColor()->green(), 1);
    EXPECT_FLOAT_EQ(QNStickerBlendColorFilter::sharedColorToReplace()[0], 0.5f);
}

// Fixture for the driven sessions. It opens the tool by its tile and can add stickers made of
// known colours, so that a frame can be recognised by its pixels.
class StickerPlusToolTest : public OverlayToolFixture {
protected:
    std::shared_ptr<QNDynamicStickerVC> open(const std::shared_ptr<AVAsset>& source) {
        auto screen = tapToolTile<QNDynamicStickerVC>(source, "QNDynamicStickerVC");
        // Gives the opening transition time to finish before a test taps anything. A failed
        // opening returns null, which each test asserts on before going further.
        if (screen) driver->advance(0.3);
        return screen;
    }
    // A shipped-style sticker of coloured frames, split as the panel splits.
    std::string colourSticker(const std::string& name, size_t frames) {
        const auto gif = makeColourGif(makeScratchDir("stickers") / (name + ".gif"), frames);
        // Splitting writes the GIF's frames into a folder and returns that folder's path, the form
        // in which addStickerView takes a sticker.
        return QNStickerHandler::parseImagesFromDynStickerFileOfApp(gif.string());
    }
    std::shared_ptr<QNDynamicStickerView> addColourSticker(QNDynamicStickerVC& screen, const std::string& name,
                                                            size_t frames) {
        const std::string dir = colourSticker(name, frames);
        // Skips the panel and hands the cover and the frame folder straight to the screen. The new
        // sticker becomes the active one; the result is null when the screen refuses it, as it
        // does for an eleventh.
        return screen.addStickerView(QNStickerHandler::getCoverImageFromImageDir(dir), dir);
    }
    bool panelShown(QNDynamicStickerVC& screen) {
        // The panel does not exist before the first add, hence the null check. After that its
        // horizontal position tells whether it is in view.
        return screen.dynStickerPickerView() && screen.dynStickerPickerView()->frame().origin.x == 0;
    }
};

// One long session on a two-second clip in which each step builds on the state the last one left:
// add, move, change rate, recolour, copy, fill up to ten, leave. Moving a block means checking
// which sticker is active and which rate it has by then.
TEST_F(StickerPlusToolTest, PanelRateColourAndCopy) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 50, .framesPerSecond = 25}, "panel.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->toolbarButtons().size(), 8u);
    EXPECT_FALSE(screen->dynStickerPickerView());

    // The add cell shows the panel of shipped stickers, each split once.
    driver->tap(*screen->addBtn());
    driver->advance(0.5);
    ASSERT_TRUE(panelShown(*screen));
    const auto& panel = screen->dynStickerPickerView();
    EXPECT_EQ(panel->allDynStickerPath().size(), 16u);
    // The panel is two rows of cells high, with 50 + 15 points for the rest.
    EXPECT_NEAR(panel->height(), 50 + 2 * panel->itemW() + 15, 1e-9);
    EXPECT_NEAR(CGRectGetMaxY(panel->frame()), screen->usableBottom(), 1e-9);
    auto cell = panel->myCollectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0));
    ASSERT_TRUE(cell);
    // Four columns in sight, `spacing` from either edge.
    auto fourth = panel->myCollectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(6, 0));
    ASSERT_TRUE(fourth);
    EXPECT_DOUBLE_EQ(cell->frame().origin.x, panel->spacing());
    EXPECT_NEAR(CGRectGetMaxX(fourth->frame()), panel->width() - panel->spacing(), 1e-9);
    // The shipped covers are 320 pixels: every cell plays at 100 / 320.
    EXPECT_DOUBLE_EQ(panel->scale(), 100.0 / 320);
    driver->advance(0.3);
    saveScreenshot("stickerplus-1-panel");
    driver->tap(*cell);
    driver->advance(0.3);
    EXPECT_FALSE(panelShown(*screen));
    ASSERT_EQ(screen->allStickerViews().size(), 1u);
    auto heart = screen->activeSticker();
    ASSERT_TRUE(heart);
    // At the video's rate over the whole clip, its frames its own.
    EXPECT_EQ(heart->framePerSecond(), 25u);
    EXPECT_DOUBLE_EQ(heart->startTime(), 0);
    EXPECT_NEAR(heart->endTime(), 2, 0.05);
    EXPECT_EQ(heart->allSrcImagesPath(), PPFileUtils::getAllFilePathInFolder(heart->imagesDir()));
    EXPECT_GE(heart->allSrcImagesPath().size(), 12u);
    EXPECT_NEAR(std::max(heart->bounds().size.width, heart->bounds().size.height),
                0.4 * std::min(screen->coverView()->width(), screen->coverView()->height()), 1e-6);

    // Drag, pinch and turn it.
    const CGPoint origin = screen->coverView()->convertPointToView({0, 0}, nullptr);
    const CGPoint centre = {origin.x + heart->center().x, origin.y + heart->center().y};
    driver->drag(centre, {centre.x + 30, centre.y}, 8);
    driver->pinch({centre.x + 30, centre.y}, 40, 56, 8);
    driver->rotate({centre.x + 30, centre.y}, 40, 0, 0.4, 8);
    driver->step();
    // The pinch and the turn are both made around the sticker's new centre, so only the drag of 30
    // points may show in its position.
    EXPECT_NEAR(heart->center().x, screen->coverView()->width() / 2 + 30, 1);

    // Rate: let go at 7.9 gives 7; a touch-down rewinds the preview.
    driver->tap(*screen->toolbarButtons()[2]);
    ASSERT_FALSE(screen->playRateSlider()->isHidden());
    EXPECT_EQ(screen->playRateSlider()->value(), 25.0f);
    screen->playRateSlider()->sendActionsForControlEvents(UIControlEventTouchDown);
    // Setting the value sends no event by itself. The rate is taken over at the touch-up, with the
    // fraction dropped.
    screen->playRateSlider()->setValue(7.9f);
    screen->playRateSlider()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(heart->framePerSecond(), 7u);
    saveScreenshot("stickerplus-2-rate");

    // Colour: a swatch recolours every frame into the sticker's own folder.
    driver->tap(*screen->toolbarButtons()[1]);
    driver->step();
    ASSERT_FALSE(screen->colorPickerBar()->isHidden());
    driver->tap(*screen->colorPickerBar()->colorButtons()[3]);
    driver->step();
    // Recoloured frames go to a folder derived from the sticker's sequence number, which keeps the
    // files of two stickers apart. The original frames stay untouched, so the colour can be taken
    // back later.
    const std::string replaced = QNDynamicStickerVC::replacedDirForSequence(heart->sequence());
    ASSERT_EQ(heart->allTarImagesPath().size(), heart->allSrcImagesPath().size());
    EXPECT_EQ(fs::path(heart->allTarImagesPath()[0]).parent_path(), fs::path(replaced));
    EXPECT_TRUE(heart->replaceColor());
    saveScreenshot("stickerplus-3-colour");

    // A copy keeps its colours when its source is recoloured later.
    screen->copyItem();
    ASSERT_EQ(screen->allStickerViews().size(), 2u);
    auto copy = screen->activeSticker();
    ASSERT_NE(copy, heart);
    EXPECT_EQ(copy->framePerSecond(), 7u);
    ASSERT_EQ(copy->allTarImagesPath().size(), heart->allTarImagesPath().size());
    EXPECT_EQ(fs::path(copy->allTarImagesPath()[0]).parent_path(),
              fs::path(QNDynamicStickerVC::replacedDirForSequence(copy->sequence())));
    // The bytes are held in memory because the files are compared again after the source has been
    // recoloured.
    const auto copied = *dataWithContentsOfFile(copy->allTarImagesPath()[0]);
    EXPECT_EQ(copied, *dataWithContentsOfFile(heart->allTarImagesPath()[0]));
    // Copying made the copy active. The heart has to be active again before updateColorOfSticker,
    // or the copy would be the one recoloured; the slider follows the change of sticker.
    screen->setCurrActiveStickerView(heart);
    EXPECT_EQ(screen->playRateSlider()->value(), 7.0f);
    // The preview shows each frame as the files hold it now, though the new
    // colour rewrote the very files it showed before.
    const auto shownFrame = [&](double t) {
        // Makes the sticker view show the frame for the time t and reads back the pixels it then
        // holds.
        screen->updateImageForSticker(*heart, t);
        return PPImageUtils::requestImagePixel(heart->stickerImageView()->image());
    };
    // Loads the same frame afresh from disk. Recolouring rewrites files under unchanged paths, so
    // an image remembered by its path would be out of date, and comparing with this one reveals
    // it.
    const auto fileFrame = [&](double t) {
        const auto& paths = heart->allTarImagesPath();
        const size_t index = QNDynamicStickerVC::frameIndex(t, heart->startTime(), heart->framePerSecond(), paths.size());
        return PPImageUtils::requestImagePixel(UIImage::imageWithContentsOfFile(paths[index]));
    };
    // At 7 frames a second, 0.3 s falls on 2.1, so this is frame 2.
    const auto before = shownFrame(0.3);
    EXPECT_EQ(before, fileFrame(0.3));
    screen->updateColorOfSticker(UIColor::blackColor());
    EXPECT_NE(*dataWithContentsOfFile(heart->allTarImagesPath()[0]), copied);
    EXPECT_EQ(*dataWithContentsOfFile(copy->allTarImagesPath()[0]), copied);
    // The paused preview shows the new colour at once: the heart's middle is
    // black now, not the red of its own frames.
    driver->advance(0.3);
    // The view is rendered before shownFrame is called again, because shownFrame would itself
    // refresh the image and hide a preview that had not updated on its own.
    auto shown = PPViewCategory::imageByRenderingView(*heart->stickerImageView());
    ASSERT_TRUE(shown);
    const uint32_t middle = shown->CGImage()->pixelAt(shown->CGImage()->width() / 2, shown->CGImage()->height() / 2);
    // The top byte is alpha and the next one red. The alpha check comes first because a
    // transparent pixel could also have little red and would pass for black.
    EXPECT_GT(middle >> 24, 200u);
    EXPECT_LT((middle >> 16) & 0xFF, 60u) << "still red";
    EXPECT_NE(shownFrame(0.3), before);
    EXPECT_EQ(shownFrame(0.3), fileFrame(0.3));

    // The transparent swatch gives the sticker its own frames back.
    driver->tap(*screen->toolbarButtons()[1]);
    driver->tap(*screen->colorPickerBar()->alphaBtn());
    EXPECT_EQ(heart->allTarImagesPath(), heart->allSrcImagesPath());
    EXPECT_EQ(shownFrame(0.3), fileFrame(0.3));

    // The panel goes with the screen's disappearance and comes back at the next add.
    driver->tap(*screen->addBtn());
    driver->advance(0.3);
    ASSERT_TRUE(panelShown(*screen));
    driver->tap(*screen->dynStickerPickerView()->closeButton());
    EXPECT_FALSE(panelShown(*screen));

    // Ten at most.
    while (screen->allStickerViews().size() < 10) screen->copyItem();
    EXPECT_TRUE(screen->addBtn()->isHidden());
    EXPECT_FALSE(addColourSticker(*screen, "eleventh", 3));
    EXPECT_EQ(screen->allStickerViews().size(), 10u);
    saveScreenshot("stickerplus-4-ten");

    // Leaving the tool removes every recoloured file.
    navigation().popViewControllerAnimated(false);
    driver->advance(0.3);
    // The test's own pointers would keep the screen and its stickers alive after the pop, so they
    // are dropped before the folder is checked. The lambdas above capture them by reference and
    // cannot be called after this point.
    screen.reset();
    heart.reset();
    copy.reset();
    driver->advance(0.3);
    EXPECT_TRUE(PPFileUtils::getAllFilePathInFolder(QNAppCommon::getReplacedColorStickerImagesDir()).empty());
}

// Exports a four-second clip with two stickers and compares chosen frames with colours computed
// from the time. One sticker runs the whole clip at 5 frames a second, repeating every 2.4 s; the
// other is red, runs at 10 and shows only in part of the clip.
TEST_F(StickerPlusToolTest, ExportPlaysEachFrameWhereAndWhenThePreviewDid) {
    auto source = libraryClip(
        {.width = 320, .height = 180, .frameCount = 100, .framesPerSecond = 25, .withAudio = true}, "frames.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    auto whole = addColourSticker(*screen, "whole", 12);
    ASSERT_TRUE(whole);
    whole->setFramePerSecond(5);
    auto spanned = addColourSticker(*screen, "spanned", 12);
    ASSERT_TRUE(spanned);
    // Four points from the top left corner, away from the first sticker's centre, so that each
    // probe point sees one sticker only.
    spanned->setCenter({spanned->bounds().size.width / 2 + 4, spanned->bounds().size.height / 2 + 4});
    spanned->setFramePerSecond(10);
    screen->updateColorOfSticker(UIColor::redColor());
    // The span applies to the active sticker, the one added last, and is committed by
    // didEndEditingTime. The times are read back from the sticker because they may differ slightly
    // from the 1 and 3 asked for.
    screen->timeSectionView()->seekToStartTime(1);
    screen->timeSectionView()->seekToEndTime(3);
    screen->didEndEditingTime();
    const double start = spanned->startTime(), end = spanned->endTime();
    EXPECT_NEAR(start, 1, 0.05);
    EXPECT_NEAR(end, 3, 0.05);
    // The points are worked out while the screen still holds the stickers as placed; they are
    // positions in the exported picture, not on the screen.
    const CGPoint a = exportedPoint(*screen, *whole), b = exportedPoint(*screen, *spanned);

    const auto path = exportFromDone(*screen);
    ASSERT_FALSE(path.empty());
    auto output = AVURLAsset::URLAssetWithURL(path.string());
    EXPECT_NEAR(CMTimeGetSeconds(output->duration()), 4, 0.05);
    EXPECT_TRUE(PPVideoUtils::firstAudioTrack(output));
    const auto& colours = frameColours();
    // The frames are picked to cover both stickers: 3, 13 and 88 lie outside the span, the other
    // four inside. Frame 62 also checks the wrap: (2.48 − 0.001) × 5 = 12.395, so 12 mod 12 = 0.
    for (const int frame : {3, 13, 28, 39, 56, 62, 88}) {
        const double t = frame / 25.0;
        SCOPED_TRACE(t);
        auto picture = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(frame, 25));
        auto original = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(frame, 25));
        ASSERT_TRUE(picture && original);
        // Whole span, begun at 0.001 s: frame ⌊(t − 0.001) × 5⌋ mod 12, one off the preview's at most.
        const size_t exported = static_cast<size_t>(std::floor((t - 0.001) * 5)) % 12;
        const size_t previewed = QNDynamicStickerVC::frameIndex(t, 0, 5, 12);
        // Distance around the ring of 12 frames, so 11 and 0 count as neighbours: (0 + 12 − 11)
        // mod 12 = 1. The 12 is added first because the indices are unsigned and a plain
        // difference could wrap. They can differ because the preview rounds where the export cuts
        // off.
        EXPECT_LE(std::min((previewed + 12 - exported) % 12, (exported + 12 - previewed) % 12), 1u);
        const auto& c = colours[exported];
        EXPECT_TRUE(near(pixelAt(picture, size_t(a.x), size_t(a.y)), c[0], c[1], c[2]))
            << "frame " << exported;
        // Red only, and nothing outside [1, 3].
        const auto seen = pixelAt(picture, size_t(b.x), size_t(b.y));
        if (t >= start && t < end) {
            // With a start of exactly 1, frame 56 gives 1.24 × 10 = 12.4, so colour 12 mod 12 = 0.
            // Only its red part is expected, as the red recolouring clears the other two channels.
            const auto& r = colours[static_cast<size_t>(std::floor((t - start) * 10)) % 12];
            EXPECT_TRUE(near(seen, r[0], 0, 0)) << int(seen.red) << "," << int(seen.green) << "," << int(seen.blue);
        } else {
            const auto under = pixelAt(original, size_t(b.x), size_t(b.y));
            // Outside the span the source picture must show through. It has been encoded once
            // more, hence the wider tolerance.
            EXPECT_TRUE(near(seen, under.red, under.green, under.blue, 20));
        }
    }
    // The preview shows the frame for the play time.
    screen->updateImageForSticker(*whole, 1.56);
    // 1.56 × 5 = 7.8 rounds to frame 8 in the preview, whereas the export shows frame 7 at that
    // time.
    const auto shown = centreRGBA(whole->stickerImageView()->image());
    EXPECT_EQ(shown[1], colours[QNDynamicStickerVC::frameIndex(1.56, 0, 5, 12)][1]);
    EXPECT_EQ(shown[2], colours[QNDynamicStickerVC::frameIndex(1.56, 0, 5, 12)][2]);
}

// Follows GIFs from an empty library through the size limit and the site list to an export of a
// moved, enlarged, turned and recoloured one. The picker must be fetched again after each opening,
// since accepting a GIF takes it off the navigation stack.
TEST_F(StickerPlusToolTest, GifsFromTheLibraryTheSiteListAndAPlacedGifExported) {
    auto source = libraryClip({.width = 640, .height = 360, .frameCount = 50, .framesPerSecond = 25}, "gifs.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    driver->tap(*screen->addBtn());
    driver->advance(0.3);
    ASSERT_TRUE(screen->dynStickerPickerView());

    // No GIF in the library yet.
    driver->tap(*screen->dynStickerPickerView()->gifButton());
    driver->advance(0.3);
    auto picker = std::dynamic_pointer_cast<QNGifPickerVC>(navigation().topViewController());
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->phAssets().empty());
    EXPECT_EQ(ProgressHUD::status(), "No GIFs");

    // GIFs arrive; pulling the grid down lists them.
    makeColourGif(libraryFolder / "IMG_0001.GIF", 4);
    const auto exact = makeColourGif(libraryFolder / "exact.gif", 2);
    // The files are padded to sit exactly at the limit and one byte above it. The padding lies
    // behind the GIF's own data, so the two frames can still be read.
    fs::resize_file(exact, 10000000);
    const auto big = makeColourGif(libraryFolder / "big.gif", 2);
    fs::resize_file(big, 10000001);
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    const auto grid = picker->assetsCollectionView();
    const CGPoint top = grid->convertPointToView({grid->width() / 2, 20}, nullptr);
    // The pull is repeated until the three files are listed, because one refresh may come before
    // the library has finished taking them in.
    EXPECT_TRUE(driver->runUntil(
        [&] {
            driver->drag(top, {top.x, top.y + 150}, 6);
            driver->advance(0.3);
            return picker->phAssets().size() == 3;
        },
        60));
    EXPECT_FALSE(picker->refreshControl()->isRefreshing());
    driver->advance(0.5);
    saveScreenshot("stickerplus-5-gif-grid");
    // Cells are looked up by file name so that the test does not depend on the order of the grid;
    // −1 means not listed.
    auto indexOf = [&](const std::string& name) {
        for (size_t i = 0; i < picker->phAssets().size(); ++i)
            if (fs::path(picker->phAssets()[i]->filePath()).filename() == name) return long(i);
        return -1L;
    };
    // An ASSERT in here leaves only the lambda, not the test. It captures picker by reference, so
    // it works on the second picker once that variable is reassigned.
    auto tapAsset = [&](const std::string& name) {
        const long i = indexOf(name);
        ASSERT_GE(i, 0) << name;
        auto cell = picker->assetsCollectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(i, 0));
        ASSERT_TRUE(cell) << name;
        driver->tap(*cell);
        driver->advance(0.3);
    };

    // Over the limit: the notice, nothing written, the picker stays.
    tapAsset("big.gif");
    // 10000001 bytes round to 10.00 MB, so the notice shows the limit itself although the file is
    // one byte above it.
    EXPECT_EQ(ProgressHUD::status(), "The fileSize(10.00 MB) is too large, limited to 10M or less");
    EXPECT_EQ(navigation().topViewController(), picker);
    EXPECT_FALSE(fs::exists(fs::path(QNAppCommon::getDynStickersCacheDir()) / "big.gif"));
    EXPECT_TRUE(screen->allStickerViews().empty());

    // The site list: six rows, each opening its own address (once the notice has gone).
    EXPECT_TRUE(driver->runUntil([] { return !ProgressHUD::isVisible(); }, 10));
    driver->tap(*picker->searchButton());
    driver->advance(0.3);
    auto sites = picker->stickerRefListView();
    ASSERT_TRUE(sites);
    EXPECT_EQ(sites->contentTabView()->visibleCells().size(), 6u);
    ASSERT_EQ(sites->contentTabView()->numberOfRowsInSection(0), 6);
    saveScreenshot("stickerplus-6-sites");
    for (long row = 0; row < 6; ++row) {
        auto siteCell = sites->contentTabView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
        ASSERT_TRUE(siteCell);
        // Name and address stay readable side by side: neither shrinks far from its 18 points.
        EXPECT_GE(siteCell->textLabel()->fittedFontSize(), 14) << siteCell->textLabel()->text();
        EXPECT_GE(siteCell->detailTextLabel()->fittedFontSize(), 14) << siteCell->detailTextLabel()->text();
        driver->tap(*siteCell);
        driver->advance(0.1);
    }
    ASSERT_EQ(launcher->calls.size(), 6u);
    // The launcher records each call instead of opening a browser; the address is the last
    // argument.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(launcher->calls[i].back(), QNStickerRefListView::websites()[i].url);
    // From here on the launcher reports failure, which must end in a notice instead of passing
    // silently.
    launcher->exitStatus = 1;
    driver->tap(*sites->contentTabView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
    driver->advance(0.2);
    EXPECT_EQ(ProgressHUD::status(), "Can not open the website.");
    sites->closeView();
    EXPECT_TRUE(driver->runUntil([] { return !ProgressHUD::isVisible(); }, 10));

    // Exactly at the limit: accepted, the picker goes and the sticker plays
    // once split behind the HUD.
    tapAsset("exact.gif");
    EXPECT_EQ(navigation().topViewController(), screen);
    // The picker closes at once but the splitting goes on in the background, so the sticker exists
    // only after this wait.
    EXPECT_TRUE(driver->runUntil([&] { return !screen->isSplittingGif(); }, 60));
    ASSERT_EQ(screen->allStickerViews().size(), 1u);
    EXPECT_EQ(screen->activeSticker()->allSrcImagesPath().size(), 2u);
    EXPECT_FALSE(panelShown(*screen));

    // A second GIF through the panel's button: four frames, red, green, blue, yellow.
    driver->tap(*screen->addBtn());
    driver->advance(0.3);
    driver->tap(*screen->dynStickerPickerView()->gifButton());
    driver->advance(0.5);
    picker = std::dynamic_pointer_cast<QNGifPickerVC>(navigation().topViewController());
    ASSERT_TRUE(picker);
    tapAsset("IMG_0001.GIF");
    EXPECT_TRUE(driver->runUntil([&] { return !screen->isSplittingGif(); }, 60));
    ASSERT_EQ(screen->allStickerViews().size(), 2u);
    auto gif = screen->activeSticker();
    ASSERT_EQ(gif->allSrcImagesPath().size(), 4u);

    // Dragged right, pinched to 1.4 times its size and turned an eighth of a turn.
    const CGPoint origin = screen->coverView()->convertPointToView({0, 0}, nullptr);
    const CGPoint at = {origin.x + gif->center().x, origin.y + gif->center().y};
    const CGPoint right = {at.x + 100, at.y};
    // Taken before the pinch, which enlarges the bounds themselves by 56 / 40 = 1.4. The turn goes
    // into the transform instead, which is why the angle is read from there.
    const double side = gif->bounds().size.width;
    driver->drag(at, right, 8);
    driver->pinch(right, 40, 56, 8);
    driver->rotate(right, 40, 0, M_PI / 4, 8);
    driver->step();
    EXPECT_NEAR(gif->bounds().size.width, 1.4 * side, 0.05 * side);
    EXPECT_NEAR(std::atan2(gif->transform().b, gif->transform().a), M_PI / 4, 0.05);

    // Five frames a second, red, then a copy dragged left.
    driver->tap(*screen->toolbarButtons()[2]);
    screen->playRateSlider()->sendActionsForControlEvents(UIControlEventTouchDown);
    screen->playRateSlider()->setValue(5.4f);
    screen->playRateSlider()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_EQ(gif->framePerSecond(), 5u);
    driver->tap(*screen->toolbarButtons()[1]);
    driver->step();
    const auto& bar = *screen->colorPickerBar();
    // The colour values and the buttons run in parallel, so the position of the value is also the
    // index of its button. The bar has to offer "#ff0000" for that index to be valid.
    const auto red = std::find(bar.colorVals().begin(), bar.colorVals().end(), "#ff0000") - bar.colorVals().begin();
    const auto& swatch = bar.colorButtons()[red];
    // Scrolls the swatch to the middle of the bar, since a tap only reaches it while it is in
    // sight.
    bar.colorBar()->setContentOffset({swatch->left() - bar.width() / 2, 0});  // as a swipe along the bar
    driver->tap(*swatch);
    driver->step();
    ASSERT_TRUE(gif->replaceColor());
    driver->tap(*screen->toolbarButtons()[6]);
    driver->step();
    ASSERT_EQ(screen->allStickerViews().size(), 3u);
    auto copy = screen->activeSticker();
    ASSERT_NE(copy, gif);
    driver->drag(right, {at.x - 100, at.y}, 8);
    driver->step();
    saveScreenshot("stickerplus-7-gifs-placed");

    // Probes: the centres; a point near a corner of the turned, enlarged GIF
    // that neither the upright nor the unpinched one would cover; and a point
    // the upright one would cover but the turned one does not.
    const CGPoint centre = exportedPoint(*screen, *gif), corner = exportedPoint(*screen, *gif, {0.9, 0.9});
    // This point is 0.6 of a side out along the GIF's own axis, just past its edge. On the screen
    // that is about 0.42 in each direction, which an upright GIF would still cover.
    const CGPoint beside = exportedPoint(*screen, *gif, {1.1, 0.5}), copied = exportedPoint(*screen, *copy);
    const auto path = exportFromDone(*screen);
    ASSERT_FALSE(path.empty());
    auto output = AVURLAsset::URLAssetWithURL(path.string());
    const auto& colours = frameColours();
    // Frame k (of 25 a second) midway through each sticker frame of 0.2 s, so
    // that the expected frame is one and not its neighbour.
    for (const int k : {2, 7, 12, 17, 22, 27, 42}) {
        const double t = k / 25.0;
        SCOPED_TRACE(t);
        const auto& c = colours[static_cast<size_t>(std::floor((t - 0.001) * 5)) % 4];
        auto picture = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(k, 25));
        auto original = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(k, 25));
        ASSERT_TRUE(picture && original);
        // The copy is probed with the same expected colour as its source, because it has to take
        // over the rate and the recolouring as well as the frames.
        for (const CGPoint& p : {centre, corner, copied}) {
            const auto seen = pixelAt(picture, size_t(p.x), size_t(p.y));
            EXPECT_TRUE(near(seen, c[0], 0, 0))
                << p.x << "," << p.y << ": " << int(seen.red) << "," << int(seen.green) << "," << int(seen.blue);
        }
        const auto under = pixelAt(original, size_t(beside.x), size_t(beside.y));
        EXPECT_TRUE(near(pixelAt(picture, size_t(beside.x), size_t(beside.y)), under.red, under.green, under.blue, 20));
    }
}

}  // namespace
}  // namespace quillon::test
