// The Pixelate tool as a user meets it: opened from its workspace tile, a
// circle placed, a mosaic chosen and inverted over a section, and the export
// read back; the part-blur catalogue and its slider bounds; the mask turned
// with the source's rotation so the effect sits where the shape is seen.
#include "tests/shell/screens/ToolFlowFixture.h"
#include "tests/support/ui/ReferenceGallery.h"

#include "engine/filters/QNFilterResHandler.h"
#include "engine/filters/QNPartBlurFilters.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/media/PPImageUtils.h"
#include "platform/animation/AVPlayerLayer.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UISlider.h"
#include "tools/effects/pixelate/QNBlurVC.h"
#include "tools/effects/pixelate/QNPartBlurFilterListView.h"
#include "widgets/overlay/PPGadgetView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <cmath>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Checks the masked blur screen from its filter catalogue down to decoded pixels. Helpers choose a
// shape and an entry by tapping, the screen turns both into a mask and an installed filter, and
// the tests read that filter, the previewed frame or the exported file. Two pixel measures carry
// the picture checks: the mean difference from the source tells whether an area was altered, and
// the channel spread tells whether a mosaic cell is flat. The current filter is shared state
// outside the screen, so it is read again after an entry is chosen.
constexpr long kCircle = 0;
constexpr long kSquare = 1;

// Mean absolute difference of the colour channels over the rectangle.
double meanDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b, CGRect rect) {
    double sum = 0;
    int count = 0;
    // The casts drop fractions and the far edges are excluded, so a rectangle at 30 that is 15
    // wide reads columns 30 to 44. It must lie inside both frames and have no negative origin, as
    // nothing is clipped here.
    for (size_t y = static_cast<size_t>(rect.origin.y); y < static_cast<size_t>(CGRectGetMaxY(rect)); ++y)
        for (size_t x = static_cast<size_t>(rect.origin.x); x < static_cast<size_t>(CGRectGetMaxX(rect)); ++x) {
            const BGRAPixel p = pixelAt(a, x, y), q = pixelAt(b, x, y);
            sum += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
            count += 3;
        }
    // An empty rectangle gives 0, which reads as no difference: it would pass a check for sameness
    // and fail one for change.
    return count ? sum / count : 0;
}

// The largest spread of one channel over the rectangle.
int spread(const CVPixelBufferRef& frame, CGRect rect) {
    // Each range starts inverted so that the first pixel sets both ends. With an empty rectangle
    // nothing does, and the result is -255.
    int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    for (size_t y = static_cast<size_t>(rect.origin.y); y < static_cast<size_t>(CGRectGetMaxY(rect)); ++y)
        for (size_t x = static_cast<size_t>(rect.origin.x); x < static_cast<size_t>(CGRectGetMaxX(rect)); ++x) {
            const BGRAPixel p = pixelAt(frame, x, y);
            const int channels[3] = {p.red, p.green, p.blue};
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], channels[c]);
                high[c] = std::max(high[c], channels[c]);
            }
        }
    // Channels are measured apart, so a flat saturated red gives 0 although its red and green
    // values lie far from each other.
    return std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
}

class PixelateToolTest : public ToolFlowFixture {
protected:
    std::shared_ptr<QNBlurVC> openPixelate(const std::shared_ptr<AVAsset>& source) {
        auto screen = tapToolTile<QNBlurVC>(source, "QNBlurVC");
        // Gives the opened screen time to settle; a null screen is passed on for the caller's
        // assertion to report.
        if (screen) driver->advance(0.3);
        return screen;
    }

    // Can be null until the layer has presented a frame, so waiting conditions test it before
    // measuring.
    static CVPixelBufferRef shown(QNBlurVC& screen) { return screen.playerView()->playerLayer()->presentedPixelBuffer(); }

    // Finds the shape by the tag of an image inside the panel's cells. A failed assertion leaves
    // this helper but not the calling test, which goes on with its next line.
    void chooseShape(QNBlurVC& screen, long index) {
        driver->tap(*screen.toolbarButtons()[1]);
        for (const auto& cell : screen.shapesView()->subviews())
            for (const auto& image : cell->subviews())
                if (image->tag() == index) driver->tap(*image);
        driver->step();
        ASSERT_EQ(screen.selectedShapeIndex(), index);
    }

