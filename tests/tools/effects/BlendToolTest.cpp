// The Blend tool as a user meets it: opened from its workspace tile, a photo
// or a second video picked from the library, the rectangle dragged and
// pinched, a mode, an opacity, the inverted order, a shape and a section
// chosen, played, exported and read back; second videos imported by the
// device's memory; and the screen's rules in tables.
#include "tests/shell/screens/ToolFlowFixture.h"
#include "tests/support/media/VideoStreamProbe.h"
#include "tests/support/ui/ReferenceGallery.h"

#include "engine/gl/QNBaseFilter.h"
#include "engine/gl/QNGLContext.h"
#include "engine/media/PPImageUtils.h"
#include "engine/media/UIImageGIF.h"
#include "platform/animation/AVPlayerLayer.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UISlider.h"
#include "shell/library/QNVidAndImagePickerVC.h"
#include "shell/util/PPDeviceInfoUtils.h"
#include "tools/effects/blend/QNBlendBaseFilter.h"
#include "tools/effects/blend/QNBlendModeListView.h"
#include "tools/effects/blend/QNBlendVC.h"
#include "widgets/overlay/PPGadgetView.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <cmath>
#include <cstdio>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Positions in the array that toolbarButtons() returns, used as plain subscripts, so the order
// here must stay the order of the buttons on the screen.
enum Button { kAdd, kModes, kOpacity, kInvert, kShapes, kTime };
// Serves both as the tag of the image inside a shape cell and as the value selectedShapeIndex()
// reports once that shape is chosen.
constexpr long kSquareShape = 1;

// The video frames in the file, counted by decoding them with FFmpeg.
int frameCountOf(const fs::path& file) { return int(probeFirstVideoStream(file).keyFrames.size()); }

// Drives the screen through the simulated touches of the base fixture and falls back on direct
// calls for sliders, the mode list and the section picker. Files go into libraryFolder first, then
// a screen is opened on a source, then items are picked by their path.
class BlendToolTest : public ToolFlowFixture {
protected:
    // The filter slot outlives the test; a GL filter left in it would be
    // destroyed after the GL context at exit.
    void TearDown() override {
        // The memory size is set through a static function and so outlives the fixture; without
        // this call the figure from the second-video test would carry over into whichever test
        // runs next.
        PPDeviceInfoUtils::setTotalMemorySizeForTesting(0);
        ToolFlowFixture::TearDown();
    }

    // Writes a picture of one flat colour and rescans, so that the picker can list it. The
    // returned path is what pickFromLibrary() later looks for on the screen.
    fs::path addPhoto(const std::string& name, const UIColorPtr& colour, CGSize size = {160, 90}) {
        const fs::path path = libraryFolder / name;
        EXPECT_TRUE(UIImageGIF::saveToPath(PPImageUtils::createPureColorImage(size, colour), path));
        PHPhotoLibrary::sharedPhotoLibrary().scanNow();
        return path;
    }

    // The source written and indexed with what is already in the library.
    std::shared_ptr<AVAsset> sourceClip(const StampedClipOptions& options, const std::string& name) {
        // The order matters: the file must exist before the scan, and the scan must have indexed
        // it before libraryClip() looks it up by name.
        makeStampedClip(libraryFolder / name, options);
        PHPhotoLibrary::sharedPhotoLibrary().scanNow();
        return libraryClip(options, name);
    }

    // The name may carry a folder, as in "a/selfie.mp4", which is created on the way. That is how
    // two clips with the same file name can stand in the library together.
    fs::path addClip(const std::string& name, const StampedClipOptions& options) {
        const fs::path path = libraryFolder / name;
        fs::create_directories(path.parent_path());
        makeStampedClip(path, options);
        PHPhotoLibrary::sharedPhotoLibrary().scanNow();
        return path;
    }

