// The Sticker tool and the overlay item pattern from the workspace: the
// picker, tabs matched by sequence, gestures, and exports read back against
// where the items stood on the preview.
#include "tests/tools/overlay/OverlayToolFixture.h"

#include "tests/support/ui/ReferenceGallery.h"

#include "engine/media/PPImageUtils.h"
#include "platform/animation/CALayer.h"
#include "platform/media/AVAssetReader.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "shell/library/QNImageSimplePickerVC.h"
#include "tools/common/QNOverlaySequence.h"
#include "tools/overlay/sticker/QNStickerCell.h"
#include "tools/overlay/sticker/QNStickerPickerVC.h"
#include "tools/overlay/sticker/QNStickerVC.h"
#include "widgets/cells/QNTabViewCell.h"
#include "widgets/overlay/QNStickerView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <cmath>
#include <map>
#include <set>

namespace quillon::test {
namespace {

// Checks the arithmetic behind the overlay items without opening a screen: the numbers that tie
// items to tabs, the starting size, the change from preview to export coordinates, and the layout
// of the sticker picker.
TEST(OverlayItemRules, SequencesSizesAndExportMapping) {
    // One millisecond source: the clock, or one past the last when it has not moved.
    struct Seq {
        uint64_t now, last, expected;
    };
    // The result is the larger of now and last + 1. With the clock at 1000 and last at 999 it is
    // 1000, with last at 1000 it is 1001, and with last at 1005, ahead of the clock, it is 1006.
    // Numbers therefore keep rising even if the clock steps back.
    for (const Seq& c : {Seq{1000, 0, 1000}, Seq{1000, 999, 1000}, Seq{1000, 1000, 1001}, Seq{1000, 1005, 1006}})
        EXPECT_EQ(QNNextOverlaySequence(c.now, c.last), c.expected);
    const uint64_t a = QNNextOverlaySequence(), b = QNNextOverlaySequence();
    EXPECT_LT(a, b) << "two items made in one millisecond stay apart";

    // The longer side of a new item is 0.4 of the cover's shorter side: 0.4 x 169 = 67.6. The
    // other side follows the image's 2:1 shape, which gives 33.8.
    const CGSize item = QNOverlayItemsVC::itemSizeForImage({200, 100}, {300, 169});
    EXPECT_NEAR(item.width, 67.6, 1e-9);
    EXPECT_NEAR(item.height, 33.8, 1e-9);
    // An image with a zero or NaN side gives a width of 0, so no division by zero reaches the
    // layout.
    for (const CGSize empty : {CGSize{0, 0}, CGSize{0, 100}, CGSize{NAN, 10}})
        EXPECT_EQ(QNOverlayItemsVC::itemSizeForImage(empty, {300, 169}).width, 0);

    struct Map {
        double angle;
        bool mirrored;
        double extra;
    };
    // The centre is scaled by 3 to (30, 60), then measured from the bottom of a 1080 high video,
    // so y becomes 1020. The extra rotation is twice the item's angle, negative for a plain item
    // and positive for a mirrored one: 0.5 gives -1.0 or 1.0.
    for (const Map& m : {Map{0, false, 0}, Map{0, true, 0}, Map{0.5, false, -1.0}, Map{0.5, true, 1.0}}) {
        const auto g = QNOverlayItemsVC::exportGeometry({10, 20}, m.angle, m.mirrored, 3, 1080);
        EXPECT_DOUBLE_EQ(g.center.x, 30);
        EXPECT_DOUBLE_EQ(g.center.y, 1080 - 60);
        EXPECT_DOUBLE_EQ(g.extraRotation, m.extra);
    }

    EXPECT_EQ(QNStickerPickerVC::columnCount(375), 6);
    // Six cells with five points between them and at both edges fill the width: (375 - 7 x 5) / 6
    // = 56.67.
    EXPECT_NEAR(QNStickerPickerVC::cellSide(375, 5), 56.6667, 1e-3);
    // The longer side of the picture takes 40 of the cell's 50 points whichever way the image
    // lies.
    const CGRect wide = QNStickerCell::imageFrame({200, 100}, {50, 50});
    EXPECT_NEAR(wide.size.width, 40, 1e-9);
    const CGRect tall = QNStickerCell::imageFrame({100, 200}, {50, 50});
    EXPECT_NEAR(tall.size.height, 40, 1e-9);
}

// Left half blue, right half yellow, opaque.
UIImagePtr twoColourSticker(size_t w = 100, size_t h = 50) {
    std::vector<uint8_t> rgba(w * h * 4);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            // Pixels are stored row by row, four bytes each, so pixel (x, y) starts at (y * w + x)
            // * 4.
            uint8_t* p = &rgba[(y * w + x) * 4];
            const bool left = x < w / 2;
            // Blue and yellow are opposite in red, green and blue alike, so a picture that is
            // mirrored or turned the wrong way fails the colour probes by the full range.
            p[0] = left ? 0 : 255, p[1] = left ? 0 : 255, p[2] = left ? 255 : 0, p[3] = 255;
        }
    return PPImageUtils::newImageFromImagePixel(rgba.data(), w, h);
}

// Opens the sticker screen and reads its tab labels. The tests rely on two separate orders: tabs
// keep the order in which items were made, while the list of sticker views runs from the back to
// the front.
class StickerToolTest : public OverlayToolFixture {
protected:
    std::shared_ptr<QNStickerVC> open(const std::shared_ptr<AVAsset>& source) {
        return openTool<QNStickerVC>(source, "QNStickerVC");
    }
    std::vector<std::string> tabTexts(const QNStickerVC& screen) {
        std::vector<std::string> texts;
        for (const auto& tab : screen.allTabViewCells()) texts.push_back(tab->text());
        return texts;
    }
};

TEST_F(StickerToolTest, PickerTabsActivationAndLimits) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 20}, "tabs.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    // The toolbar acts on the active item, so it stays hidden while there is none.
    EXPECT_TRUE(screen->btnToolbar()->isHidden());
    EXPECT_FALSE(screen->addBtn()->isHidden());
    saveScreenshot("sticker-1-opened");

    // The add cell opens the picker; a tap on a shipped sticker adds it, centred.
    driver->tap(*screen->addBtn());
    driver->advance(0.5);
    // The picker comes back as a general view controller. The cast confirms that the sticker page
    // is the one presented.
    auto picker = std::dynamic_pointer_cast<QNStickerPickerVC>(screen->presentedViewController());
    ASSERT_TRUE(picker);
    ASSERT_GE(picker->allStickerFilePath().size(), 3u);
    saveScreenshot("sticker-2-picker");
    driver->tap(*picker->myCollectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0)));
    driver->advance(0.5);
    EXPECT_FALSE(screen->presentedViewController());
    ASSERT_EQ(screen->allStickerViews().size(), 1u);
    const auto first = screen->allStickerViews()[0];
    const CGSize cover = screen->coverView()->bounds().size;
    EXPECT_NEAR(first->center().x, cover.width / 2, 1e-6);
    // The same sizing rule as in the test above, now seen on a real item: the longer side is 0.4
    // of the cover's shorter side.
    EXPECT_NEAR(std::max(first->bounds().size.width, first->bounds().size.height),
                0.4 * std::min(cover.width, cover.height), 1e-6);
    // A newly added item becomes the active one, which brings up the toolbar.
    EXPECT_FALSE(screen->btnToolbar()->isHidden());

    // Cancel adds nothing.
    driver->tap(*screen->addBtn());
    driver->advance(0.5);
    picker = std::dynamic_pointer_cast<QNStickerPickerVC>(screen->presentedViewController());
    ASSERT_TRUE(picker);
    driver->tap(*picker->topToolbar()->leftBtn());
    driver->advance(0.5);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(screen->allStickerViews().size(), 1u);

    // Three items; delete the second: the third becomes "2", stacking kept.
    auto second = screen->addStickerView(twoColourSticker());
    auto third = screen->addStickerView(twoColourSticker());
    ASSERT_TRUE(second && third);
    EXPECT_EQ(tabTexts(*screen), (std::vector<std::string>{"1", "2", "3"}));
    // Tabs find their item by sequence, so two items added right after one another must not share
    // one.
    EXPECT_NE(second->sequence(), third->sequence());
    // Activation moves the item to the top, not its tab.
    screen->tapTabLabel(*screen->allTabViewCells()[0]);
    EXPECT_EQ(screen->currActiveStickerView(), first);
    // The tap changes the view order from first, second, third to second, third, first, while the
    // tabs still read first, second, third. An index into one list therefore does not fit the
    // other.
    EXPECT_EQ(screen->allStickerViews().back(), first);
    EXPECT_EQ(screen->coverView()->subviews().back(), first);
    EXPECT_EQ(screen->allTabViewCells()[0]->sequence(), first->sequence());
    // Making the second item active moves it to the top, giving third, first, second. removeItem
    // then takes the active item away and leaves third, first.
    screen->setCurrActiveStickerView(second);
    screen->removeItem();
    EXPECT_EQ(tabTexts(*screen), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(screen->allStickerViews(), (std::vector<std::shared_ptr<QNStickerView>>{third, first}));
    // After a removal the item now on top becomes active, here the first one, so the copies made
    // below have something to copy.
    EXPECT_EQ(screen->currActiveStickerView(), first);
    // The label "2" now belongs to the third item: labels are counted afresh after a removal,
    // while the sequence stays with its item.
    EXPECT_EQ(screen->allTabViewCells()[1]->sequence(), third->sequence());

    // Copies up to ten (each made at once, each its own tab); then the add cell
    // hides and copy is refused.
    while (screen->allStickerViews().size() < 10) screen->copyItem();
    EXPECT_TRUE(screen->addBtn()->isHidden());
    // At ten items a further copy does nothing, and the count stays at ten.
    screen->copyItem();
    EXPECT_EQ(screen->allStickerViews().size(), 10u);
    // A set drops duplicates, so ten entries prove that the ten tabs have different sequences,
    // even for copies made within one millisecond.
    std::set<uint64_t> sequences;
    for (const auto& tab : screen->allTabViewCells()) sequences.insert(tab->sequence());
    EXPECT_EQ(sequences.size(), 10u);
    saveScreenshot("sticker-3-ten");
    screen->removeItem();
    EXPECT_FALSE(screen->addBtn()->isHidden());
    // The add cell follows the last tab, so it has to move back along the row when a tab goes
    // away.
    EXPECT_NEAR(screen->addBtn()->center().x, screen->allTabViewCells().back()->center().x + 36 + 4.5, 1e-6);

    // A tap on the cover outside the items leaves none active.
    screen->tapCoverView();
    EXPECT_FALSE(screen->currActiveStickerView());
    EXPECT_TRUE(screen->btnToolbar()->isHidden());
}