    // Opens the list and taps the titled entry's cell.
    void chooseEntry(QNBlurVC& screen, const std::string& title) {
        driver->tap(*screen.toolbarButtons()[2]);
        const auto& list = *screen.filterListView();
        ASSERT_FALSE(list.isHidden());
        // Stays at -1 when no entry has the title, so the assertion stops the helper before a bad
        // index reaches the collection view.
        long index = -1;
        for (size_t i = 0; i < list.filterData().size(); ++i)
            if (list.filterData()[i]->effectTitle == title) index = static_cast<long>(i);
        ASSERT_GE(index, 0) << title;
        // A collection view hands out cells just for items on show, so the entry is scrolled into
        // view without animation and laid out by a step before its cell is fetched.
        list.collectionView()->scrollToItemAtIndexPath({0, index}, UICollectionViewScrollPositionCenteredHorizontally,
                                                       false);
        driver->step();
        auto cell = list.collectionView()->cellForItemAtIndexPath({0, index});
        ASSERT_TRUE(cell) << title;
        driver->tap(*cell);
        driver->step();
        ASSERT_EQ(screen.currFilterEffect()->effectTitle, title);
    }

    // Done, then the result screen's file (empty on an alert).
    fs::path exportFromDone(QNBlurVC& screen) {
        driver->tap(*screen.topToolbar()->rightBtn());
        // Waits for either outcome, so an export that ends in an alert shows its message below
        // rather than timing out.
        const bool ended = driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 120);
        EXPECT_TRUE(ended) << ProgressHUD::status();
        driver->advance(0.2);
        auto result = shareScreen();
        EXPECT_TRUE(result) << (presentedAlert() ? presentedAlert()->message() : "");
        // A null result becomes an empty path, which the caller must check. The checks above are
        // non-fatal because fatal ones can't be used in a function that returns a value.
        return result ? fs::path(result->videoURL()) : fs::path();
    }
};

// Pins the order as well as the content, because each id ends in the entry's position: the fifth
// entry must be "QNPartSquareMosaicFilter-4".
TEST_F(PixelateToolTest, TheCatalogueHoldsTheTenMaskedFiltersAndEachKeyIsTheirs) {
    struct Row {
        const char* className;
        const char* title;
        const char* key;
        float min, max, value;
    };
    const Row rows[] = {
        {"QNPartGaussianBlurFilter", "GaussianBlur", "length", 0.001f, 0.05f, 0.01f},
        {"QNPartMeanBlurFilter", "MeanBlur", "length", 0.001f, 0.05f, 0.01f},
        {"QNPartRadialBlurFilter", "RadialBlur", "radialCount", 1, 80, 40},
        {"QNPartFrostedGlassFilter", "FrostedGlass", "factor", 0, 0.2f, 0.05f},
        {"QNPartSquareMosaicFilter", "Mosaic1", "sizeFactor", 5, 80, 15},
        {"QNPartHexagonalMosaicFilter", "Mosaic2", "sizeFactor", 0.01f, 0.08f, 0.03f},
        {"QNPartErodeBlurFilter", "Erode", "length", 0, 0.02f, 0.01f},
        {"QNPartDilateBlurFilter", "Dilate", "length", 0, 0.02f, 0.01f},
        {"QNPartSharpenFilter", "Sharpen", "length", 0, 0.02f, 0.01f},
        {"QNPartSketchFilter", "Sketch", "edgeStrength", 0.1f, 5, 1},
    };
    const auto list = QNFilterResHandler::getFilterEffectListOfPartBlur();
    // Fatal, since the loop uses the list's index to read the table and a longer list would run
    // past its end.
    ASSERT_EQ(list.size(), std::size(rows));
    for (size_t i = 0; i < list.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.title);
        EXPECT_EQ(list[i]->filterClass, row.className);
        EXPECT_EQ(list[i]->effectId, std::string(row.className) + "-" + std::to_string(i));
        EXPECT_EQ(list[i]->effectTitle, row.title);
        ASSERT_TRUE(list[i]->adjustProperty);
        EXPECT_EQ(list[i]->adjustProperty->propertyName, row.key);
        EXPECT_FLOAT_EQ(static_cast<float>(list[i]->adjustProperty->minVal), row.min);
        EXPECT_FLOAT_EQ(static_cast<float>(list[i]->adjustProperty->maxVal), row.max);
        EXPECT_FLOAT_EQ(static_cast<float>(list[i]->adjustProperty->defaultVal), row.value);
        auto filter = QNFilterResHandler::getFilterByFilterEffect(list[i]);
        ASSERT_TRUE(std::dynamic_pointer_cast<QNMovePartBlurBaseFilter>(filter));
        // The maximum differs from the default in every row, so reading it back shows that the key
        // really stored a value.
        ASSERT_TRUE(filter->setValue(row.key, row.max)) << row.key << " is not a key of " << row.className;
        EXPECT_FLOAT_EQ(static_cast<float>(*filter->valueForKey(row.key)), row.max);
    }
}

