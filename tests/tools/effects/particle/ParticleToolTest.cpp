// The Particle tool as a user meets it: opened from its workspace tile, a
// template chosen from live previews, texture, motion, colour and section
// tuned, and the export read back; the emitter steps once per section frame.
#include "tests/tools/effects/EffectToolFixture.h"
#include "tests/tools/effects/particle/ParticleTestFiles.h"

#include "engine/gl/QNBaseFilter.h"
#include "platform/animation/CAEAGLLayer.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UISlider.h"
#include "shell/app/QNResHandler.h"
#include "shell/library/QNImageSimplePickerVC.h"
#include "tools/effects/particle/QNParticleCell.h"
#include "tools/effects/particle/QNParticleFilter.h"
#include "tools/effects/particle/QNParticleGLView.h"
#include "tools/effects/particle/QNParticleSettingsView.h"
#include "tools/effects/particle/QNParticleVC.h"
#include "tools/effects/particle/QNParticlesPickerVC.h"
#include "tools/effects/particle/QNTexImgPickerView.h"
#include "widgets/cells/QNParticleSettingsCell.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <cstdlib>

namespace quillon::test {
namespace {

// Taps and slider events drive the tool's screen from its tile to the export, and the checks then
// read the filter's state and frames decoded from the written video. The current filter is reached
// through a static getter, and comparing its pointers tells a kept filter or emitter from a
// replaced one. Exports that must repeat follow one order: drain the preview, seed random(),
// export. Mean colour difference shows whether two frames match, a red-over-blue excess shows
// fire, and the stamp in a frame tells which source frame it is.
double meanDifference(const CVPixelBufferRef& a, const CVPixelBufferRef& b) {
    return meanColourDifference(a, b, CVPixelBufferGetWidth(a), CVPixelBufferGetHeight(a));
}

// The largest red-over-blue excess in the middle third of a frame.
int warmestCentrePixel(const CVPixelBufferRef& frame) {
    // The bounds are whole-number thirds with the upper one left out: a 160 x 90 frame is searched
    // over x 53 to 105 and y 30 to 59.
    const size_t w = CVPixelBufferGetWidth(frame), h = CVPixelBufferGetHeight(frame);
    // No pixel can score below -255, so the first one read already sets a true value.
    int best = -255;
    for (size_t y = h / 3; y < 2 * h / 3; ++y)
        for (size_t x = w / 3; x < 2 * w / 3; ++x) {
            const auto p = pixelAt(frame, x, y);
            best = std::max(best, p.red - p.blue);
        }
    return best;
}

// Matches the file name without folder or extension and returns the whole path. An unknown name
// records a failure and returns an empty string, which chooseTemplate then looks for in the
// picker's list.
std::string templateNamed(const std::string& name) {
    for (const auto& path : QNResHandler::getAllParticleInfos())
        if (std::filesystem::path(path).stem() == name) return path;
    ADD_FAILURE() << name;
    return {};
}

class ParticleToolTest : public EffectToolFixture {
protected:
    // Returns null if the tile opened no screen, so callers assert the result before using it.
    std::shared_ptr<QNParticleVC> open(const std::shared_ptr<AVAsset>& source) {
        auto screen = tapToolTile<QNParticleVC>(source, "QNParticleVC");
        if (screen) driver->advance(0.3);
        return screen;
    }