// Where a point of the item stood on the preview, in video pixels of the export.
CGPoint exportedPixel(QNStickerVC& screen, QNStickerView& item, CGPoint local) {
    // The conversion goes through the item's own transform, so a turned or mirrored item gives the
    // place where that point really appears on the cover.
    const CGPoint onCover = item.convertPointToView(local, screen.coverView().get());
    // Scaling is enough here, with no flip of y, because the captured frames are read from the top
    // as the cover view is.
    return {onCover.x * screen.ratioOfPixel2Point(), onCover.y * screen.ratioOfPixel2Point()};
}

// The tolerance applies to red, green and blue separately and absorbs the loss from video
// encoding. At 40 it is far too small to take blue for yellow.
bool near(BGRAPixel p, int r, int g, int b, int tolerance = 40) {
    return std::abs(p.red - r) <= tolerance && std::abs(p.green - g) <= tolerance && std::abs(p.blue - b) <= tolerance;
}

TEST_F(StickerToolTest, ExportBurnsItemsWhereAndWhenTheyStood) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 100, .withAudio = true}, "burn.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);

    // A: moved right, pinched up, turned and mirrored through the gestures.
    auto turned = screen->addStickerView(twoColourSticker());
    ASSERT_TRUE(turned);
    // Touches use window coordinates and an item's centre is relative to the cover view, so the
    // cover's origin in the window is added.
    const CGPoint coverOrigin = screen->coverView()->convertPointToView({0, 0}, nullptr);
    const CGPoint centre = {coverOrigin.x + turned->center().x, coverOrigin.y + turned->center().y};
    driver->drag(centre, {centre.x + 40, centre.y - 10}, 8);
    // The drag has moved the item by (40, -10), so the pinch and the turn are placed on its new
    // centre. The finger distance grows from 40 to 60, which is a factor of 1.5.
    driver->pinch({centre.x + 40, centre.y - 10}, 40, 60, 8);
    driver->rotate({centre.x + 40, centre.y - 10}, 40, 0, 0.6, 8);
    driver->step();
    turned->hFlip();
    EXPECT_NEAR(turned->center().x, screen->coverView()->width() / 2 + 40, 1);
    // The pinch changes the bounds and not just the transform, so the growth can be read there
    // despite the turn and the mirroring. The limit of 1.3 stays below the full 1.5.
    EXPECT_GT(turned->bounds().size.width, 1.3 * QNOverlayItemsVC::itemSizeForImage({100, 50}, screen->coverView()->bounds().size).width);

    // B: at the left, opacity 0.5 through the slider, shown only over [1, 3].
    auto faded = screen->addStickerView(twoColourSticker());
    ASSERT_TRUE(faded);
    faded->setCenter({faded->bounds().size.width / 2 + 4, screen->coverView()->height() - faded->bounds().size.height / 2 - 4});
    driver->tap(*screen->toolbarButtons()[2]);
    ASSERT_FALSE(screen->stickerOpacitySlider()->isHidden());
    screen->stickerOpacitySlider()->setValue(0.5f);
    // The two events repeat a real slider drag: changing the value, then lifting the finger.
    screen->stickerOpacitySlider()->sendActionsForControlEvents(UIControlEventValueChanged);
    screen->stickerOpacitySlider()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    driver->tap(*screen->toolbarButtons()[0]);
    ASSERT_FALSE(screen->timeSectionView()->isHidden());
    screen->timeSectionView()->seekToStartTime(1);
    screen->timeSectionView()->seekToEndTime(3);
    // Ending the time editing is what this test uses to settle the section on the active item. The
    // item must then hold exactly the picker's start, which itself may lie up to 0.05 s from the
    // second asked for.
    screen->didEndEditingTime();
    EXPECT_DOUBLE_EQ(faded->startTime(), screen->timeSectionView()->sectionStartTime());
    EXPECT_NEAR(faded->startTime(), 1, 0.05);
    EXPECT_NEAR(faded->endTime(), 3, 0.05);
    EXPECT_DOUBLE_EQ(faded->threeAnimasProperty()->maxOpacity(), 0.5);
    driver->advance(0.3);
    saveScreenshot("sticker-4-placed");
    // Counted before the first export, so that a layer or view left behind by an export shows up
    // afterwards.
    const size_t coverChildren = screen->coverView()->subviews().size();

    struct Probe {
        std::shared_ptr<QNStickerView> item;
        CGPoint blue, yellow;
    };
    std::vector<Probe> probes;
    // Probe points are given in the item's own coordinates. Blue therefore stays at a quarter of
    // the width even for the mirrored item, and the conversion finds the side on which it is seen.
    for (const auto& item : {turned, faded}) {
        const CGSize s = item->bounds().size;
        probes.push_back({item, exportedPixel(*screen, *item, {s.width * 0.25, s.height * 0.5}),
                          exportedPixel(*screen, *item, {s.width * 0.75, s.height * 0.5})});
    }

    // Several exports: the cover view keeps only the items, each export the same.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto path = exportFromDone(*screen);
        ASSERT_FALSE(path.empty());
        auto output = AVURLAsset::URLAssetWithURL(path.string());
        EXPECT_NEAR(CMTimeGetSeconds(output->duration()), CMTimeGetSeconds(source->duration()), 0.05);
        EXPECT_TRUE(PPVideoUtils::firstAudioTrack(output));
        const auto original0 = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(0, 25));
        // At 25 frames per second these are frames 0, 50 and 90: before, inside and after the
        // faded item's section of about [1, 3].
        for (const double t : {0.0, 2.0, 3.6}) {
            SCOPED_TRACE(t);
            auto frame = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(int64_t(t * 25), 25));
            auto original = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(int64_t(t * 25), 25));
            ASSERT_TRUE(frame && original);
            // The turned, mirrored item: each half where the preview showed it.
            const Probe& a = probes[0];
            // The turned item kept its section as it was when added, so it is expected at all
            // three times.
            EXPECT_TRUE(near(pixelAt(frame, size_t(a.blue.x), size_t(a.blue.y)), 0, 0, 255));
            EXPECT_TRUE(near(pixelAt(frame, size_t(a.yellow.x), size_t(a.yellow.y)), 255, 255, 0));
            // The half-faded item only inside [1, 3]: half blend over the source.
            const Probe& b = probes[1];
            const auto under = pixelAt(original, size_t(b.yellow.x), size_t(b.yellow.y));
            const auto seen = pixelAt(frame, size_t(b.yellow.x), size_t(b.yellow.y));
            if (t >= 1 && t < 3) {
                // Yellow at opacity 0.5 over the source gives the mean for red and half the source
                // for blue. A source pixel with red 100 and blue 100 should come out near 178 and
                // 50.
                EXPECT_NEAR(seen.red, (under.red + 255) / 2.0, 24);
                EXPECT_NEAR(seen.blue, under.blue / 2.0, 24);
            } else {
                EXPECT_NEAR(seen.red, under.red, 16);
                EXPECT_NEAR(seen.blue, under.blue, 16);
            }
        }
        // A second round on the same screen would go wrong if the first export had moved or added
        // anything in the cover view.
        EXPECT_EQ(screen->coverView()->subviews().size(), coverChildren);
        backToTool();
    }
}