TEST_F(PixelateToolTest, ChoosingAnEntryGivesTheSliderItsBoundsAndTheInstalledFilterItsValue) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 10}, "bounds.mp4");
    auto screen = openPixelate(source);
    ASSERT_TRUE(screen);
    // The screen starts with the first entry over the first shape.
    EXPECT_EQ(screen->currFilterEffect()->effectTitle, "GaussianBlur");
    ASSERT_TRUE(screen->shapeMaskImage());
    // The mask is measured in video pixels, not in the points of the view on screen.
    EXPECT_EQ(screen->shapeMaskImage()->size().width, 160);
    EXPECT_EQ(screen->shapeMaskImage()->size().height, 90);
    for (const auto& entry : screen->filterListView()->filterData()) {
        SCOPED_TRACE(entry->effectTitle);
        // Calls the list's handler directly, so entries outside the visible part need no
        // scrolling.
        screen->filterListView()->didSelectFilter(entry);
        const auto& slider = *screen->factorSlider();
        EXPECT_FLOAT_EQ(slider.minimumValue(), static_cast<float>(entry->adjustProperty->minVal));
        EXPECT_FLOAT_EQ(slider.maximumValue(), static_cast<float>(entry->adjustProperty->maxVal));
        EXPECT_FLOAT_EQ(slider.value(), static_cast<float>(entry->adjustProperty->defaultVal));
        auto filter = QNBaseFilter::getCurrFilter();
        ASSERT_TRUE(filter);
        const auto made = QNFilterResHandler::getFilterByFilterEffect(entry);
        ASSERT_TRUE(made);
        // Through a reference to a polymorphic object typeid gives the dynamic class, so the
        // installed filter must be of the very class the catalogue makes for this entry.
        const auto& current = *filter;
        const auto& expected = *made;
        EXPECT_EQ(typeid(current), typeid(expected));
        EXPECT_FLOAT_EQ(static_cast<float>(*filter->valueForKey(entry->adjustProperty->propertyName)), slider.value());
    }
    // The strength applies to the installed filter when the finger lifts.
    screen->filterListView()->didSelectFilter(screen->filterListView()->filterData()[4]);
    auto mosaic = QNBaseFilter::getCurrFilter();
    screen->factorSlider()->setValue(40);
    screen->factorSlider()->sendActionsForControlEvents(UIControlEventValueChanged);
    // A value change alone leaves the filter at 15; the touch-up that follows brings it to 40.
    EXPECT_FLOAT_EQ(static_cast<float>(*mosaic->valueForKey("sizeFactor")), 15);
    screen->factorSlider()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // The same object must still be installed: a new strength is set on the filter in place, not
    // by making another.
    EXPECT_EQ(QNBaseFilter::getCurrFilter(), mosaic);
    EXPECT_FLOAT_EQ(static_cast<float>(*mosaic->valueForKey("sizeFactor")), 40);
}