    // The template button, then a tap on the template's cell; the picker gone.
    void chooseTemplate(QNParticleVC& screen, const std::string& name) {
        driver->tap(*screen.toolbarButtons()[0]);
        driver->advance(0.5);
        auto picker = std::dynamic_pointer_cast<QNParticlesPickerVC>(screen.presentedViewController());
        // A failed assertion here leaves this helper only. The calling test carries on, with the
        // failure recorded.
        ASSERT_TRUE(picker);
        const auto& infos = picker->allParticleInfos();
        const auto at = std::find(infos.begin(), infos.end(), templateNamed(name));
        ASSERT_NE(at, infos.end());
        // The position in the picker's list is also the item number in its one section.
        const long item = at - infos.begin();
        // Scrolling without animation and then stepping once gives the item its cell before the
        // tap below dereferences it.
        picker->myCollectionView()->scrollToItemAtIndexPath(NSIndexPath::indexPathForItem(item, 0),
                                                            UICollectionViewScrollPositionCenteredVertically, false);
        driver->step();
        driver->tap(*picker->myCollectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(item, 0)));
        ASSERT_TRUE(driver->runUntil([&] { return !screen.presentedViewController(); }, 10));
        driver->advance(0.2);
        // The screen keeps the template's whole path, not its short name.
        ASSERT_EQ(screen.particleInfo(), templateNamed(name));
    }