TEST_F(StickerToolTest, AtTheEdgeWithoutSound) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 10}, "silent.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    auto item = screen->addStickerView(twoColourSticker());
    ASSERT_TRUE(item);
    // Two points from the top left corner, so an export that misplaces or cuts off items at the
    // edge would miss the probes.
    item->setCenter({item->bounds().size.width / 2 + 2, item->bounds().size.height / 2 + 2});
    const CGSize s = item->bounds().size;
    const CGPoint blue = exportedPixel(*screen, *item, {s.width * 0.25, s.height * 0.5});
    const CGPoint yellow = exportedPixel(*screen, *item, {s.width * 0.75, s.height * 0.5});
    const auto path = exportFromDone(*screen);
    ASSERT_FALSE(path.empty());
    auto output = AVURLAsset::URLAssetWithURL(path.string());
    // A source without sound must still export, and no empty audio track may appear in the result.
    EXPECT_FALSE(PPVideoUtils::firstAudioTrack(output));
    auto frame = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(5, 25));
    ASSERT_TRUE(frame);
    EXPECT_EQ(CVPixelBufferGetWidth(frame), size_t(screen->videoSize().width));
    EXPECT_TRUE(near(pixelAt(frame, size_t(blue.x), size_t(blue.y)), 0, 0, 255));
    EXPECT_TRUE(near(pixelAt(frame, size_t(yellow.x), size_t(yellow.y)), 255, 255, 0));
    // An item starting at 0 without an entrance shows from the first frame.
    auto firstFrame = PPVideoUtils::capturePixelBufferFromVideo(output, kCMTimeZero);
    ASSERT_TRUE(firstFrame);
    // The first frame is checked on its own because an opacity step at time 0 could leave the item
    // missing from it.
    EXPECT_TRUE(near(pixelAt(firstFrame, size_t(blue.x), size_t(blue.y)), 0, 0, 255));
}

