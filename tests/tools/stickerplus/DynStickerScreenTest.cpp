// The earlier animated-sticker screen, created by name: its six buttons,
// stickers without opacity or animations, and an export read back frame by
// frame, each sticker shown only within its span.
#include "tests/tools/overlay/OverlayToolFixture.h"
#include "tests/tools/stickerplus/StickerPlusFixtures.h"

#include "platform/animation/CAAnimation.h"
#include "platform/animation/CALayer.h"
#include "platform/media/AVPlayer.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UIImageView.h"
#include "shell/screens/QNToolScreenRegistry.h"
#include "tools/overlay/dynsticker/QNDynStickerVC.h"
#include "tools/overlay/dynsticker/QNDynStickerView.h"
#include "tools/overlay/stickerplus/QNDynStickerPickerView.h"
#include "tools/overlay/stickerplus/QNStickerHandler.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <cmath>
#include <optional>

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

// Runs the rule on a bare layer, with no screen. In a 10 s video a sticker that starts at 0 needs
// no step to appear, and one that ends at 10 needs none to vanish.
TEST(DynStickerRules, OpacityStepsOfTheSpan) {
    // An empty time means that the step must not exist.
    struct Case {
        double start, end;
        float opacity;                    // before any step
        std::optional<double> appear, vanish;  // step begin times
    };
    // The four spans cover each mix of the two edges. [2, 5] starts hidden, appears at 2 and
    // vanishes at 5; [0, 10] is visible throughout and has no steps.
    for (const Case& c : {Case{2, 5, 0, 2, 5}, Case{0, 10, 1, std::nullopt, std::nullopt},
                          Case{0, 4, 1, std::nullopt, 4}, Case{3, 10, 0, 3, std::nullopt}}) {
        SCOPED_TRACE(testing::Message() << "[" << c.start << ", " << c.end << "] of 10 s");
        auto layer = CALayer::layer();
        QNDynStickerVC::addOpacitySteps(*layer, c.start, c.end, 10);
        EXPECT_FLOAT_EQ(layer->opacity(), c.opacity);
        struct Step {
            const char* key;
            std::optional<double> when;
            double from, to;
        };
        // Each step has its own key, since a second animation added under the same key would
        // replace the first.
        for (const Step& s : {Step{"animateOpacity", c.appear, 0, 1}, Step{"animateOpacity2", c.vanish, 1, 0}}) {
            auto step = std::dynamic_pointer_cast<CABasicAnimation>(layer->animationForKey(s.key));
            // Catches a missing step and a surplus one alike. Once it has passed, a step that
            // exists also has an expected time, so reading that time below is valid.
            ASSERT_EQ(bool(step), s.when.has_value()) << s.key;
            if (!step) continue;
            EXPECT_EQ(step->keyPath(), "opacity");
            EXPECT_DOUBLE_EQ(step->beginTime(), *s.when);
            // One millisecond makes the change a switch and not a visible fade.
            EXPECT_DOUBLE_EQ(step->duration(), 0.001);
            EXPECT_EQ(std::get<double>(step->fromValue()), s.from);
            EXPECT_EQ(std::get<double>(step->toValue()), s.to);
            // The end value has to hold after the step is over. Otherwise the layer would fall
            // back to its own opacity, and for [2, 5] the sticker would be gone again at 2.001 s.
            EXPECT_FALSE(step->isRemovedOnCompletion());
            EXPECT_EQ(step->fillMode(), kCAFillModeForwards);
        }
    }
}