TEST_F(PixelateToolTest, ANewUserHidesEverythingButACircleInMosaicOverASection) {
    const StampedClipOptions clip{.width = 320, .height = 180, .frameCount = 50, .withAudio = true};
    auto source = libraryClip(clip, "plate.mp4");
    ASSERT_TRUE(source);
    const fs::path sourcePath = std::dynamic_pointer_cast<AVURLAsset>(source)->URL();
    // Taken before the screen opens and compared at the end, to show that editing and exporting
    // leave the source file's bytes alone.
    const std::string sourceHash = sha256Of(sourcePath);
    auto screen = openPixelate(source);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->toolbarButtons().size(), 5u);
    saveScreenshot("pixelate-1-opened");

    chooseShape(*screen, kCircle);
    chooseEntry(*screen, "Mosaic1");
    EXPECT_FLOAT_EQ(screen->factorSlider()->value(), 15);
    saveScreenshot("pixelate-2-mosaic");
    driver->tap(*screen->invertBtn());
    driver->step();
    EXPECT_TRUE(screen->invertBlur());
    EXPECT_EQ(screen->invertBtn()->imageForState(UIControlStateNormal), UIImage::imageNamed("btn_blurInvert_2"));
    // Inverted, the mask is clear inside the circle and opaque outside.
    ASSERT_TRUE(screen->shapeMaskImage());
    const auto mask = PPImageUtils::pixelBufferFromCGImage(screen->shapeMaskImage()->CGImage());
    // (160, 90) is the centre of the 320 x 180 picture, where the circle sits; (5, 5) is well
    // outside it.
    EXPECT_EQ(pixelAt(mask, 160, 90).alpha, 0);
    EXPECT_EQ(pixelAt(mask, 5, 5).alpha, 255);

    // The section [0.5, 1.5] s.
    driver->tap(*screen->toolbarButtons()[0]);
    screen->timeSectionView()->seekToStartTime(0.5);
    screen->timeSectionView()->seekToEndTime(1.5);
    screen->didEdited();
    // The 2-second clip splits into three stretches: before 0.5 s, the section itself, and after
    // 1.5 s.
    ASSERT_EQ(screen->videoComposition()->instructions().size(), 3u);
    screen->playerView()->seekToTime(CMTimeMake(1, 1));
    // The square covers columns 30 to 44, one cell of size 15, and the source's red edge at 40
    // runs through it. It turns flat once the preview shows the mosaic.
    ASSERT_TRUE(driver->runUntil([&] { return shown(*screen) && spread(shown(*screen), CGRectMake(30, 0, 15, 15)) < 8; }, 20));
    saveScreenshot("pixelate-3-inverted-section");

    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    auto result = AVURLAsset::URLAssetWithURL(output.string());
    EXPECT_NEAR(CMTimeGetSeconds(result->duration()), 2.0, 0.05);
    EXPECT_FALSE(result->tracksWithMediaType(AVMediaTypeAudio).empty());
    // The circle's place in video pixels, and a 15-pixel cell that holds the
    // red block's right edge (x 40) in the source.
    const CGRect circle = CGRectMake(150, 80, 20, 20);
    // The cell from 30 to 45 less a pixel or so on each side, so that colour bleeding in from its
    // neighbours doesn't count.
    const CGRect edgeCell = CGRectMake(31, 1, 13, 13);
    // Two times lie outside the section and two inside, each at least 0.3 s from its ends, so
    // rounding to a frame can't move one across.
    for (const double seconds : {0.2, 0.8, 1.2, 1.8}) {
        SCOPED_TRACE(seconds);
        const CMTime time = CMTimeMakeWithSeconds(seconds, 600);
        auto frame = PPVideoUtils::capturePixelBufferFromVideo(result, time);
        auto plain = PPVideoUtils::capturePixelBufferFromVideo(source, time);
        ASSERT_TRUE(frame && plain);
        // Holds at all four times: outside the section nothing is altered, and inside it the
        // inverted mask spares the circle.
        EXPECT_LT(meanDifference(frame, plain, circle), 6);
        if (seconds > 0.5 && seconds < 1.5) {
            EXPECT_LT(spread(frame, edgeCell), 20);
            EXPECT_GT(spread(plain, edgeCell), 100);
            // Column 42 lies past the red block's edge at 40, so red here comes from the cell
            // taking the block's colour.
            EXPECT_GT(pixelAt(frame, 42, 8).red, 200);
        } else {
            EXPECT_LT(meanDifference(frame, plain, CGRectMake(0, 0, 320, 180)), 3);
            EXPECT_TRUE(isUpright(frame));
        }
    }
    EXPECT_EQ(sha256Of(sourcePath), sourceHash);
}