    // An empty path from the export becomes null, so callers have a single thing to assert.
    std::shared_ptr<AVAsset> exportedAsset(QNParticleVC& screen) {
        const auto path = exportFromDone(screen);
        return path.empty() ? nullptr : AVURLAsset::URLAssetWithURL(path.string());
    }
};

TEST_F(ParticleToolTest, PickerPreviewsMoveAndATemplatePlaysInItsSectionOnly) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 50}, "night.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->toolbarButtons().size(), 5u);
    // The filter is static, so this also shows that no earlier screen left one behind.
    EXPECT_FALSE(QNParticleVC::getCurrParticleFilter());
    saveScreenshot("particle-1-opened");

    // The picker: its timer fires at once, and the previews move.
    driver->tap(*screen->toolbarButtons()[0]);
    driver->step();
    auto picker = std::dynamic_pointer_cast<QNParticlesPickerVC>(screen->presentedViewController());
    ASSERT_TRUE(picker);
    EXPECT_GE(picker->timerFirings(), 1);
    EXPECT_TRUE(picker->timerRunning());
    EXPECT_EQ(picker->allParticleInfos().size(), 12u);
    driver->advance(0.5);
    auto cell = std::dynamic_pointer_cast<QNParticleCell>(
        picker->myCollectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0)));
    ASSERT_TRUE(cell);
    // Titles count from 1 while items count from 0.
    EXPECT_EQ(cell->titleLbl()->text(), "1");
    const auto first = cell->particleGLView()->glLayer()->presentedPixelBuffer();
    saveScreenshot("particle-2-picker");
    // The picker's timer runs on real time, which the driver's steps don't move.
    const int firings = picker->timerFirings();
    // Waiting for three more firings, not for a set time, gives the preview new steps to draw even
    // on a slow machine.
    ASSERT_TRUE(driver->runUntil([&] { return picker->timerFirings() >= firings + 3; }, 10));
    const auto later = cell->particleGLView()->glLayer()->presentedPixelBuffer();
    ASSERT_TRUE(first && later);
    EXPECT_GT(meanDifference(first, later), 0.5);
    saveScreenshot("particle-2-picker-later");
    // Cancel brings back no filter: none was chosen yet.
    driver->tap(*picker->topToolbar()->rightBtn());
    driver->advance(0.6);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_FALSE(QNParticleVC::getCurrParticleFilter());

    chooseTemplate(*screen, "p01_fire");
    auto filter = QNParticleVC::getCurrParticleFilter();
    ASSERT_TRUE(filter);
    // The filter takes the rate of its source: 50 frames in 2 s.
    EXPECT_EQ(filter->frameRate(), 25.0f);
    driver->advance(0.6);
    saveScreenshot("particle-3-fire");

    // A second template keeps the filter and replaces its emitter.
    const auto fireEmitter = filter->particleEmitter();
    chooseTemplate(*screen, "p09_fireworks");
    EXPECT_EQ(QNParticleVC::getCurrParticleFilter(), filter);
    EXPECT_NE(filter->particleEmitter(), fireEmitter);
    // Fire has to be the template again, since the exported frames are later searched for warm
    // pixels.
    chooseTemplate(*screen, "p01_fire");

    // Cancelling the picker brings back the filter with its running emitter.
    const auto running = filter->particleEmitter();
    driver->tap(*screen->toolbarButtons()[0]);
    driver->advance(0.3);
    // No filter is current while the picker is open. The screen must remember the old one for
    // Cancel to restore it.
    EXPECT_FALSE(QNParticleVC::getCurrParticleFilter());
    picker = std::dynamic_pointer_cast<QNParticlesPickerVC>(screen->presentedViewController());
    ASSERT_TRUE(picker);
    driver->tap(*picker->topToolbar()->rightBtn());
    driver->advance(0.6);
    EXPECT_EQ(QNParticleVC::getCurrParticleFilter(), filter);
    // The same emitter object returns, so its live particles and tuned parameters survive a
    // cancelled choice.
    EXPECT_EQ(filter->particleEmitter(), running);

    // Texture strip and a photo.
    driver->tap(*screen->toolbarButtons()[1]);
    driver->step();
    auto textures = screen->texImgPickerView();
    ASSERT_TRUE(textures);
    EXPECT_EQ(textures->particleEmitter(), filter->particleEmitter());
    driver->tap(*textures->myCollectionView()->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(13, 0)));
    driver->step();
    saveScreenshot("particle-4-textures");
    driver->tap(*textures->photoButton());
    driver->advance(0.3);
    EXPECT_TRUE(std::dynamic_pointer_cast<QNImageSimplePickerVC>(screen->presentedViewController()));
    // The photo picker is closed again and the choice handed straight to the screen, so the test
    // needs no photo in the library.
    screen->presentedViewController()->dismissViewControllerAnimated(false);
    driver->step();
    const auto before = filter->particleEmitter()->texture();
    // The 400-pixel square comes down to the limit of 100 per side, the rule textureSizeForPhoto
    // applies.
    screen->didPickPhoto(UIImage::imageWithData(solidPNG(400, 255, 120, 40)));
    ASSERT_TRUE(filter->particleEmitter()->texture());
    EXPECT_EQ(filter->particleEmitter()->texture()->width, 100u);
    // A different GL name shows that the photo got a texture of its own, not new pixels in the old
    // one.
    EXPECT_NE(before->name, filter->particleEmitter()->texture()->name);
    // A photo is none of the strip's items, so the item tapped before must lose its selection.
    EXPECT_TRUE(textures->myCollectionView()->indexPathsForSelectedItems().empty());
    driver->tap(*textures->closeButton());
    driver->step();

    // Motion: gravity y, then the pool size; colour: a blend button.
    driver->tap(*screen->toolbarButtons()[2]);
    driver->step();
    auto motion = screen->particleMotionView();
    ASSERT_TRUE(motion);
    // The panel measures by the picture as the player shows it on screen, not by the 160 pixels of
    // the clip.
    EXPECT_EQ(motion->frameSize().width, screen->playerView()->videoPlayer()->bounds().size.width);
    auto gravityY = std::dynamic_pointer_cast<QNParticleSettingsCell>(
        motion->tableViewCellForRowAtIndexPath(*motion->bodyView(), NSIndexPath::indexPathForRow(3, 1)));
    // Setting a slider's value from code sends no event, so the change has to be announced by hand
    // for the row to write it.
    gravityY->slider()->setValue(-300);
    gravityY->slider()->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_EQ(filter->particleEmitter()->parameters().gravity.y, -300.0f);
    auto pool = std::dynamic_pointer_cast<QNParticleSettingsCell>(
        motion->tableViewCellForRowAtIndexPath(*motion->bodyView(), NSIndexPath::indexPathForRow(2, 0)));
    // Touching the pool slider pauses the preview, and lifting the finger applies the size and
    // resumes it. Both states are checked, because a missed resume would leave the picture
    // standing still.
    pool->slider()->sendActionsForControlEvents(UIControlEventTouchDown);
    EXPECT_TRUE(screen->isPreviewPaused());
    pool->slider()->setValue(800);
    pool->slider()->sendActionsForControlEvents(UIControlEventValueChanged);
    pool->slider()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(filter->particleEmitter()->parameters().maxParticles, 800u);
    EXPECT_FALSE(screen->isPreviewPaused());
    saveScreenshot("particle-5-motion");
    // The panel covers the bar until its close button.
    driver->tap(*motion->closeButton());
    driver->step();
    EXPECT_FALSE(motion->superview());
    driver->tap(*screen->toolbarButtons()[3]);
    driver->step();
    auto colour = screen->particleColorView();
    ASSERT_TRUE(colour);
    saveScreenshot("particle-6-colour");
    driver->tap(*colour->closeButton());
    driver->step();

    // Section [0.8 s, 1.6 s) of the 2 s clip: 20 frames step the emitter.
    screen->timeSectionView()->setSectionStartTime(0.8);
    screen->timeSectionView()->setSectionEndTime(1.6);
    screen->didEdited();
    // One instruction covers the time before the section, one the section and one the rest of the
    // clip.
    ASSERT_EQ(screen->videoComposition()->instructions().size(), 3u);
    driver->advance(0.3);
    saveScreenshot("particle-7-section");
    // Preview frames step the same filter. Draining comes before the count is read, so that a
    // frame still under way is not counted as part of the export.
    const uint64_t stepsBefore = [&] {
        screen->drainPreview();
        return filter->stepCount();
    }();
    auto output = exportedAsset(*screen);
    ASSERT_TRUE(output);
    EXPECT_EQ(filter->stepCount() - stepsBefore, 20u);
    saveScreenshot("particle-8-result");
    struct Case {
        int stamp;
        bool particles;
    };
    // Frame 19 is the last before the section, where a start one frame too early would show. Frame
    // 35 lies 15 frames, or 0.6 s, into it, which gives the fire time to build up. Frame 45 comes
    // after the end.
    for (const Case c : {Case{5, false}, Case{19, false}, Case{35, true}, Case{45, false}}) {
        SCOPED_TRACE(c.stamp);
        auto exported = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(c.stamp, 25));
        auto original = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(c.stamp, 25));
        ASSERT_TRUE(exported && original);
        if (c.particles) {
            EXPECT_GT(warmestCentrePixel(exported), 80);
        } else {
            // Encoding changes pixels slightly, so frames outside the section are held to a small
            // mean difference, and the stamp proves that the right frame was read.
            EXPECT_LT(meanDifference(exported, original), 3.0);
            EXPECT_EQ(readFrameStamp(exported), c.stamp);
        }
    }
}