// Sets the fields to values that are easy to recognise, and gives the source and replaced image
// lists different paths, so a field left out or mixed up with another shows.
TEST(DynStickerRules, CopyTakesEverythingButTheSequence) {
    auto source = QNDynStickerView::create(CGRectMake(10, 20, 60, 40));
    source->setSequence(1234);
    source->setStartTime(1.5);
    source->setEndTime(4);
    source->setFramePerSecond(7);
    source->setImagesDir("/frames/heart");
    source->setAllSrcImagesPath({"/frames/heart/0.png", "/frames/heart/1.png"});
    source->setAllTarImagesPath({"/replaced/1234/0.png", "/replaced/1234/1.png"});
    source->setReplaceColor(UIColor::redColor());
    source->stickerImageView()->setImage(solidImage(4, 4, {0, 0, 255}));
    source->setTransform(CGAffineTransformRotate(CGAffineTransformIdentity, 0.5));
    source->hFlip();
    source->setCenter({100, 80});

    const auto copy = QNDynStickerView::copy(*source);
    // The number belongs to one sticker, so the copy starts at 0 and does not take over 1234.
    EXPECT_EQ(copy->sequence(), 0u);
    EXPECT_DOUBLE_EQ(copy->startTime(), 1.5);
    EXPECT_DOUBLE_EQ(copy->endTime(), 4);
    EXPECT_EQ(copy->framePerSecond(), 7u);
    EXPECT_EQ(copy->imagesDir(), "/frames/heart");
    EXPECT_EQ(copy->allSrcImagesPath(), source->allSrcImagesPath());
    EXPECT_EQ(copy->allTarImagesPath(), source->allTarImagesPath());
    EXPECT_TRUE(copy->isHFlip());
    EXPECT_EQ(copy->replaceColor(), source->replaceColor());
    EXPECT_EQ(copy->stickerImageView()->image(), source->stickerImageView()->image());
    EXPECT_TRUE(copy->transform() == source->transform());
    EXPECT_EQ(copy->center().x, 100);
    EXPECT_EQ(copy->center().y, 80);
    // The size is checked through the bounds, because the frame of a rotated view is the larger
    // box around it.
    EXPECT_EQ(copy->bounds().size.width, 60);
    EXPECT_EQ(copy->bounds().size.height, 40);
    EXPECT_FALSE(copy->threeAnimasProperty());
}

// Opens the screen, adds stickers whose frames have known colours, and turns positions in the
// cover view into places to touch. The known colours let a test work out which frame of a sticker
// is due at a given time and look for it, first in the preview and then in the exported video.
class DynStickerScreenTest : public OverlayToolFixture {
protected:
    // No tile opens this screen: it is created by name, as a developer would.
    std::shared_ptr<QNDynStickerVC> open(const std::shared_ptr<AVAsset>& source) {
        const std::string path = pushWorkspace(source);
        // The cast gives null if the name yields no screen or one of another class; open() then
        // returns null, for the caller to assert on.
        auto screen = std::dynamic_pointer_cast<QNDynStickerVC>(makeToolScreen(
            "QNDynStickerVC", QNToolScreenSource{source, 0, path, fs::path(path).filename(), "Sticker+"}));
        if (!screen) return nullptr;
        navigation().pushViewController(screen, false);
        driver->advance(0.3);
        return screen;
    }
    // Writes a GIF, has it split into a folder of images, and adds the sticker from that folder
    // with its cover image. The name becomes the file's name, so each sticker in a test gets its
    // own.
    std::shared_ptr<QNDynStickerView> addColourSticker(QNDynStickerVC& screen, const std::string& name,
                                                        size_t frames) {
        const auto gif = makeColourGif(makeScratchDir("stickers") / (name + ".gif"), frames);
        const std::string dir = QNStickerHandler::parseImagesFromDynStickerFileOfApp(gif.string());
        return std::dynamic_pointer_cast<QNDynStickerView>(
            screen.addStickerView(QNStickerHandler::getCoverImageFromImageDir(dir), dir));
    }
    CGPoint onScreen(QNDynStickerVC& screen, CGPoint inCover) {
        // A null target view means window coordinates, which the driver's touches use.
        return screen.coverView()->convertPointToView(inCover, nullptr);
    }
    // The cover view's stickers are those on screen, and no others.
    void expectOnlyItemsInCover(QNDynStickerVC& screen) {
        // Two checks together make the lists equal: each sticker found in the cover view must be
        // known to the screen, and the counts must match, so none is missing from view either.
        // Other subviews are passed over.
        size_t stickers = 0;
        for (const auto& view : screen.coverView()->subviews()) {
            if (!std::dynamic_pointer_cast<QNStickerView>(view)) continue;
            ++stickers;
            EXPECT_NE(std::find(screen.allStickerViews().begin(), screen.allStickerViews().end(), view),
                      screen.allStickerViews().end());
        }
        EXPECT_EQ(stickers, screen.allStickerViews().size());
    }
};