// Where a point of the item lies on the picture, as fractions of the cover
// view's width (the cover view keeps the video's aspect).
CGPoint pictureFraction(QNStickerVC& screen, QNStickerView& item, CGPoint relative) {
    const CGSize s = item.bounds().size;
    const CGPoint onCover = item.convertPointToView({s.width * relative.x, s.height * relative.y}, screen.coverView().get());
    const double width = screen.coverView()->width();
    // Both coordinates are divided by the width, so one factor turns them back into pixels. On a
    // cover of 320 x 180 the bottom edge is at 180 / 320 = 0.5625, not at 1.
    return {onCover.x / width, onCover.y / width};
}

TEST_F(StickerToolTest, AWindowResizeKeepsItemsOnThePicture) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25}, "resize.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    auto turned = screen->addStickerView(twoColourSticker());
    auto corner = screen->addStickerView(twoColourSticker());
    ASSERT_TRUE(turned && corner);
    const CGSize cover = screen->coverView()->bounds().size;
    turned->setCenter({0.3 * cover.width, 0.6 * cover.height});
    turned->setTransform(CGAffineTransformRotate(turned->transform(), 0.5));
    turned->hFlip();
    corner->setCenter({corner->bounds().size.width / 2 + 2, corner->bounds().size.height / 2 + 2});
    // Making the turned item active also puts it on top, so the expected order in the loop is
    // corner, turned, the reverse of the order in which they were added.
    screen->setCurrActiveStickerView(turned);

    // The middles of the two halves and two points near opposite corners together pin down
    // position, size, turn and mirroring. The centre alone would miss a wrong size or angle.
    const std::vector<CGPoint> probes{{0.25, 0.5}, {0.75, 0.5}, {0.05, 0.05}, {0.95, 0.95}};
    // The lambda reads the items as they are when it is called, so the same probes can be measured
    // again after a resize.
    auto fractions = [&] {
        std::vector<CGPoint> out;
        for (const auto& item : {turned, corner})
            for (const CGPoint p : probes) out.push_back(pictureFraction(*screen, *item, p));
        return out;
    };
    const auto before = fractions();
    double lastWidth = cover.width;
    for (const CGSize window : {CGSize{320, 568}, CGSize{430, 932}, CGSize{390, 844}}) {
        SCOPED_TRACE(window.width);
        driver->resize(window);
        driver->advance(0.3);
        const double width = screen->coverView()->width();
        // The cover has to change its width at every step, or unchanged fractions would prove
        // nothing.
        EXPECT_NE(width, lastWidth);
        lastWidth = width;
        EXPECT_NEAR(screen->coverView()->height() / width, cover.height / cover.width, 0.01);
        // The ratio from points to pixels must follow the new cover width, because the export
        // places items with it.
        EXPECT_NEAR(screen->ratioOfPixel2Point(), screen->videoSize().width / width, 1e-9);
        EXPECT_LE(screen->view()->width(), window.width);
        const auto after = fractions();
        for (size_t i = 0; i < before.size(); ++i) {
            // The comparison is with the fractions from before the first resize and not with the
            // previous round, so small errors that add up over several resizes are caught too.
            EXPECT_NEAR(after[i].x, before[i].x, 1e-6) << i;
            EXPECT_NEAR(after[i].y, before[i].y, 1e-6) << i;
        }
        // Items, tabs and the active one as they were; the stacking too.
        EXPECT_EQ(screen->allStickerViews(), (std::vector<std::shared_ptr<QNStickerView>>{corner, turned}));
        EXPECT_EQ(turned->superview().get(), screen->coverView().get());
        EXPECT_EQ(screen->coverView()->subviews().back(), turned);
        EXPECT_EQ(tabTexts(*screen), (std::vector<std::string>{"1", "2"}));
        EXPECT_EQ(screen->allTabViewCells()[0]->superview().get(), screen->tabView().get());
        EXPECT_EQ(screen->currActiveStickerView(), turned);
        EXPECT_FALSE(screen->btnToolbar()->isHidden());
        // Mirroring is a state of the item and must outlast the new layout, just as its transform
        // does.
        EXPECT_TRUE(turned->isHFlip());
        saveScreenshot("sticker-resized-" + std::to_string(int(window.width)));
    }

    // Smaller again, then exported: each half where the preview shows it.
    driver->resize(CGSizeMake(320, 568));
    driver->advance(0.3);
    std::vector<CGPoint> blue, yellow;
    for (const auto& item : {turned, corner}) {
        const CGPoint b = pictureFraction(*screen, *item, {0.25, 0.5}), y = pictureFraction(*screen, *item, {0.75, 0.5});
        const double w = screen->videoSize().width;
        // Fractions are relative to the width in both directions, so y is multiplied by the
        // video's width as well, not by its height.
        blue.push_back({b.x * w, b.y * w});
        yellow.push_back({y.x * w, y.y * w});
    }
    const auto path = exportFromDone(*screen);
    ASSERT_FALSE(path.empty());
    auto frame = PPVideoUtils::capturePixelBufferFromVideo(AVURLAsset::URLAssetWithURL(path.string()), CMTimeMake(5, 25));
    ASSERT_TRUE(frame);
    for (size_t i = 0; i < blue.size(); ++i) {
        EXPECT_TRUE(near(pixelAt(frame, size_t(blue[i].x), size_t(blue[i].y)), 0, 0, 255)) << i;
        EXPECT_TRUE(near(pixelAt(frame, size_t(yellow[i].x), size_t(yellow[i].y)), 255, 255, 0)) << i;
    }
}