    // Gives null when the tile does not lead to the screen, so callers assert the result before
    // using it.
    std::shared_ptr<QNBlendVC> openBlend(const std::shared_ptr<AVAsset>& source) {
        auto screen = tapToolTile<QNBlendVC>(source, "QNBlendVC");
        if (screen) driver->advance(0.3);
        return screen;
    }

    // The add button, then the library item at the path in the picker.
    void pickFromLibrary(QNBlendVC& screen, const fs::path& path) {
        // Each step waits for the one before: the picker appears, the item becomes tappable, the
        // picker closes. Closing says only that the pick was taken; an import may still be
        // running, so callers that need the second video wait for secondAsset() themselves. A
        // failed ASSERT leaves just this helper, not the test.
        driver->tap(*screen.toolbarButtons()[kAdd]);
        ASSERT_TRUE(driver->runUntil([&] { return screen.presentedViewController() != nullptr; }, 10));
        ASSERT_TRUE(driver->runUntil([&] { return driver->tap(path.string()); }, 30)) << path;
        ASSERT_TRUE(driver->runUntil([&] { return screen.presentedViewController() == nullptr; }, 30));
    }

    // Opens the list with a real tap but selects by handing the matching button to didSelected(),
    // so the mode's place in the list does not matter. An unknown name selects nothing and is
    // caught by the name check at the end.
    void chooseMode(QNBlendVC& screen, const std::string& name) {
        driver->tap(*screen.toolbarButtons()[kModes]);
        driver->advance(0.2);
        for (const auto& button : screen.blendModeListView()->buttons())
            if (button->titleLabel()->text() == name) screen.blendModeListView()->didSelected(*button);
        ASSERT_TRUE(screen.blendMode());
        ASSERT_EQ(screen.blendMode()->name, name);
    }

    // Setting a value in code sends no control events, so both are sent by hand in the order a
    // finger would cause them: the change first, then the release.
    static void setSlider(UISlider& slider, float value) {
        slider.setValue(value);
        slider.sendActionsForControlEvents(UIControlEventValueChanged);
        slider.sendActionsForControlEvents(UIControlEventTouchUpInside);
    }

    // Null until the player layer has presented a frame, which lets a caller poll it to learn that
    // the picture is up.
    static CVPixelBufferRef shown(QNBlendVC& screen) { return screen.playerView()->playerLayer()->presentedPixelBuffer(); }

    // Converting to a null view gives window coordinates, the space that the driver's taps,
    // pinches and drags are given in.
    CGPoint markCentreInWindow(QNBlendVC& screen) {
        const auto& mark = *screen.blendMarkView();
        const CGRect frame = mark.convertRectToView(mark.bounds(), nullptr);
        return CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
    }

    // Returns the path of the exported file, or an empty path when no share screen came up;
    // callers must test for that before reading the file.
    std::filesystem::path exportFromDone(QNBlendVC& screen) {
        driver->tap(*screen.topToolbar()->rightBtn());
        // An alert ends the wait as well as the share screen does, so a failed export reports its
        // own message at once instead of using up the 180 seconds.
        const bool ended =
            driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 180);
        EXPECT_TRUE(ended) << ProgressHUD::status();
        driver->advance(0.2);
        auto result = shareScreen();
        EXPECT_TRUE(result) << (presentedAlert() ? presentedAlert()->message() : "");
        return result ? std::filesystem::path(result->videoURL()) : std::filesystem::path();
    }
};

// Picks out the clip's flat background, 64 in each channel, give or take 11, so 53 to 75 passes.
// Pixels of any other colour are left out of the comparison, since the blend is easiest to predict
// on a flat area.
bool isGrey(const BGRAPixel& p) {
    return std::abs(p.red - 0x40) < 12 && std::abs(p.green - 0x40) < 12 && std::abs(p.blue - 0x40) < 12;
}

