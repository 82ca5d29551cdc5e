// The Sticker tool and the overlay item pattern from the workspace: the
// picker, tabs matched by sequence, gestures, and exports read back against
// where the items stood on the preview.
#include "tests/tools/overlay/OverlayToolFixture.h"

#include "engine/media/PPImageUtils.h"
#include "platform/animation/CALayer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"
#include "tools/common/QNOverlaySequence.h"
#include "tools/overlay/sticker/QNStickerCell.h"
#include "tools/overlay/sticker/QNStickerPickerVC.h"
#include "tools/overlay/sticker/QNStickerVC.h"
#include "widgets/cells/QNTabViewCell.h"
#include "widgets/overlay/QNStickerView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <cmath>
#include <set>

namespace quillon::test {
namespace {

TEST(OverlayItemRules, SequencesSizesAndExportMapping) {
    // One millisecond source: the clock, or one past the last when it has not moved.
    struct Seq {
        uint64_t now, last, expected;
    };
    for (const Seq& c : {Seq{1000, 0, 1000}, Seq{1000, 999, 1000}, Seq{1000, 1000, 1001}, Seq{1000, 1005, 1006}})
        EXPECT_EQ(QNNextOverlaySequence(c.now, c.last), c.expected);
    const uint64_t a = QNNextOverlaySequence(), b = QNNextOverlaySequence();
    EXPECT_LT(a, b) << "two items made in one millisecond stay apart";

    const CGSize item = QNOverlayItemsVC::itemSizeForImage({200, 100}, {300, 169});
    EXPECT_NEAR(item.width, 67.6, 1e-9);
    EXPECT_NEAR(item.height, 33.8, 1e-9);
    for (const CGSize empty : {CGSize{0, 0}, CGSize{0, 100}, CGSize{NAN, 10}})
        EXPECT_EQ(QNOverlayItemsVC::itemSizeForImage(empty, {300, 169}).width, 0);

    struct Map {
        double angle;
        bool mirrored;
        double extra;
    };
    for (const Map& m : {Map{0, false, 0}, Map{0, true, 0}, Map{0.5, false, -1.0}, Map{0.5, true, 1.0}}) {
        const auto g = QNOverlayItemsVC::exportGeometry({10, 20}, m.angle, m.mirrored, 3, 1080);
        EXPECT_DOUBLE_EQ(g.center.x, 30);
        EXPECT_DOUBLE_EQ(g.center.y, 1080 - 60);
        EXPECT_DOUBLE_EQ(g.extraRotation, m.extra);
    }

    EXPECT_EQ(QNStickerPickerVC::columnCount(375), 6);
    EXPECT_NEAR(QNStickerPickerVC::cellSide(375, 5), 56.6667, 1e-3);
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
            uint8_t* p = &rgba[(y * w + x) * 4];
            const bool left = x < w / 2;
            p[0] = left ? 0 : 255, p[1] = left ? 0 : 255, p[2] = left ? 255 : 0, p[3] = 255;
        }
    return PPImageUtils::newImageFromImagePixel(rgba.data(), w, h);
}

class StickerToolTest : public OverlayToolFixture {
protected:
    std::shared_ptr<QNStickerVC> open(const std::shared_ptr<AVAsset>& source) {
        auto screen = tapToolTile<QNStickerVC>(source, "QNStickerVC");
        if (screen) driver->advance(0.3);
        return screen;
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
    EXPECT_TRUE(screen->btnToolbar()->isHidden());
    EXPECT_FALSE(screen->addBtn()->isHidden());
    saveScreenshot("sticker-1-opened");

    // The add cell opens the picker; a tap on a shipped sticker adds it, centred.
    driver->tap(*screen->addBtn());
    driver->advance(0.5);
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
    EXPECT_NEAR(std::max(first->bounds().size.width, first->bounds().size.height),
                0.4 * std::min(cover.width, cover.height), 1e-6);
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
    EXPECT_NE(second->sequence(), third->sequence());
    // Activation moves the item to the top, not its tab.
    screen->tapTabLabel(*screen->allTabViewCells()[0]);
    EXPECT_EQ(screen->currActiveStickerView(), first);
    EXPECT_EQ(screen->allStickerViews().back(), first);
    EXPECT_EQ(screen->coverView()->subviews().back(), first);
    EXPECT_EQ(screen->allTabViewCells()[0]->sequence(), first->sequence());
    screen->setCurrActiveStickerView(second);
    screen->removeItem();
    EXPECT_EQ(tabTexts(*screen), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(screen->allStickerViews(), (std::vector<std::shared_ptr<QNStickerView>>{third, first}));
    EXPECT_EQ(screen->currActiveStickerView(), first);
    EXPECT_EQ(screen->allTabViewCells()[1]->sequence(), third->sequence());

    // Copies up to ten (each made at once, each its own tab); then the add cell
    // hides and copy is refused.
    while (screen->allStickerViews().size() < 10) screen->copyItem();
    EXPECT_TRUE(screen->addBtn()->isHidden());
    screen->copyItem();
    EXPECT_EQ(screen->allStickerViews().size(), 10u);
    std::set<uint64_t> sequences;
    for (const auto& tab : screen->allTabViewCells()) sequences.insert(tab->sequence());
    EXPECT_EQ(sequences.size(), 10u);
    saveScreenshot("sticker-3-ten");
    screen->removeItem();
    EXPECT_FALSE(screen->addBtn()->isHidden());
    EXPECT_NEAR(screen->addBtn()->center().x, screen->allTabViewCells().back()->center().x + 36 + 4.5, 1e-6);

    // A tap on the cover outside the items leaves none active.
    screen->tapCoverView();
    EXPECT_FALSE(screen->currActiveStickerView());
    EXPECT_TRUE(screen->btnToolbar()->isHidden());
}

// Where a point of the item stood on the preview, in video pixels of the export.
CGPoint exportedPixel(QNStickerVC& screen, QNStickerView& item, CGPoint local) {
    const CGPoint onCover = item.convertPointToView(local, screen.coverView().get());
    return {onCover.x * screen.ratioOfPixel2Point(), onCover.y * screen.ratioOfPixel2Point()};
}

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
    const CGPoint coverOrigin = screen->coverView()->convertPointToView({0, 0}, nullptr);
    const CGPoint centre = {coverOrigin.x + turned->center().x, coverOrigin.y + turned->center().y};
    driver->drag(centre, {centre.x + 40, centre.y - 10}, 8);
    driver->pinch({centre.x + 40, centre.y - 10}, 40, 60, 8);
    driver->rotate({centre.x + 40, centre.y - 10}, 40, 0, 0.6, 8);
    driver->step();
    turned->hFlip();
    EXPECT_NEAR(turned->center().x, screen->coverView()->width() / 2 + 40, 1);
    EXPECT_GT(turned->bounds().size.width, 1.3 * QNOverlayItemsVC::itemSizeForImage({100, 50}, screen->coverView()->bounds().size).width);

    // B: at the left, opacity 0.5 through the slider, shown only over [1, 3].
    auto faded = screen->addStickerView(twoColourSticker());
    ASSERT_TRUE(faded);
    faded->setCenter({faded->bounds().size.width / 2 + 4, screen->coverView()->height() - faded->bounds().size.height / 2 - 4});
    driver->tap(*screen->toolbarButtons()[2]);
    ASSERT_FALSE(screen->stickerOpacitySlider()->isHidden());
    screen->stickerOpacitySlider()->setValue(0.5f);
    screen->stickerOpacitySlider()->sendActionsForControlEvents(UIControlEventValueChanged);
    screen->stickerOpacitySlider()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    driver->tap(*screen->toolbarButtons()[0]);
    ASSERT_FALSE(screen->timeSectionView()->isHidden());
    screen->timeSectionView()->seekToStartTime(1);
    screen->timeSectionView()->seekToEndTime(3);
    screen->didEndEditingTime();
    EXPECT_DOUBLE_EQ(faded->startTime(), screen->timeSectionView()->sectionStartTime());
    EXPECT_NEAR(faded->startTime(), 1, 0.05);
    EXPECT_NEAR(faded->endTime(), 3, 0.05);
    EXPECT_DOUBLE_EQ(faded->threeAnimasProperty()->maxOpacity(), 0.5);
    driver->advance(0.3);
    saveScreenshot("sticker-4-placed");
    const size_t coverChildren = screen->coverView()->subviews().size();

    struct Probe {
        std::shared_ptr<QNStickerView> item;
        CGPoint blue, yellow;
    };
    std::vector<Probe> probes;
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
        for (const double t : {0.0, 2.0, 3.6}) {
            SCOPED_TRACE(t);
            auto frame = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(int64_t(t * 25), 25));
            auto original = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(int64_t(t * 25), 25));
            ASSERT_TRUE(frame && original);
            // The turned, mirrored item: each half where the preview showed it.
            const Probe& a = probes[0];
            EXPECT_TRUE(near(pixelAt(frame, size_t(a.blue.x), size_t(a.blue.y)), 0, 0, 255));
            EXPECT_TRUE(near(pixelAt(frame, size_t(a.yellow.x), size_t(a.yellow.y)), 255, 255, 0));
            // The half-faded item only inside [1, 3]: half blend over the source.
            const Probe& b = probes[1];
            const auto under = pixelAt(original, size_t(b.yellow.x), size_t(b.yellow.y));
            const auto seen = pixelAt(frame, size_t(b.yellow.x), size_t(b.yellow.y));
            if (t >= 1 && t < 3) {
                EXPECT_NEAR(seen.red, (under.red + 255) / 2.0, 24);
                EXPECT_NEAR(seen.blue, under.blue / 2.0, 24);
            } else {
                EXPECT_NEAR(seen.red, under.red, 16);
                EXPECT_NEAR(seen.blue, under.blue, 16);
            }
        }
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
    item->setCenter({item->bounds().size.width / 2 + 2, item->bounds().size.height / 2 + 2});
    const CGSize s = item->bounds().size;
    const CGPoint blue = exportedPixel(*screen, *item, {s.width * 0.25, s.height * 0.5});
    const CGPoint yellow = exportedPixel(*screen, *item, {s.width * 0.75, s.height * 0.5});
    const auto path = exportFromDone(*screen);
    ASSERT_FALSE(path.empty());
    auto output = AVURLAsset::URLAssetWithURL(path.string());
    EXPECT_FALSE(PPVideoUtils::firstAudioTrack(output));
    auto frame = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(5, 25));
    ASSERT_TRUE(frame);
    EXPECT_EQ(CVPixelBufferGetWidth(frame), size_t(screen->videoSize().width));
    EXPECT_TRUE(near(pixelAt(frame, size_t(blue.x), size_t(blue.y)), 0, 0, 255));
    EXPECT_TRUE(near(pixelAt(frame, size_t(yellow.x), size_t(yellow.y)), 255, 255, 0));
    // An item starting at 0 without an entrance shows from the first frame.
    auto firstFrame = PPVideoUtils::capturePixelBufferFromVideo(output, kCMTimeZero);
    ASSERT_TRUE(firstFrame);
    EXPECT_TRUE(near(pixelAt(firstFrame, size_t(blue.x), size_t(blue.y)), 0, 0, 255));
}

}  // namespace
}  // namespace quillon::test