TEST_F(StickerToolTest, ReferenceGalleryShowsThePickerAndAPlacedSticker) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 25}, "gallery.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    const auto folder = sourcePath("tests/tools/overlay/references");
    driver->tap(*screen->addBtn());
    driver->advance(0.5);
    auto picker = std::dynamic_pointer_cast<QNStickerPickerVC>(screen->presentedViewController());
    ASSERT_TRUE(picker);
    expectGalleryEntry(*driver, "sticker-picker", folder);
    // The first shipped sticker is used, so the reference picture depends on which sticker the
    // picker lists first.
    driver->tap(*picker->myCollectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0)));
    driver->advance(0.5);
    ASSERT_EQ(screen->allStickerViews().size(), 1u);
    auto item = screen->allStickerViews()[0];
    item->setCenter({0.65 * screen->coverView()->width(), 0.45 * screen->coverView()->height()});
    item->setTransform(CGAffineTransformRotate(item->transform(), 0.3));
    // This opens the opacity slider, so the reference shows the control along with the turned
    // sticker.
    driver->tap(*screen->toolbarButtons()[2]);
    driver->advance(0.3);
    expectGalleryEntry(*driver, "sticker-placed", folder);
}

TEST_F(StickerToolTest, ACancelHalfWayLeavesNoFileAndTheNextExportIsRight) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 150, .withAudio = true}, "long.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    auto item = screen->addStickerView(twoColourSticker());
    ASSERT_TRUE(item);
    item->setCenter({item->bounds().size.width / 2 + 10, item->bounds().size.height / 2 + 10});
    const CGSize s = item->bounds().size;
    const CGPoint blue = exportedPixel(*screen, *item, {s.width * 0.25, s.height * 0.5});
    const CGPoint yellow = exportedPixel(*screen, *item, {s.width * 0.75, s.height * 0.5});
    // The list of children and the item's frame are kept from before the export, so that a
    // cancelled export can be checked for having put everything back.
    const auto children = screen->coverView()->subviews();
    const CGRect frame = item->frame();

    cancelExportHalfWay(*screen);
    // A fatal failure inside the helper ends that helper and not the test, so the test has to stop
    // here itself.
    if (HasFatalFailure()) return;
    EXPECT_EQ(screen->coverView()->subviews(), children);
    EXPECT_EQ(item->frame(), frame);

    const auto path = exportFromDone(*screen);
    ASSERT_FALSE(path.empty());
    // The single file is the one from the finished export. A partial file left by the cancelled
    // one would make it two.
    EXPECT_EQ(filesIn(newVids()).size(), 1u);
    auto output = AVURLAsset::URLAssetWithURL(path.string());
    EXPECT_NEAR(CMTimeGetSeconds(output->duration()), 6.0, 0.05);
    EXPECT_TRUE(PPVideoUtils::firstAudioTrack(output));
    // Frames 0 and 149 are the first and last of 150, so the sticker must cover the whole clip and
    // not stop where the cancelled export did.
    for (const int index : {0, 149}) {
        auto picture = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(index, 25));
        ASSERT_TRUE(picture) << index;
        EXPECT_TRUE(near(pixelAt(picture, size_t(blue.x), size_t(blue.y)), 0, 0, 255)) << index;
        EXPECT_TRUE(near(pixelAt(picture, size_t(yellow.x), size_t(yellow.y)), 255, 255, 0)) << index;
    }
}