// Walks one photo through the tools in turn, then decodes the export and works out what each
// sampled pixel should be from the source, the rectangle, the mask and the section. The source is
// hashed first and again at the end to prove that it was not written to.
TEST_F(BlendToolTest, APaperTextureMultipliedInsideASquareOverASection) {
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 50, .withAudio = true}, "holiday.mp4");
    ASSERT_TRUE(source);
    const fs::path sourcePath = std::dynamic_pointer_cast<AVURLAsset>(source)->URL();
    const std::string sourceHash = sha256Of(sourcePath);
    // The three channels are well apart, so a swap of red and blue in the blend would show up in
    // the pixel check.
    const UIColorPtr paper = UIColor::colorWithRed(230 / 255.0, 160 / 255.0, 90 / 255.0, 1);
    const fs::path photo = addPhoto("paper.png", paper);
    auto screen = openBlend(source);
    ASSERT_TRUE(screen);
    // Opening the screen alone installs no filter; one exists only after something has been
    // picked.
    EXPECT_FALSE(QNBaseFilter::getCurrFilter());
    saveScreenshot("blend-1-opened");

    // The photo fills the picture in its red frame.
    pickFromLibrary(*screen, photo);
    ASSERT_EQ(screen->blendAssetType(), 1);
    ASSERT_TRUE(screen->getCurrBlendFilter());
    EXPECT_FALSE(screen->blendMarkView()->isHidden());
    // The region is measured in pixels of the video, not in points of the view: 320 is the full
    // width of the source.
    EXPECT_NEAR(screen->blendRegion().size.width, 320, 1);
    saveScreenshot("blend-2-photo");

    // Pinched to half its size, then (tapped to show it again) dragged right.
    const CGPoint centre = markCentreInWindow(*screen);
    // Fingers going from 120 to 60 apart make a scale of 0.5, so the region's width falls from 320
    // to about 160. The rectangle is hidden again once the pinch is over.
    driver->pinch(centre, 120, 60);
    driver->advance(0.3);
    EXPECT_TRUE(screen->blendMarkView()->isHidden());
    EXPECT_NEAR(screen->blendRegion().size.width, 160, 12);
    driver->tapAt(centre);
    driver->advance(0.5);
    ASSERT_FALSE(screen->blendMarkView()->isHidden());
    driver->drag(centre, CGPointMake(centre.x + 60, centre.y), 10);
    driver->advance(0.3);
    const CGRect region = screen->blendRegion();
    // A centred region 160 wide starts at (320 - 160) / 2 = 80. The 60-point drag must carry it at
    // least 30 video pixels further; the exact distance depends on how large the picture is drawn.
    EXPECT_GT(region.origin.x, 80 + 30);
    EXPECT_EQ(screen->getCurrBlendFilter()->blendRegion().origin.x, region.origin.x);

    chooseMode(*screen, "Multiply");
    driver->tap(*screen->toolbarButtons()[kOpacity]);
    driver->advance(0.2);
    EXPECT_FALSE(screen->opacitySlider()->isHidden());
    setSlider(*screen->opacitySlider(), 0.8f);
    // The expected value is a float on purpose: 0.8 as a double differs from 0.8f by far more than
    // EXPECT_DOUBLE_EQ tolerates.
    EXPECT_DOUBLE_EQ(screen->getCurrBlendFilter()->opacity(), 0.8f);
    // Inverted the photo becomes the base; inverted again, the video is.
    for (const bool inverted : {true, false}) {
        // The loop has to end on false, because the pixel check below takes the video as the base
        // and the photo as the layer on top.
        driver->tap(*screen->toolbarButtons()[kInvert]);
        driver->advance(0.2);
        EXPECT_EQ(screen->getCurrBlendFilter()->invertBlend(), inverted);
        EXPECT_EQ(screen->invertBtn()->imageForState(UIControlStateNormal),
                  UIImage::imageNamed(inverted ? "btn_blend_a" : "btn_blend_b"));
    }

    driver->tap(*screen->toolbarButtons()[kShapes]);
    driver->advance(0.2);
    // The tagged images sit one level down, inside the cells, so the search goes through the
    // subviews of each cell.
    std::shared_ptr<UIView> square;
    for (const auto& cell : screen->shapesView()->subviews())
        for (const auto& image : cell->subviews())
            if (image->tag() == kSquareShape) square = image;
    ASSERT_TRUE(square);
    driver->tap(*square);
    driver->advance(0.3);
    ASSERT_EQ(screen->selectedShapeIndex(), kSquareShape);
    ASSERT_TRUE(screen->shapeMaskImage());
    ASSERT_TRUE(screen->getCurrBlendFilter()->maskImage());
    saveScreenshot("blend-3-square");

    driver->tap(*screen->toolbarButtons()[kTime]);
    driver->advance(0.2);
    // Both ends are set before didEdited() tells the screen, so it takes up the finished section.
    // At 25 frames a second, 0.4 to 1.6 s covers frames 10 to 39.
    screen->timeSectionView()->seekToStartTime(0.4);
    screen->timeSectionView()->seekToEndTime(1.6);
    screen->didEdited();
    driver->advance(0.2);

    driver->tap(*screen->playerView()->playButton());
    driver->advance(0.6);
    EXPECT_FALSE(screen->isPreviewPaused());
    saveScreenshot("blend-4-playing");
    driver->tap(*screen->playerView()->playButton());
    driver->advance(0.2);

    // Whether a progress update is caught between two turns of the loop
    // depends on the machine's speed; the export flow's own test covers it.
    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    saveScreenshot("blend-5-result");

    auto exported = AVURLAsset::URLAssetWithURL(output.string());
    // The tolerance is little more than one frame of 0.04 s; the exact frame count is checked
    // separately.
    EXPECT_NEAR(CMTimeGetSeconds(exported->duration()), CMTimeGetSeconds(source->duration()), 0.05);
    EXPECT_EQ(frameCountOf(output), 50);
    EXPECT_FALSE(exported->tracksWithMediaType(AVMediaTypeAudio).empty());

    // The mask and the rectangle say where the effect may act.
    const CVPixelBufferRef mask = PPImageUtils::pixelBufferFromCGImage(screen->shapeMaskImage()->uprightCGImage());
    // The mask has the width of the source, so one x and y can address the mask, the source frame
    // and the exported frame alike.
    ASSERT_EQ(CVPixelBufferGetWidth(mask), 320u);
    const double opacity = 0.8;
    const double paperLevels[3] = {90 / 255.0, 160 / 255.0, 230 / 255.0};  // blue, green, red
    // Frames 5 and 45 lie outside the section; 15, 25 and 38 lie inside it.
    for (const int index : {5, 15, 25, 38, 45}) {
        SCOPED_TRACE("frame " + std::to_string(index));
        auto ours = PPVideoUtils::capturePixelBufferFromVideo(exported, CMTimeMake(index, 25));
        auto theirs = PPVideoUtils::capturePixelBufferFromVideo(source, CMTimeMake(index, 25));
        ASSERT_TRUE(ours && theirs);
        // The end is exclusive: 0.4 s × 25 = 10 is the first blended frame, and 1.6 s × 25 = 40 is
        // the first plain one.
        const bool inSection = index >= 10 && index < 40;
        // These counts keep the check from passing emptily, should no sample fall on grey or in
        // the region.
        int blended = 0, plain = 0;
        for (size_t y = 4; y < 180; y += 8)
            for (size_t x = 4; x < 320; x += 8) {
                const BGRAPixel s = pixelAt(theirs, x, y), o = pixelAt(ours, x, y);
                if (!isGrey(s)) continue;
                // Shrinking the region by 4 pixels for one test and growing it by 4 for the other
                // leaves an 8-pixel band along the edge that counts as neither, as compression
                // smears colours there. Partly transparent mask pixels are passed over in the same
                // way.
                const bool inRegion = CGRectContainsPoint(CGRectInset(region, 4, 4), CGPointMake(x, y));
                const bool outRegion = !CGRectContainsPoint(CGRectInset(region, -4, -4), CGPointMake(x, y));
                const int maskAlpha = pixelAt(mask, x, y).alpha;
                const bool acts = inSection && inRegion && maskAlpha == 255;
                const bool stays = !inSection || outRegion || maskAlpha == 0;
                if (acts) {
                    ++blended;
                    const int got[3] = {o.blue, o.green, o.red}, base[3] = {s.blue, s.green, s.red};
                    for (int c = 0; c < 3; ++c) {
                        // Multiply mixed by opacity. For a base of 64, blue gives 64 × (0.2 + 0.8
                        // × 90/255) ≈ 31, green about 45 and red about 59.
                        const double expected = base[c] * (1 - opacity + opacity * paperLevels[c]);
                        // Two H.264 generations of a flat grey.
                        EXPECT_NEAR(got[c], expected, 10) << x << "," << y << " channel " << c;
                    }
                } else if (stays) {
                    ++plain;
                    EXPECT_NEAR(o.red, s.red, 8) << x << "," << y;
                    EXPECT_NEAR(o.blue, s.blue, 8) << x << "," << y;
                }
            }
        EXPECT_GT(plain, 20);
        if (inSection) EXPECT_GT(blended, 20);
    }
    EXPECT_EQ(sha256Of(sourcePath), sourceHash);
}