// For each rotation the square goes to the corner of the picture as seen. A mask left unturned
// would alter some other part of the frame, failing the inside or the outside check.
TEST_F(PixelateToolTest, TheMaskTurnsWithTheSourceSoTheEffectSitsWhereTheShapeIsSeen) {
    struct Case {
        MediaFixture fixture;
        QNRotationMode mode;
    };
    const Case cases[] = {{MediaFixture::Stamped, QNRotationModeNone},
                          {MediaFixture::Rotated90, QNRotationModeRotate90},
                          {MediaFixture::Rotated180, QNRotationModeRotate180},
                          {MediaFixture::Rotated270, QNRotationModeRotate270}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fixture));
        fs::copy_file(mediaFixture(c.fixture), libraryFolder / mediaFixture(c.fixture).filename(),
                      fs::copy_options::overwrite_existing);
    }
    // One scan after the four copies, so the library knows each clip before the second loop opens
    // it.
    PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fixture));
        auto source = libraryClip({}, mediaFixture(c.fixture).filename().string());
        ASSERT_TRUE(source);
        auto screen = openPixelate(source);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->rotationMode(), c.mode);
        chooseShape(*screen, kSquare);
        chooseEntry(*screen, "Mosaic1");
        // The square moved to the picture's top-left corner.
        auto& gadget = *screen->shapeGadgetView();
        // Read before the move, because the new frame keeps this size and the covered share below
        // is worked out from it.
        const CGRect frame = gadget.frame();
        gadget.setFrame(CGRectMake(-15, -15, frame.size.width, frame.size.height));
        screen->updateShapeMask();
        const CGSize picture = screen->shapeMaskView()->bounds().size;
        // Leaves a 15-point margin on the far sides. A frame 130 wide at -15 ends at 115; the
        // share counts 100, which on a picture 300 wide is a third, or about 53 of 160 video
        // pixels.
        const double coveredX = (frame.size.width - 30) / picture.width, coveredY = (frame.size.height - 30) / picture.height;
        auto plain = PPVideoUtils::capturePixelBufferFromVideo(source, kCMTimeZero);
        ASSERT_TRUE(plain);
        const double w = 160, h = 90;
        const CGRect inside = CGRectMake(0, 0, coveredX * w - 2, coveredY * h - 2);
        // Starts 16 pixels beyond the covered part, more than one 15-pixel cell, so a cell
        // straddling the mask's edge isn't counted as spill. It stops a pixel short of the
        // picture's far edges.
        const CGRect outside = CGRectMake(coveredX * w + 16, coveredY * h + 16, w - coveredX * w - 17, h - coveredY * h - 17);
        // The effect reaches the preview some time after the mask is rebuilt, so the test waits
        // for the corner to change before it checks that the rest did not.
        ASSERT_TRUE(driver->runUntil([&] { return shown(*screen) && meanDifference(shown(*screen), plain, inside) > 10; }, 120))
            << meanDifference(shown(*screen), plain, inside);
        EXPECT_LT(meanDifference(shown(*screen), plain, outside), 4);
        saveScreenshot("pixelate-rotation-" + std::to_string(c.mode));
        // Returns to the root so that the next case opens its own screen from the tile.
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
}

TEST_F(PixelateToolTest, ReferenceGalleryShowsTheScreenWithAShapePlaced) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 10}, "gallery.mp4");
    auto screen = openPixelate(source);
    ASSERT_TRUE(screen);
    chooseShape(*screen, kCircle);
    // A presented frame is awaited first, as the gallery picture should include the video and not
    // an empty player.
    ASSERT_TRUE(driver->runUntil([&] { return shown(*screen) != nullptr; }, 120));
    driver->advance(0.5);
    expectGalleryEntry(*driver, "pixelate-shape-placed", sourcePath("tests/tools/effects/references"));
}

}  // namespace
}  // namespace quillon::test