// Counts frames by reading the track from start to end rather than working them out from the
// duration and frame rate. A file without a video track gives 0.
size_t frameCount(const std::filesystem::path& path) {
    auto asset = AVURLAsset::URLAssetWithURL(path.string());
    auto tracks = asset->tracksWithMediaType(AVMediaTypeVideo);
    if (tracks.empty()) return 0;
    auto reader = AVAssetReader::assetReaderWithAsset(asset, nullptr);
    // Without output settings the reader hands out samples as they are stored, so the frames are
    // counted without being decoded.
    auto output = AVAssetReaderTrackOutput::assetReaderTrackOutputWithTrack(tracks.front(), nullptr);
    reader->addOutput(output);
    // The output has to be added before reading starts. The check does not abort, since a fatal
    // assertion is not possible in a function that returns a value.
    EXPECT_TRUE(reader->startReading());
    size_t frames = 0;
    while (output->copyNextSampleBuffer()) ++frames;
    return frames;
}

TEST_F(StickerToolTest, TurnedAndOneFrameSourcesGetTheStickerWhereItStood) {
    struct Source {
        const char* name;
        // Sources are made through a function, so each clip is created when its turn comes in the
        // loop and not while the table is built.
        std::function<std::shared_ptr<AVAsset>()> make;
    };
    const Source sources[] = {
        {"turned 90", [] { return AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Rotated90).string()); }},
        {"one frame", [this] { return libraryClip({.width = 160, .height = 90, .frameCount = 1}, "one-frame.mp4"); }},
    };
    for (const Source& c : sources) {
        SCOPED_TRACE(c.name);
        auto source = c.make();
        ASSERT_TRUE(source);
        const size_t sourceFrames = frameCount(std::dynamic_pointer_cast<AVURLAsset>(source)->URL());
        auto screen = open(source);
        ASSERT_TRUE(screen);
        auto item = screen->addStickerView(twoColourSticker());
        ASSERT_TRUE(item);
        const CGSize cover = screen->coverView()->bounds().size;
        item->setCenter({0.35 * cover.width, 0.4 * cover.height});
        item->setTransform(CGAffineTransformRotate(item->transform(), 0.4));
        const CGSize s = item->bounds().size;
        const CGPoint blue = exportedPixel(*screen, *item, {s.width * 0.25, s.height * 0.5});
        const CGPoint yellow = exportedPixel(*screen, *item, {s.width * 0.75, s.height * 0.5});
        const auto path = exportFromDone(*screen);
        ASSERT_FALSE(path.empty());
        // The export must keep the number of frames; for the second source that means a single
        // frame has to come out as exactly one.
        EXPECT_EQ(frameCount(path), sourceFrames);
        auto frame = PPVideoUtils::capturePixelBufferFromVideo(AVURLAsset::URLAssetWithURL(path.string()), kCMTimeZero);
        ASSERT_TRUE(frame);
        EXPECT_EQ(CVPixelBufferGetWidth(frame), size_t(screen->videoSize().width));
        // For the turned source, width and height are both compared, because an export that
        // ignored the rotation would have them swapped.
        EXPECT_EQ(CVPixelBufferGetHeight(frame), size_t(screen->videoSize().height));
        EXPECT_TRUE(near(pixelAt(frame, size_t(blue.x), size_t(blue.y)), 0, 0, 255));
        EXPECT_TRUE(near(pixelAt(frame, size_t(yellow.x), size_t(yellow.y)), 255, 255, 0));
        // Back to the root before the next case, so that the next source opens on a new screen and
        // not on top of this one.
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
}