// Covers how a second video gets in: encoded to a copy or used in place depending on the device's
// memory, cancelled halfway and picked again. It then exports with a second video shorter than the
// section, reading the frame stamps to tell whose frame is shown.
TEST_F(BlendToolTest, SecondVideosAreImportedByMemoryEachShowsItsOwnFramesAndEndsBeforeTheSection) {
    // Two clips share the name selfie.mp4 but differ in shape, 90/160 = 0.5625 against 90/120 =
    // 0.75, so showing the first one's copy for the second would fail the aspect checks.
    const fs::path wide = addClip("a/selfie.mp4", {.width = 160, .height = 90, .frameCount = 20});
    const fs::path tall = addClip("b/selfie.mp4", {.width = 120, .height = 90, .frameCount = 20});
    const fs::path other = addClip("c/other.mp4", {.width = 160, .height = 90, .frameCount = 20});
    auto source = sourceClip({.width = 320, .height = 180, .frameCount = 50}, "main.mp4");
    ASSERT_TRUE(source);
    auto screen = openBlend(source);
    ASSERT_TRUE(screen);
    const fs::path temp = fs::path(QNAppCommon::getAppCacheDir()) / "temp";
    // Gives an empty path for a null asset or one that has no file behind it, so the comparisons
    // below need no null checks.
    auto pathOf = [](const std::shared_ptr<AVAsset>& asset) {
        auto file = std::dynamic_pointer_cast<AVURLAsset>(asset);
        return file ? fs::path(file->URL()) : fs::path();
    };

    // One import: the memory the device claims to have, the clip picked, whether a copy in the
    // temp folder is expected, and height divided by width.
    struct Pick {
        uint64_t memory;
        fs::path clip;
        bool reencoded;
        double aspect;
    };
    // The two figures stand on either side of the limit: one byte under 2,000,000,000 the clip is
    // encoded anew, at exactly that figure the library file itself is used.
    const Pick picks[] = {{1999999999, wide, true, 90.0 / 160}, {1999999999, tall, true, 90.0 / 120},
                          {2000000000, other, false, 90.0 / 160}};
    for (const Pick& pick : picks) {
        SCOPED_TRACE(pick.clip.string() + " at " + std::to_string(pick.memory));
        PPDeviceInfoUtils::setTotalMemorySizeForTesting(pick.memory);
        // Taken before the pick, since the wait below recognises the new video by its differing
        // from this one.
        const auto previous = screen->secondAsset();
        pickFromLibrary(*screen, pick.clip);
        ASSERT_TRUE(driver->runUntil([&] { return screen->secondAsset() != previous && !screen->compressSession(); }, 120));
        EXPECT_EQ(pathOf(screen->secondAsset()).parent_path() == temp, pick.reencoded) << pathOf(screen->secondAsset());
        EXPECT_EQ(screen->blendAssetType(), 2);
        if (!pick.reencoded) EXPECT_EQ(pathOf(screen->secondAsset()), pick.clip);
        const CGSize size = PPVideoUtils::getSizeOfAsset(screen->secondAsset());
        EXPECT_NEAR(size.height / size.width, pick.aspect, 0.01);
        // The rectangle on the screen must take the shape of the new clip as well, not keep that
        // of the one before.
        const CGRect mark = screen->blendMarkView()->frame();
        EXPECT_NEAR(mark.size.height / mark.size.width, pick.aspect, 0.02);
    }

    // An import cancelled: nothing added, no copy left, the HUD gone; the
    // same pick then encodes again.
    const fs::path fresh = addClip("d/fresh.mp4", {.width = 160, .height = 90, .frameCount = 50});
    PPDeviceInfoUtils::setTotalMemorySizeForTesting(1999999999);
    const auto before = screen->secondAsset();
    pickFromLibrary(*screen, fresh);
    // The encoding must still be running here, or there would be nothing to cancel.
    ASSERT_TRUE(screen->compressSession());
    screen->compressSession()->cancelExport();
    ASSERT_TRUE(driver->runUntil([&] { return !screen->compressSession() && !ProgressHUD::isVisible(); }, 30));
    driver->advance(0.3);
    EXPECT_EQ(screen->secondAsset(), before);
    for (const auto& file : filesIn(temp)) EXPECT_EQ(file.filename().string().find("fresh"), std::string::npos) << file;
    pickFromLibrary(*screen, fresh);
    // A new session shows that the cancelled attempt left nothing behind that is taken for a
    // finished copy.
    EXPECT_TRUE(screen->compressSession());
    ASSERT_TRUE(driver->runUntil([&] { return screen->secondAsset() != before && !ProgressHUD::isVisible(); }, 120));
    EXPECT_EQ(pathOf(screen->secondAsset()).parent_path(), temp);

    // A 20-frame second video from 0.4 s in a section to the end, Normal at
    // full strength over the whole frame: its own frames from the section
    // start, then the source after its end.
    PPDeviceInfoUtils::setTotalMemorySizeForTesting(2000000000);
    // With this much memory the clip is used in place, so the wait can compare against the library
    // path itself.
    pickFromLibrary(*screen, other);
    ASSERT_TRUE(driver->runUntil([&] { return pathOf(screen->secondAsset()) == other; }, 30));
    chooseMode(*screen, "Normal");
    setSlider(*screen->opacitySlider(), 1.0f);
    screen->timeSectionView()->seekToStartTime(0.4);
    screen->timeSectionView()->seekToEndTime(2.0);
    screen->didEdited();
    const fs::path output = exportFromDone(*screen);
    ASSERT_FALSE(output.empty());
    auto exported = AVURLAsset::URLAssetWithURL(output.string());
    EXPECT_EQ(frameCountOf(output), 50);
    // Each pair is a frame of the export and the stamp it must carry. The section starts at frame
    // 10, so frame 20 shows the second video's frame 10 and frame 29 its last, 19. From frame 30
    // on the source shows through with its own numbers, as it does before the section.
    for (const auto& [index, stamp] : std::vector<std::pair<int, int>>{{5, 5}, {10, 0}, {20, 10}, {29, 19}, {35, 35}, {49, 49}}) {
        auto frame = PPVideoUtils::capturePixelBufferFromVideo(exported, CMTimeMake(index, 25));
        ASSERT_TRUE(frame);
        EXPECT_EQ(readFrameStamp(frame), stamp) << "frame " << index;
    }
}