TEST_F(ParticleToolTest, WithoutATemplateDoneSaysSoAndWritesNothing) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 20}, "plain.mp4");
    ASSERT_TRUE(source);
    auto screen = open(source);
    ASSERT_TRUE(screen);
    // The count is taken before Done is tapped, so files from earlier work do not matter.
    const auto filesBefore = filesIn(newVids()).size();
    driver->tap(*screen->topToolbar()->rightBtn());
    driver->step();
    EXPECT_EQ(ProgressHUD::status(), "no particle effect");
    // A wrongly started export gets a second to show itself as a share screen, a running state or
    // a new file.
    driver->advance(1.0);
    EXPECT_FALSE(shareScreen());
    EXPECT_FALSE(screen->isExporting());
    EXPECT_EQ(filesIn(newVids()).size(), filesBefore);
}

TEST_F(ParticleToolTest, SeededExportsOfATurnedSourceMatchAndStayUpright) {
    struct Case {
        const char* name;
        StampedClipOptions options;
    };
    const Case cases[] = {
        {"turned 90", {.width = 160, .height = 90, .frameCount = 25, .displayRotationDegrees = 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = libraryClip(c.options, "turned.mp4");
        ASSERT_TRUE(source);
        auto screen = open(source);
        ASSERT_TRUE(screen);
        chooseTemplate(*screen, "p01_fire");
        std::vector<std::vector<CVPixelBufferRef>> frames;
        // Both runs use the same screen and filter, so particles or timing carried over from the
        // first export would show up as a difference in the second.
        for (int run = 0; run < 2; ++run) {
            driver->advance(0.3);
            // No preview frame may draw between the seed and the export.
            screen->drainPreview();
            srandom(42);
            auto output = exportedAsset(*screen);
            ASSERT_TRUE(output);
            frames.emplace_back();
            // One frame from early in the clip and one from near its end, so that a drift that
            // grows with time is caught as well.
            for (const int stamp : {5, 20}) {
                frames.back().push_back(PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(stamp, 25)));
                ASSERT_TRUE(frames.back().back()) << stamp;
            }
            // The export ends on another screen; popping it returns to the tool for the second
            // run.
            navigation().popViewControllerAnimated(false);
            driver->advance(0.3);
        }
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            // Each stamp is compared with the same stamp of the other run, leaving room for a mean
            // difference of one level.
            EXPECT_LE(meanDifference(frames[0][i], frames[1][i]), 1.0);
            EXPECT_EQ(CVPixelBufferGetWidth(frames[0][i]) % 2, 0u);
            EXPECT_TRUE(isUpright(frames[0][i]));
        }
        // The next case opens its own screen from the tile, so the stack has to be back at its
        // root.
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.3);
    }
}