// Magenta ink on clear: a bar down the left, a bar along the top and a block
// at the bottom right, so each quarter holds a different share.
UIImagePtr lopsidedSticker(size_t w = 80, size_t h = 60) {
    // The buffer starts as zeros, which is fully transparent, so pixels outside the ink need no
    // writing.
    std::vector<uint8_t> rgba(w * h * 4, 0);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            // At 80 x 60 the left bar covers x below 10, the top bar y below 10, and the block x
            // above 60 with y above 45. No mirroring or half turn maps this shape onto itself.
            const bool ink = x < w / 8 || y < h / 6 || (x > w * 3 / 4 && y > h * 3 / 4);
            if (ink) {
                uint8_t* p = &rgba[(y * w + x) * 4];
                p[0] = 255, p[1] = 0, p[2] = 255, p[3] = 255;
            }
        }
    return PPImageUtils::newImageFromImagePixel(rgba.data(), w, h);
}

// Magenta needs red and blue high while green stays low, so white, grey and the colours of a plain
// picture with much green do not count as ink.
bool magentaInk(BGRAPixel p) { return p.red > 150 && p.blue > 150 && p.green < 100; }

// The export shows each quarter of a sticker as the preview does, on an
// upright and on a turned source, plain and mirrored.
TEST_F(StickerToolTest, ExportShowsThePictureAsThePreviewDoes) {
    struct Case {
        const char* name;
        int rotation;
        bool mirrored;
    };
    // Sources are keyed by their rotation, so the upright clip is made once and serves both the
    // plain and the mirrored case.
    std::map<int, std::shared_ptr<AVAsset>> sources;
    sources[0] = libraryClip({.width = 320, .height = 180, .frameCount = 25}, "ink-sticker.mp4");
    sources[90] = AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Rotated90).string());
    for (const Case& c : {Case{"upright", 0, false}, Case{"mirrored", 0, true}, Case{"turned source", 90, true}}) {
        SCOPED_TRACE(c.name);
        auto source = sources[c.rotation];
        ASSERT_TRUE(source);
        auto screen = open(source);
        ASSERT_TRUE(screen);
        auto item = screen->addStickerView(lopsidedSticker());
        ASSERT_TRUE(item);
        if (c.mirrored) item->hFlip();
        // With no item active, the preview is compared without a selection on the sticker.
        screen->setCurrActiveStickerView(nullptr);
        driver->advance(0.2);
        // The ink test is passed in as a function, which lets the shared comparison work for any
        // sticker whose colour can be told from the video.
        expectExportShowsInkAsPreview(*screen, *item, screen->ratioOfPixel2Point(), magentaInk);
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
}

// Stored top half blue, bottom half yellow.
UIImagePtr stackedSticker(size_t w, size_t h) {
    std::vector<uint8_t> rgba(w * h * 4);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(y * w + x) * 4];
            // The split runs from top to bottom here, so a quarter turn moves the colours to the
            // sides, where the orientation case below can see it.
            const bool top = y < h / 2;
            p[0] = top ? 0 : 255, p[1] = top ? 0 : 255, p[2] = top ? 255 : 0, p[3] = 255;
        }
    return PPImageUtils::newImageFromImagePixel(rgba.data(), w, h);
}