TEST_F(DynStickerScreenTest, FromItsNameToTheResultEachStickerWithinItsSpan) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 100, .framesPerSecond = 10}, "dyn.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);

    // Six buttons, no opacity slider, no animation settings.
    std::vector<std::string> names;
    for (const auto& button : screen->toolButtons()) names.push_back(button.imageName);
    // The order matters too, since the speed button is tapped by its position, 2, further down.
    EXPECT_EQ(names, (std::vector<std::string>{"btn_time", "btn_color", "btn_speed", "rotate_hFlip", "btn_copy",
                                               "btn_trash"}));
    EXPECT_EQ(screen->toolbarButtons().size(), 6u);
    EXPECT_FALSE(screen->stickerOpacitySlider());

    // A shipped sticker from the panel: the screen's own view, no animation record.
    driver->tap(*screen->addBtn());
    driver->advance(0.5);
    ASSERT_TRUE(screen->dynStickerPickerView());
    auto cell = screen->dynStickerPickerView()->myCollectionView()->cellForItemAtIndexPath(
        NSIndexPath::indexPathForItem(0, 0));
    ASSERT_TRUE(cell);
    driver->tap(*cell);
    driver->advance(0.3);
    ASSERT_EQ(screen->allStickerViews().size(), 1u);
    auto shipped = std::dynamic_pointer_cast<QNDynStickerView>(screen->allStickerViews().back());
    ASSERT_TRUE(shipped);
    EXPECT_FALSE(shipped->threeAnimasProperty());
    EXPECT_EQ(shipped->framePerSecond(), 10u);
    // The border marks the selected sticker; it goes to 0 as soon as another one is added.
    EXPECT_EQ(shipped->layer()->borderWidth(), 2);

    // Two coloured stickers in the picture's corners.
    auto whole = addColourSticker(*screen, "dyn-whole", 12);
    ASSERT_TRUE(whole);
    EXPECT_EQ(shipped->layer()->borderWidth(), 0);
    const CGSize side = whole->bounds().size;
    // Puts the sticker's edges 4 points from the top left corner, well away from the one dragged
    // to the opposite corner, so that neither hides the other's centre.
    whole->setCenter({side.width / 2 + 4, side.height / 2 + 4});
    auto spanned = addColourSticker(*screen, "dyn-spanned", 12);
    ASSERT_TRUE(spanned);
    // Both ends of the drag are in window coordinates. The target leaves the same 4 points at the
    // bottom right.
    const CGPoint from = onScreen(*screen, spanned->center());
    const CGPoint to = onScreen(*screen, {screen->coverView()->width() - side.width / 2 - 4,
                                          screen->coverView()->height() - side.height / 2 - 4});
    driver->drag(from, to, 8);
    driver->step();
    EXPECT_NEAR(onScreen(*screen, spanned->center()).x, to.x, 1);

    // Rate 5.6 gives 5; red keeps only the red of each frame; span [2, 5].
    driver->tap(*screen->toolbarButtons()[2]);
    ASSERT_FALSE(screen->playRateSlider()->isHidden());
    // Sent as a finger would cause them: down, the new value, up. The fraction is cut off and not
    // rounded, or 5.6 would give 6.
    screen->playRateSlider()->sendActionsForControlEvents(UIControlEventTouchDown);
    screen->playRateSlider()->setValue(5.6f);
    screen->playRateSlider()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(spanned->framePerSecond(), 5u);
    // Acts on the selected sticker, the one added last; the other keeps its colours, as the checks
    // below rely on.
    screen->updateColorOfSticker(UIColor::redColor());
    screen->timeSectionView()->seekToStartTime(2);
    screen->timeSectionView()->seekToEndTime(5);
    // Moving the handles is followed by the end of editing, and only then are the sticker's times
    // read.
    screen->didEndEditingTime();
    // The handles may land up to 0.05 s off, so the checks below use the times actually stored and
    // not 2 and 5.
    const double start = spanned->startTime(), end = spanned->endTime();
    EXPECT_NEAR(start, 2, 0.05);
    EXPECT_NEAR(end, 5, 0.05);
    EXPECT_FALSE(spanned->threeAnimasProperty());
    whole->setFramePerSecond(5);

    // The preview shows or hides each sticker by its span and shows the frame
    // for the play time; no animation clock is moved.
    const auto& colours = frameColours();
    const auto& player = screen->playerView()->player();
    ASSERT_TRUE(player);
    // One time before the span, one after it and one inside. The inside one comes last, so that
    // the screenshot below shows all three stickers.
    for (const int tenths : {11, 53, 31}) {
        const double t = tenths / 10.0;
        SCOPED_TRACE(t);
        player->seekToTime(CMTimeMake(tenths, 10));
        // Called directly, so the check does not wait for the player to report its time.
        screen->monitorPlayProgress(player);
        const bool within = start <= t && t <= end;
        EXPECT_EQ(spanned->isHidden(), !within);
        const auto w = centreRGBA(whole->stickerImageView()->image());
        const auto& c = colours[QNDynamicStickerVC::frameIndex(t, 0, 5, 12)];
        EXPECT_EQ((std::array<int, 3>{w[0], w[1], w[2]}), (std::array<int, 3>{c[0], c[1], c[2]}));
        if (within) {
            const auto p = centreRGBA(spanned->stickerImageView()->image());
            // The frame is counted from the sticker's own start, whereas the other sticker's is
            // counted from 0. After recolouring only the red part of the frame's colour is left.
            const auto& r = colours[QNDynamicStickerVC::frameIndex(t, start, 5, 12)];
            EXPECT_NEAR(p[0], r[0], 4);
            EXPECT_NEAR(p[1] + p[2], 0, 4);
        }
        EXPECT_EQ(spanned->stickerImageView()->layer()->timeOffset(), 0);
    }
    driver->step();
    saveScreenshot("dynsticker-1-three");
    expectOnlyItemsInCover(*screen);

    // The sampling points are worked out before the export, while the stickers still stand in the
    // cover view as placed.
    const CGPoint a = exportedPoint(*screen, *whole), b = exportedPoint(*screen, *spanned);
    const auto path = exportFromDone(*screen);
    ASSERT_FALSE(path.empty());
    auto output = AVURLAsset::URLAssetWithURL(path.string());
    EXPECT_NEAR(CMTimeGetSeconds(output->duration()), 10, 0.1);
    // Odd tenths: never on a frame change of a 5-fps sticker begun on a whole second.
    for (const int frame : {3, 11, 19, 23, 31, 45, 49, 51, 73, 97}) {
        // The times include 1.9 and 2.3, and 4.9 and 5.1, close to both ends of the span but
        // further off than the 0.05 s the handles may miss by.
        const double t = frame / 10.0;
        SCOPED_TRACE(t);
        // The same moment is taken from the source as well, to show what should be seen where no
        // sticker is.
        auto picture = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(frame, 10));
        auto original = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(frame, 10));
        ASSERT_TRUE(picture && original);
        // Over the whole source, its frames begun at 0.001 s.
        const auto& c = colours[static_cast<size_t>(std::floor((t - 0.001) * 5)) % 12];
        // At 3.1 s the expected frame is floor(3.099 x 5) = 15, and 15 % 12 = 3: twelve frames at
        // 5 a second repeat after 2.4 s.
        const auto seenWhole = pixelAt(picture, size_t(a.x), size_t(a.y));
        EXPECT_TRUE(near(seenWhole, c[0], c[1], c[2]))
            << int(seenWhole.red) << "," << int(seenWhole.green) << "," << int(seenWhole.blue);
        const auto seen = pixelAt(picture, size_t(b.x), size_t(b.y));
        if (t > start && t < end) {
            // For a start of 2 s, the time 4.9 s gives floor(2.9 x 5) = 14, which wraps to frame
            // 2. The condition above keeps the difference positive, as the conversion to an
            // unsigned index needs.
            const auto& r = colours[static_cast<size_t>(std::floor((t - start) * 5)) % 12];
            EXPECT_TRUE(near(seen, r[0], 0, 0)) << int(seen.red) << "," << int(seen.green) << "," << int(seen.blue);
        } else {
            const auto under = pixelAt(original, size_t(b.x), size_t(b.y));
            // The picture has been coded once more than the source, hence the allowance of 20.
            EXPECT_TRUE(near(seen, under.red, under.green, under.blue, 20))
                << int(seen.red) << "," << int(seen.green) << "," << int(seen.blue);
        }
    }

    // A second export leaves the cover view as it was, the stickers unchanged.
    backToTool();
    expectOnlyItemsInCover(*screen);
    EXPECT_FALSE(exportFromDone(*screen).empty());
    backToTool();
    expectOnlyItemsInCover(*screen);
    // The shipped sticker and the two coloured ones, with no copies left behind by the exports.
    EXPECT_EQ(screen->allStickerViews().size(), 3u);
    EXPECT_NEAR(spanned->startTime(), start, 1e-9);
}

}  // namespace
}  // namespace quillon::test