TEST_F(BlendToolTest, TheScreensRulesInTables) {
    // Pinch limits, in points.
    struct Pinch {
        // The scale of the pinch step and the rectangle's present width; their product is the
        // width that would result.
        double scale, width;
        bool resizes;
    };
    // The limits apply to the resulting width: 0.9 × 11.2 = 10.08 is allowed and 0.9 × 11.1 = 9.99
    // is not, while 1.1 × 900 = 990 passes and 1.2 × 900 = 1080 is refused.
    for (const Pinch& p : {Pinch{1.1, 900, true}, Pinch{1.2, 900, false}, Pinch{0.5, 30, true}, Pinch{0.5, 20, false},
                           Pinch{1.0, 500, true}, Pinch{0.9, 11.2, true}, Pinch{0.9, 11.1, false}})
        EXPECT_EQ(QNSecondSourceVC::pinchAllowed(p.scale, p.width), p.resizes) << p.scale << " x " << p.width;

    const fs::path photo = addPhoto("blue.png", UIColor::colorWithRed(0, 0, 1, 1));
    auto source = sourceClip({.width = 160, .height = 90, .frameCount = 25}, "rules.mp4");
    ASSERT_TRUE(source);
    auto screen = openBlend(source);
    ASSERT_TRUE(screen);

    // Nothing chosen: a tap keeps the frame hidden, done shows the notice and writes nothing.
    driver->tapAt(markCentreInWindow(*screen));
    driver->advance(0.3);
    EXPECT_TRUE(screen->blendMarkView()->isHidden());
    driver->tap(*screen->topToolbar()->rightBtn());
    driver->advance(0.2);
    EXPECT_EQ(ProgressHUD::status(), "no blend effect");
    EXPECT_EQ(ProgressHUD::defaultMaskType(), ProgressHUDMaskTypeBlack);
    EXPECT_TRUE(filesIn(newVids()).empty());
    driver->advance(5);

    // A video, then a photo: the composition loses its second track.
    screen->addVideo(AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string()));
    // The video is handed over directly, without the picker or an import, so the type has changed
    // by the time the call returns.
    ASSERT_EQ(screen->blendAssetType(), 2);
    screen->buildComposition(false);
    // One track for the source and one for the second video; after the photo is picked, the
    // rebuilt composition must be back to one.
    EXPECT_EQ(screen->composition()->tracksWithMediaType(AVMediaTypeVideo).size(), 2u);
    pickFromLibrary(*screen, photo);
    ASSERT_EQ(screen->blendAssetType(), 1);
    EXPECT_FALSE(screen->fgAsset());
    screen->buildComposition(false);
    EXPECT_EQ(screen->composition()->tracksWithMediaType(AVMediaTypeVideo).size(), 1u);
    EXPECT_EQ(screen->videoComposition()->frameDuration(), CMTimeMake(1, 25));
    screen->buildComposition(true);
    EXPECT_EQ(screen->videoComposition()->frameDuration(), CMTimeMake(1, 25));  // the source's own rate

    // Taps inside and outside the rectangle, placed in the top-left quarter.
    const CGSize view = screen->blendContainerView()->bounds().size;
    // Moving the view alone does not reach the region; updateBlendRegion() carries it over. Half
    // of the 160-pixel source gives the 80 expected below, and the rectangle ends up hidden, ready
    // for the first tap.
    screen->blendMarkView()->setFrame(CGRectMake(0, 0, view.width / 2, view.height / 2));
    screen->updateBlendRegion();
    EXPECT_NEAR(screen->blendRegion().size.width, 80, 0.01);
    EXPECT_TRUE(screen->blendMarkView()->isHidden());
    const CGRect mark = screen->blendMarkView()->convertRectToView(screen->blendMarkView()->bounds(), nullptr);
    // The cases depend on their order: each tap has to reverse what the one before left, from
    // hidden to shown, to hidden 10 points past the corner, to shown again 3 points inside it.
    for (const auto& [point, shows] : std::vector<std::pair<CGPoint, bool>>{
             {CGPointMake(CGRectGetMidX(mark), CGRectGetMidY(mark)), true},
             {CGPointMake(CGRectGetMaxX(mark) + 10, CGRectGetMaxY(mark) + 10), false},
             {CGPointMake(mark.origin.x + 3, mark.origin.y + 3), true}}) {
        driver->tapAt(point);
        driver->advance(0.4);
        EXPECT_EQ(!screen->blendMarkView()->isHidden(), shows) << point.x << "," << point.y;
    }

    // The no-shape cell takes the mask away again.
    screen->openShapePicker(*screen->toolbarButtons()[kShapes]);
    // Finds the image with a given tag, or null if there is none. The tag -1 belongs to the cell
    // that stands for no shape.
    auto cellWithTag = [&](long tag) {
        std::shared_ptr<UIView> found;
        for (const auto& cell : screen->shapesView()->subviews())
            for (const auto& image : cell->subviews())
                if (image->tag() == tag) found = image;
        return found;
    };
    ASSERT_TRUE(cellWithTag(-1));
    // One cell for each shape file and one for no shape, neighbours overlapping by a point. With a
    // row height of 60 and 9 files that is 1 + 10 × 59 = 591.
    EXPECT_EQ(screen->shapesView()->contentSize().width,
              1 + (screen->allShapeFilePath().size() + 1) * (screen->rowHeight() - 1));
    screen->shapeDidSelected(*cellWithTag(kSquareShape));
    EXPECT_TRUE(screen->getCurrBlendFilter()->maskImage());
    // The mask has to go from the screen and from the filter, as each holds it separately, and the
    // shape's gadget has to be hidden with it.
    screen->shapeDidSelected(*cellWithTag(-1));
    EXPECT_FALSE(screen->shapeMaskImage());
    EXPECT_FALSE(screen->getCurrBlendFilter()->maskImage());
    EXPECT_TRUE(screen->shapeGadgetView()->isHidden());

    // A photo that does not decode changes nothing.
    const auto filterImage = screen->getCurrBlendFilter()->blendImage();
    // Neither a missing picture nor undecodable data may replace the image the filter already has,
    // so the same buffer is expected after both calls.
    screen->addImage(nullptr);
    screen->addImage(UIImage::imageWithData("not a picture"));
    EXPECT_EQ(screen->getCurrBlendFilter()->blendImage(), filterImage);
    // One beyond the texture limit is fitted under it.
    screen->addImage(PPImageUtils::createPureColorImage(CGSizeMake(40000, 20), UIColor::whiteColor()));
    // The picture is far wider than it is high, so its width is the side that has to be brought
    // under the limit.
    const auto big = screen->getCurrBlendFilter()->blendImage();
    ASSERT_TRUE(big);
    EXPECT_LE(CVPixelBufferGetWidth(big), static_cast<size_t>(QNGLContext::maximumTextureSizeForThisDevice()));
}

// Compares two states of the screen with stored reference pictures: the rectangle around a square
// photo on a wide video, then the open mode list.
TEST_F(BlendToolTest, ReferenceGalleryShowsTheRectangleAndTheModeList) {
    const fs::path photo = addPhoto("orange.png", UIColor::colorWithRed(1, 0.6, 0.2, 1), {120, 120});
    auto source = sourceClip({.width = 320, .height = 180, .frameCount = 25}, "gallery.mp4");
    ASSERT_TRUE(source);
    auto screen = openBlend(source);
    ASSERT_TRUE(screen);
    pickFromLibrary(*screen, photo);
    // A capture taken before the player has presented a frame would lack the picture, so the test
    // waits for one and then gives the screen another second to settle.
    ASSERT_TRUE(driver->runUntil([&] { return shown(*screen) != nullptr; }, 120));
    driver->advance(1.0);
    expectGalleryEntry(*driver, "blend-rectangle-placed", sourcePath("tests/tools/effects/references"));
    driver->tap(*screen->toolbarButtons()[kModes]);
    driver->advance(0.5);
    expectGalleryEntry(*driver, "blend-mode-list", sourcePath("tests/tools/effects/references"));
}

}  // namespace
}  // namespace quillon::test