TEST_F(StickerToolTest, PhotosComeInUprightAndBoundedAndPinchesStayFinite) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 10}, "photos.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    struct Photo {
        const char* name;
        UIImagePtr image;
        CGSize upright;  // the picture the item shows, in pixels
        CGPoint blue, yellow;  // fractions of the item
    };
    // Shown turned right: the stored bottom comes to the left.
    auto turned = UIImage::imageWithCGImage(stackedSticker(300, 200)->CGImage(), 1, UIImageOrientationRight);
    // The large photo is reduced until its longer side is 2048: 6000 x 2048 / 8000 = 1536. The
    // other is small enough to keep its pixels, but its 300 x 200 become 200 x 300 when set
    // upright. Its stored top, blue, goes to the right, hence blue at 0.75 and yellow at 0.25.
    const Photo photos[] = {
        {"8000x6000", stackedSticker(8000, 6000), {2048, 1536}, {0.5, 0.25}, {0.5, 0.75}},
        {"turned by its orientation", turned, {200, 300}, {0.75, 0.5}, {0.25, 0.5}},
    };
    const CGSize cover = screen->coverView()->bounds().size;
    for (const Photo& c : photos) {
        SCOPED_TRACE(c.name);
        driver->tap(*screen->addBtn());
        driver->advance(0.5);
        auto picker = std::dynamic_pointer_cast<QNStickerPickerVC>(screen->presentedViewController());
        ASSERT_TRUE(picker);
        driver->tap(*picker->photoButton());
        driver->advance(0.5);
        auto library = std::dynamic_pointer_cast<QNImageSimplePickerVC>(picker->presentedViewController());
        ASSERT_TRUE(library);
        // The library's selection callback is called with the photo directly, so the test chooses
        // the image and does not depend on what the library holds.
        library->didSelectedBlock(c.image);
        driver->advance(0.5);
        EXPECT_FALSE(screen->presentedViewController()) << "the library and the sticker page go together";
        auto item = screen->currActiveStickerView();
        ASSERT_TRUE(item);
        const auto shown = item->stickerImageView()->image();
        ASSERT_TRUE(shown);
        // The size is that of the finished picture, after it was set upright and reduced, so a
        // photo that only carries an orientation flag would fail here.
        EXPECT_EQ(shown->size(), c.upright);
        const double longer = 0.4 * std::min(cover.width, cover.height);
        EXPECT_NEAR(std::max(item->bounds().size.width, item->bounds().size.height), longer, 1e-6);
        EXPECT_NEAR(item->bounds().size.width / item->bounds().size.height, c.upright.width / c.upright.height, 1e-6);
        // Both photos are moved to the same top left corner, so they overlap until the first is
        // moved away before the export.
        item->setCenter({item->bounds().size.width / 2 + 4, item->bounds().size.height / 2 + 4});
    }
    std::vector<std::pair<CGPoint, CGPoint>> probes;
    for (size_t i = 0; i < 2; ++i) {
        auto& item = *screen->allStickerViews()[i];
        const CGSize s = item.bounds().size;
        // The probes are taken while both items still stand in the corner. Those of the first item
        // are shifted by hand further down.
        probes.push_back({exportedPixel(*screen, item, {s.width * photos[i].blue.x, s.height * photos[i].blue.y}),
                          exportedPixel(*screen, item, {s.width * photos[i].yellow.x, s.height * photos[i].yellow.y})});
    }
    // The second photo lies over the first; the first moved to the right.
    auto first = screen->allStickerViews()[0];
    const CGPoint shift = {cover.width / 2, 0};
    first->setCenter({first->center().x + shift.x, first->center().y});
    const double r = screen->ratioOfPixel2Point();
    // The shift is in points of the cover view and the probes are in video pixels, so it is
    // multiplied by the same ratio.
    probes[0].first.x += shift.x * r;
    probes[0].second.x += shift.x * r;
    const auto path = exportFromDone(*screen);
    ASSERT_FALSE(path.empty());
    auto frame = PPVideoUtils::capturePixelBufferFromVideo(AVURLAsset::URLAssetWithURL(path.string()), CMTimeMake(5, 25));
    ASSERT_TRUE(frame);
    for (size_t i = 0; i < probes.size(); ++i) {
        SCOPED_TRACE(photos[i].name);
        EXPECT_TRUE(near(pixelAt(frame, size_t(probes[i].first.x), size_t(probes[i].first.y)), 0, 0, 255));
        EXPECT_TRUE(near(pixelAt(frame, size_t(probes[i].second.x), size_t(probes[i].second.y)), 255, 255, 0));
    }
    backToTool();

    // Pinched to nothing and to fifty times: a size that can be drawn.
    auto item = screen->currActiveStickerView();
    ASSERT_TRUE(item);
    const double width = item->bounds().size.width;
    struct Pinch {
        double from, to;
        double least, most;  // of the width
    };
    // From 40 to 0 the factor is 0, yet the width must stay at least 1. From 4 to 200 the factor
    // is 50, and the limit of 50.001 leaves a little room for rounding.
    for (const Pinch& p : {Pinch{40, 0, 1, width}, Pinch{4, 200, width, 50.001 * width}}) {
        SCOPED_TRACE(p.to);
        // The item goes back to its starting width before each pinch, with the height following
        // its current shape, so the second case does not begin from the shrunken item.
        item->setBounds(CGRectMake(0, 0, width, item->bounds().size.height * width / item->bounds().size.width));
        item->setCenter({cover.width / 2, cover.height / 2});
        // The fingers are placed on the item's centre, given in window coordinates, so that the
        // gesture falls on the item.
        driver->pinch(screen->coverView()->convertPointToView(item->center(), nullptr), p.from, p.to, 8);
        driver->step();
        const CGRect b = item->bounds();
        EXPECT_TRUE(std::isfinite(b.size.width) && std::isfinite(b.size.height));
        EXPECT_GE(b.size.width, p.least);
        EXPECT_GE(b.size.height, 1);
        EXPECT_LE(b.size.width, p.most);
        // The picture inside must follow the new bounds exactly, or the preview would show a
        // different size from the item that is exported.
        EXPECT_EQ(item->stickerImageView()->frame().size, b.size);
        const auto g = QNOverlayItemsVC::exportGeometry(item->center(), 0, false, r, screen->videoSize().height);
        EXPECT_TRUE(std::isfinite(g.center.x) && std::isfinite(g.center.y));
    }
}

}  // namespace
}  // namespace quillon::test