TEST_F(ParticleToolTest, AgainBindsTheKeptFilterToTheNewSource) {
    auto first = libraryClip({.width = 160, .height = 90, .frameCount = 25}, "first.mp4");
    // The exported result comes back as an asset of its own.
    const auto secondPath = std::filesystem::temp_directory_path() / "particle-again-second.mp4";
    // The second clip differs from the first in rate and in rotation, so a value kept from the old
    // source cannot pass for the new one.
    makeStampedClip(secondPath, {.width = 160, .height = 90, .frameCount = 30, .framesPerSecond = 30,
                                 .displayRotationDegrees = 270});
    std::shared_ptr<AVAsset> second = AVURLAsset::URLAssetWithURL(secondPath.string());
    ASSERT_TRUE(first && second);
    auto screen = open(first);
    ASSERT_TRUE(screen);
    chooseTemplate(*screen, "p03_snow");
    auto filter = QNParticleVC::getCurrParticleFilter();
    ASSERT_TRUE(filter);
    const auto emitter = filter->particleEmitter();
    screen->updateWithAsset(second);
    driver->advance(0.3);
    EXPECT_EQ(QNParticleVC::getCurrParticleFilter(), filter);
    // Only the binding to the source changes: the emitter goes on as the same object, with its
    // template and settings.
    EXPECT_EQ(filter->particleEmitter(), emitter);
    EXPECT_EQ(filter->frameRate(), 30.0f);
    EXPECT_EQ(filter->rotaionMode(), PPVideoUtils::getRotationModeForAsset(second));
    // Without this line the comparison above would also hold if both sides reported no rotation,
    // and would prove nothing.
    EXPECT_NE(filter->rotaionMode(), QNRotationModeNone);
    // Draining comes before the seed, because a late preview frame could use up random numbers
    // meant for the export.
    screen->drainPreview();
    // Flakes fall as seeded: an unseeded one could land on a corner the
    // uprightness check reads.
    srandom(42);
    auto output = exportedAsset(*screen);
    ASSERT_TRUE(output);
    // Time 10/30 names frame 10 at the second clip's rate of 30, a third of a second in.
    auto frame = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(10, 30));
    ASSERT_TRUE(frame);
    EXPECT_EQ(CVPixelBufferGetWidth(frame), 160u);
    EXPECT_TRUE(isUpright(frame));
}

}  // namespace
}  // namespace quillon::test
