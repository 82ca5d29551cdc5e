// The PIP tool as a user meets it: opened from its workspace tile, a second
// clip picked from the library into a shape that is moved and resized, a
// section and volumes set, the preview played and the export read back; and
// the second video upright in the shape frame whatever either video's
// rotation.
#include "tests/tools/overlay/OverlayToolFixture.h"
#include "tests/support/ui/ReferenceGallery.h"

#include "platform/animation/AVPlayerLayer.h"
#include "platform/media/AVAudioMix.h"
#include "platform/media/CompositionAudioReader.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UISlider.h"
#include "tools/overlay/pip/QNPIPFilter.h"
#include "tools/overlay/pip/QNPIPShapeView.h"
#include "tools/overlay/pip/QNPIPVC.h"
#include "widgets/trimming/QNSimpleVideoSectionPicker.h"

#include <cmath>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// The clips carry frame stamps, corner markers and tones of different pitch, so pixels and samples
// alone tell which video is seen or heard, at which frame and which way up. A test writes its
// clips before the library is scanned, opens the tool with openPIP(), then picks a shape and a
// second video in either order. shown() and shapeInPixels() read the preview, and the same marker
// and stamp helpers read exported frames. The screen shares its filter with the compositor through
// one global slot, which TearDown empties before the base fixture shuts down.
constexpr long kSquareShape = 1;
// The holiday clip's options set no frequency, so this has to equal the default tone of
// StampedClipOptions.
constexpr int kHolidayToneHz = 440;
constexpr int kSelfieToneHz = 1000;

// The amplitude of the tone in half a second of the file's mixed sound from
// the time (a whole number of periods of both tones, so no leakage).
double toneAmplitude(const std::shared_ptr<AVAsset>& asset, double fromSeconds, int frequencyHz) {
    // Correlates the samples with a cosine and a sine of the frequency. The hypotenuse of both
    // sums makes the tone's phase irrelevant, and 2 / N turns the sum into an amplitude. 22050
    // samples hold 220 periods of 440 Hz and 500 of 1000 Hz. A missing reader or no samples gives
    // -1, which no real amplitude can be.
    auto reader = CompositionAudioReader::create(asset, 44100, 1, nullptr);
    if (!reader) return -1;
    const auto samples =
        reader->readMix(CMTimeRangeMake(CMTimeMakeWithSeconds(fromSeconds, 44100), CMTimeMake(22050, 44100)), nullptr,
                        nullptr);
    double re = 0, im = 0;
    for (size_t n = 0; n < samples.size(); ++n) {
        const double phase = 2 * M_PI * frequencyHz * double(n) / 44100;
        re += samples[n] * std::cos(phase);
        im -= samples[n] * std::sin(phase);
    }
    return samples.empty() ? -1 : 2 * std::hypot(re, im) / double(samples.size());
}

// For amplitudes, hence 20 and not 10: a ratio of 0.4 is about -7.96 dB. A negative ratio, from a
// failed reading, gives NaN, which fails the comparisons below.
double pipDecibels(double ratio) { return 20 * std::log10(ratio); }

class PIPToolTest : public OverlayToolFixture {
protected:
    // The slot outlives the test; a GL filter left in it would be destroyed
    // after the GL context at exit.
    void TearDown() override {
        QNPIPFilter::setCurrFilter(nullptr);
        OverlayToolFixture::TearDown();
    }

    // Writes every clip first, so that one scan of the library finds them all.
    void makeClips(const std::vector<std::pair<StampedClipOptions, std::string>>& clips) {
        for (const auto& [options, name] : clips) makeStampedClip(libraryFolder / name, options);
        PHPhotoLibrary::sharedPhotoLibrary().scanNow();
    }

    std::shared_ptr<QNPIPVC> openPIP(const std::shared_ptr<AVAsset>& source) {
        auto screen = tapToolTile<QNPIPVC>(source, "QNPIPVC");
        // Null is returned when the tile did not open the tool, so callers assert on the result;
        // the screenshot shows what was on screen instead.
        if (!screen) saveScreenshot("pip-tile-not-opened");
        if (screen) driver->advance(0.3);
        return screen;
    }

    void chooseShape(QNPIPVC& screen, long index) {
        // The shape images sit one level down, inside the cells, and are told apart by tag. The
        // handler is called directly, without a tap.
        for (const auto& cell : screen.shapesView()->subviews())
            for (const auto& image : cell->subviews())
                if (image->tag() == index) screen.shapeDidSelected(*image);
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_EQ(screen.selectedShapeIndex(), index);
    }

    // Both ends of the picker, in an order the picker accepts.
    static void setSection(QNSimpleVideoSectionPicker& picker, double start, double end) {
        // The start must not pass the end on the way. From [0, 1] to [2, 3] the end goes first, as
        // a start of 2 would lie beyond 1; from [3, 4] to [1, 2] the start goes first, as an end
        // of 2 would lie before 3.
        if (start > picker.sectionEndTime()) {
            picker.seekToEndTime(end);
            picker.seekToStartTime(start);
        } else {
            picker.seekToStartTime(start);
            picker.seekToEndTime(end);
        }
    }

    // Can be null until the layer has presented a frame, so the waits test it before reading
    // markers.
    static CVPixelBufferRef shown(QNPIPVC& screen) { return screen.playerView()->playerLayer()->presentedPixelBuffer(); }

    // The shape frame in pixels of the upright picture.
    static CGRect shapeInPixels(QNPIPVC& screen) {
        // The frame is in points, and the ratio scales it to the main video's pixels. The result
        // therefore indexes the preview buffer and an exported frame alike, as long as both have
        // the main video's upright size.
        const CGRect f = screen.shapeGadgetView()->getRealFrame();
        const double r = screen.ratioOfPixel2Point();
        return CGRectMake(f.origin.x * r, f.origin.y * r, f.size.width * r, f.size.height * r);
    }

    // The upright stamped picture's markers at the rectangle's corners: red
    // at the top-left, green at the bottom-left, grey at the top-right.
    static std::string markersIn(const CVPixelBufferRef& frame, CGRect rect) {
        auto at = [&](double fx, double fy) {
            return pixelAt(frame, static_cast<size_t>(rect.origin.x + fx * rect.size.width),
                           static_cast<size_t>(rect.origin.y + fy * rect.size.height));
        };
        // Wide thresholds, as the colours have been through video encoding; grey accepts 45 to 83
        // in each channel around 0x40 = 64.
        auto name = [](const BGRAPixel& p) {
            if (p.red > 150 && p.green < 100 && p.blue < 100) return "red";
            if (p.green > 150 && p.red < 100 && p.blue < 100) return "green";
            if (std::abs(p.red - 0x40) < 20 && std::abs(p.green - 0x40) < 20 && std::abs(p.blue - 0x40) < 20) return "grey";
            return "other";
        };
        // The order is top-left, bottom-left, top-right, so an upright picture reads "red green
        // grey". Three corners are enough to tell every quarter turn and mirroring apart.
        return std::string(name(at(0.05, 0.08))) + " " + name(at(0.05, 0.92)) + " " + name(at(0.9, 0.08));
    }

    // The rectangle of the frame resampled (nearest) to 160x90, where the stamp can be read.
    static CVPixelBufferRef crop(const CVPixelBufferRef& frame, CGRect rect) {
        CVPixelBufferRef out;
        CVPixelBufferCreate(160, 90, kCVPixelFormatType_32BGRA, &out);
        auto* to = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(out));
        const auto* from = static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(frame));
        for (size_t y = 0; y < 90; ++y)
            for (size_t x = 0; x < 160; ++x) {
                // Takes the source pixel under the centre of each target pixel. For a rectangle 80
                // wide, x = 159 gives 159.5 * 80 / 160 = 79.75, so column 79, the last one.
                // Nothing is clamped, so the rectangle has to lie inside the frame.
                const size_t sx = static_cast<size_t>(rect.origin.x + (x + 0.5) * rect.size.width / 160);
                const size_t sy = static_cast<size_t>(rect.origin.y + (y + 0.5) * rect.size.height / 90);
                // Rows are found by each buffer's own bytes per row, which may be more than four
                // times its width.
                std::memcpy(to + y * CVPixelBufferGetBytesPerRow(out) + 4 * x,
                            from + sy * CVPixelBufferGetBytesPerRow(frame) + 4 * sx, 4);
            }
        return out;
    }
};

TEST_F(PIPToolTest, TheSecondVideoFillsTheShapeFrameUprightWhateverEitherRotation) {
    struct Case {
        int mainRotation;
        MediaFixture second;
    };
    // Grouped by the main video's rotation, since the tool is reopened only when that changes.
    // Within a group each second video replaces the one before on the same screen.
    const Case cases[] = {{0, MediaFixture::Stamped},    {0, MediaFixture::Rotated90}, {0, MediaFixture::Rotated180},
                          {0, MediaFixture::Rotated270}, {0, MediaFixture::OddSize},   {90, MediaFixture::Stamped},
                          {90, MediaFixture::Rotated90}};
    const StampedClipOptions main0{.width = 320, .height = 180, .frameCount = 25};
    const StampedClipOptions main90{.width = 320, .height = 180, .frameCount = 25, .displayRotationDegrees = 90};
    makeClips({{main0, "main0.mp4"}, {main90, "main90.mp4"}});
    // No case has -1, so the first one always opens the tool.
    int mainRotation = -1;
    std::shared_ptr<QNPIPVC> screen;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mainRotation) + " / " + std::to_string(static_cast<int>(c.second)));
        if (c.mainRotation != mainRotation) {
            mainRotation = c.mainRotation;
            if (screen) {
                // The tool is opened from its workspace tile, so the old screen has to be popped
                // first.
                navigation().popToRootViewControllerAnimated(false);
                driver->advance(0.2);
            }
            auto main = libraryClip(mainRotation ? main90 : main0, "main" + std::to_string(mainRotation) + ".mp4");
            ASSERT_TRUE(main);
            screen = openPIP(main);
            ASSERT_TRUE(screen);
            chooseShape(*screen, kSquareShape);
        }
        // Calls the screen's own callback for a picked video, leaving out the library; the walk
        // through the picker is in the holiday test.
        screen->didSelectedVideo(AVURLAsset::URLAssetWithURL(mediaFixture(c.second).string()));
        ASSERT_TRUE(screen->pipAsset());
        const auto filter = screen->pipFillter();
        // The markers alone are not enough: the previous case's frame reads "red green grey" too.
        // Requiring the slot to hold this screen's present filter ties the wait to the video just
        // chosen.
        ASSERT_TRUE(driver->runUntil(
            [&] { return QNPIPFilter::getCurrFilter() == filter && shown(*screen) &&
                         markersIn(shown(*screen), shapeInPixels(*screen)) == "red green grey"; },
            20))
            << markersIn(shown(*screen), shapeInPixels(*screen));
        const CVPixelBufferRef frame = shown(*screen);
        EXPECT_EQ(CVPixelBufferGetWidth(frame), 320u);
        // Outside the shape, the main video upright.
        EXPECT_TRUE(isUpright(frame));
        // The shape takes the second video's upright aspect ratio.
        const CGRect shape = shapeInPixels(*screen);
        const CGSize second = PPVideoUtils::getSizeOfAsset(screen->pipAsset());
        EXPECT_NEAR(shape.size.height / shape.size.width, second.height / second.width, 0.01);
        // The odd-sized clip is 35 / 63 = 0.5556, only 0.007 from 0.5625, so the tolerance has to
        // be this tight to tell them apart. The clips turned by 90 or 270 degrees must give 0.5625
        // as well, which shows that the size is the upright one.
        EXPECT_NEAR(second.height / second.width, c.second == MediaFixture::OddSize ? 35.0 / 63 : 0.5625, 0.001);
    }
    saveScreenshot("pip-rotations");
}

TEST_F(PIPToolTest, ReferenceGalleryShowsTheScreenWithAShapePlaced) {
    auto main = libraryClip({.width = 320, .height = 180, .frameCount = 25}, "gallery.mp4");
    auto screen = openPIP(main);
    ASSERT_TRUE(screen);
    chooseShape(*screen, kSquareShape);
    screen->didSelectedVideo(AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string()));
    // Without this wait the gallery picture could be taken before the second video is drawn in the
    // shape.
    ASSERT_TRUE(driver->runUntil(
        [&] { return shown(*screen) && markersIn(shown(*screen), shapeInPixels(*screen)) == "red green grey"; }, 20));
    driver->tap(*screen->toolbarButtons()[2]);
    driver->advance(0.5);
    expectGalleryEntry(*driver, "pip-shape-placed", sourcePath("tests/tools/overlay/references"));
}

TEST_F(PIPToolTest, AnUndecodableSecondVideoIsRefusedWithTheReason) {
    auto main = libraryClip({.width = 160, .height = 90, .frameCount = 10}, "main.mp4");
    auto screen = openPIP(main);
    ASSERT_TRUE(screen);
    screen->didSelectedVideo(AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::UnknownCodec).string()));
    driver->advance(0.5);
    // The refused video must not stay behind as the chosen one; the Done check further down relies
    // on that.
    EXPECT_FALSE(screen->pipAsset());
    ASSERT_TRUE(presentedAlert());
    EXPECT_EQ(presentedAlert()->message(), "The file uses a format the app cannot decode.");
    // Done does nothing without a second video.
    driver->tap("OK");
    driver->advance(0.5);
    driver->tap(*screen->topToolbar()->rightBtn());
    driver->advance(0.5);
    EXPECT_FALSE(screen->isExporting());
    EXPECT_EQ(navigation().topViewController(), screen);
}

TEST_F(PIPToolTest, MovingOneEndOfTheSectionPastTheSecondVideoDragsTheOther) {
    // Main 4 s, second 1 s; each row starts from the section [1, 2].
    const StampedClipOptions longClip{.width = 160, .height = 90, .frameCount = 100};
    const StampedClipOptions shortClip{.width = 160, .height = 90, .frameCount = 25};
    makeClips({{longClip, "long.mp4"}, {shortClip, "short.mp4"}});
    auto main = libraryClip(longClip, "long.mp4");
    auto second = libraryClip(shortClip, "short.mp4");
    auto screen = openPIP(main);
    ASSERT_TRUE(screen && second);
    screen->didSelectedVideo(second);
    // A newly picked video gets the section from 0 to its own length, here 25 frames or 1 s.
    ASSERT_NEAR(screen->startTimeInBg(), 0, 1e-9);
    ASSERT_NEAR(screen->endTimeInBg(), 1, 0.01);
    auto& picker = *screen->timeSectionView();
    struct Row {
        const char* name;
        double fromStart, fromEnd;        // the section accepted before
        double start, end;                // the picker's section when the finger lifts
        double expectStart, expectEnd;
    };
    // What the rows follow: if one end moved and the new section is longer than the second video,
    // the other end moves to keep the length accepted before, stopping at 0 and at the main end.
    // [1, 2] with the end at 3 becomes [3 - 1, 3] = [2, 3]. [1, 4] with the end at 2.5 would start
    // at 2.5 - 3 = -0.5, so it starts at 0. A section no longer than 1 s, like [1.5, 2], stays as
    // it is.
    const Row rows[] = {
        {"start earlier: the end follows", 1, 2, 0.5, 2, 0.5, 1.5},
        {"end later: the start follows", 1, 2, 1, 3, 2, 3},
        {"end later to the main end: the start follows", 1, 2, 1, 4, 3, 4},
        {"end earlier from a long section: the start stops at 0", 1, 4, 1, 2.5, 0, 2.5},
        {"start later within the second video's length", 1, 2, 1.5, 2, 1.5, 2},
        {"start earlier, the end kept within the main video", 1, 4, 0.5, 4, 0.5, 3.5},
        {"start later from a long section: the end stops at the main end", 1, 4, 2, 4, 2, 4},
        {"both moved: taken as they are", 1, 2, 0.2, 3.5, 0.2, 3.5},
        {"nothing moved", 1, 2, 1, 2, 1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both ends moved each time, so both are taken as they are.
        setSection(picker, 0.05, 3.95);
        screen->didEndEditingTime();
        setSection(picker, row.fromStart, row.fromEnd);
        // Accepts the row's starting section; the move below is judged against it.
        screen->didEndEditingTime();
        ASSERT_NEAR(screen->startTimeInBg(), row.fromStart, 0.02);
        ASSERT_NEAR(screen->endTimeInBg(), row.fromEnd, 0.02);
        setSection(picker, row.start, row.end);
        screen->didEndEditingTime();
        EXPECT_NEAR(screen->startTimeInBg(), row.expectStart, 0.02);
        EXPECT_NEAR(screen->endTimeInBg(), row.expectEnd, 0.02);
        // The picker has to show the corrected section too, not the one the finger left.
        EXPECT_NEAR(picker.sectionStartTime(), row.expectStart, 0.02);
        EXPECT_NEAR(picker.sectionEndTime(), row.expectEnd, 0.02);
    }
}

TEST_F(PIPToolTest, ANewUserPutsASelfieInAShapeOverAHolidayClipWithItsSoundLowered) {
    const StampedClipOptions holidayClip{.width = 320, .height = 180, .frameCount = 75, .withAudio = true};
    const StampedClipOptions selfieClip{
        .width = 160, .height = 90, .frameCount = 25, .withAudio = true, .audioFrequencyHz = kSelfieToneHz};
    makeClips({{holidayClip, "holiday.mp4"}, {selfieClip, "selfie.mp4"}});
    auto holiday = libraryClip(holidayClip, "holiday.mp4");
    ASSERT_TRUE(libraryClip(selfieClip, "selfie.mp4"));
    ASSERT_TRUE(holiday);
    const fs::path holidayPath = std::dynamic_pointer_cast<AVURLAsset>(holiday)->URL();
    // Compared again at the very end, to show that editing and exporting leave the source file
    // unchanged.
    const std::string holidayHash = sha256Of(holidayPath);
    auto screen = openPIP(holiday);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->toolbarButtons().size(), 5u);
    // Button 4 opens the volumes and is enabled because this main clip has sound; the silent
    // clip's test expects the opposite.
    EXPECT_TRUE(screen->toolbarButtons()[4]->isEnabled());
    // A centred square, half the picture's smaller side, at least 80 points.
    const CGRect start = screen->shapeGadgetView()->getRealFrame();
    EXPECT_NEAR(start.size.width, start.size.height, 1e-9);
    EXPECT_GE(start.size.width, 80);
    saveScreenshot("pip-1-opened");

    // Done before a second video: nothing.
    driver->tap(*screen->topToolbar()->rightBtn());
    driver->advance(0.3);
    EXPECT_FALSE(screen->isExporting());

    // The video button presents the library; the selfie comes back.
    driver->tap(*screen->toolbarButtons()[0]);
    ASSERT_TRUE(driver->runUntil([&] { return screen->presentedViewController() != nullptr; }, 10));
    const std::string selfiePath = (libraryFolder / "selfie.mp4").string();
    // The library's cell is looked up by the clip's file path, and its scan may take a while to
    // bring it up.
    ASSERT_TRUE(driver->runUntil([&] { return driver->find(selfiePath) != nullptr; }, 20));
    driver->advance(0.5);
    saveScreenshot("pip-2-picker");
    ASSERT_TRUE(driver->tap(selfiePath));
    // Waits for the picker to be gone as well as for the video, since the drags below need the
    // tool's own view on top.
    ASSERT_TRUE(driver->runUntil([&] { return screen->pipAsset() && !screen->presentedViewController(); }, 20));
    chooseShape(*screen, kSquareShape);
    driver->advance(0.3);

    // The shape dragged towards the bottom right, then pinched larger.
    const CGPoint centre = driver->centreOf(*screen->shapeGadgetView());
    driver->drag(centre, {centre.x + 40, centre.y + 20}, 10);
    driver->advance(0.2);
    const CGRect moved = screen->shapeGadgetView()->getRealFrame();
    EXPECT_NEAR(moved.origin.x - start.origin.x, 40, 4);
    const double widthBefore = moved.size.width;
    // The fingers go from 40 to 52 points apart, and 52 / 40 = 1.3 is the growth checked below.
    driver->pinch(driver->centreOf(*screen->shapeGadgetView()), 40, 52, 10);
    driver->advance(0.2);
    EXPECT_NEAR(screen->shapeGadgetView()->getRealFrame().size.width / widthBefore, 1.3, 0.08);
    EXPECT_TRUE(driver->runUntil(
        [&] { return shown(*screen) && markersIn(shown(*screen), shapeInPixels(*screen)) == "red green grey"; }, 20));
    saveScreenshot("pip-3-shape-placed");

    // The section's end moved to 2 s: the start follows, the selfie lasting 1 s.
    driver->tap(*screen->toolbarButtons()[1]);
    // The section was [0, 1]. An end at 2 would make it 2 s long with a 1 s selfie, so the start
    // moves to 2 - 1 = 1.
    screen->timeSectionView()->seekToEndTime(2.0);
    screen->didEndEditingTime();
    EXPECT_NEAR(screen->startTimeInBg(), 1.0, 0.02);
    EXPECT_NEAR(screen->endTimeInBg(), 2.0, 0.02);

    // Volumes apply when the finger lifts: the selfie at 100, the holiday at 40.
    driver->tap(*screen->toolbarButtons()[4]);
    ASSERT_FALSE(screen->bgVolSlider()->isHidden());
    screen->bgVolSlider()->setValue(40);
    // While the finger still moves, the value must not reach the volume, so bgVol stays at 1; the
    // touch-up then takes it over as 40 / 100 = 0.4.
    screen->bgVolSlider()->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_DOUBLE_EQ(screen->bgVol(), 1.0);
    screen->bgVolSlider()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_NEAR(screen->bgVol(), 0.4, 1e-6);
    ASSERT_TRUE(screen->audioMix());
    ASSERT_EQ(screen->audioMix()->inputParameters().size(), 2u);
    // The main video's parameters come first, the second video's after them.
    EXPECT_NEAR(screen->audioMix()->inputParameters()[0]->volumeAtSeconds(0), 0.4f, 1e-6);
    EXPECT_NEAR(screen->audioMix()->inputParameters()[1]->volumeAtSeconds(0), 1.0f, 1e-6);
    saveScreenshot("pip-4-volume");

    // Play: the shape frame hides, the preview moves.
    driver->tap(*screen->playerView()->playButton());
    EXPECT_TRUE(driver->runUntil([&] { return screen->shapeGadgetView()->isHidden(); }, 20));
    // The second tap stops the preview again before the export starts.
    driver->tap(*screen->playerView()->playButton());
    driver->advance(0.2);

    const CGRect shape = shapeInPixels(*screen);
    driver->tap(*screen->topToolbar()->rightBtn());
    // A quick export may already be at its result screen, so that ends the wait too.
    ASSERT_TRUE(driver->runUntil([&] { return ProgressHUD::isVisible() || shareScreen(); }, 20));
    saveScreenshot("pip-5-progress");
    // An alert also ends the wait, so a failed export is reported with its message instead of
    // running into the time limit.
    const bool ended = driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 120);
    ASSERT_TRUE(ended) << ProgressHUD::status();
    driver->advance(0.2);
    auto result = shareScreen();
    ASSERT_TRUE(result) << (presentedAlert() ? presentedAlert()->message() : "");
    saveScreenshot("pip-6-result");

    auto output = AVURLAsset::URLAssetWithURL(result->videoURL());
    // 75 frames at 25 per second: the main video sets the length, not the section.
    EXPECT_NEAR(CMTimeGetSeconds(output->duration()), 3.0, 0.05);
    // Both sounds are mixed down into a single track.
    EXPECT_EQ(output->tracksWithMediaType(AVMediaTypeAudio).size(), 1u);
    // The section from 1 s to 2 s covers frames 25 to 49, so the pairs 24, 25 and 49, 50 test both
    // cuts to the frame.
    for (const int frameIndex : {0, 20, 24, 25, 30, 49, 50, 74}) {
        SCOPED_TRACE(frameIndex);
        auto frame = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(frameIndex, 25));
        ASSERT_TRUE(frame);
        ASSERT_EQ(CVPixelBufferGetWidth(frame), 320u);
        const bool inSection = frameIndex >= 25 && frameIndex < 50;
        if (inSection) {
            // The selfie from its first frame at the section's start, upright in the shape.
            EXPECT_EQ(readFrameStamp(crop(frame, shape)), frameIndex - 25);
            EXPECT_EQ(markersIn(frame, shape), "red green grey");
        } else {
            EXPECT_EQ(readFrameStamp(frame), frameIndex);
            EXPECT_NE(markersIn(frame, shape), "red green grey");
        }
        EXPECT_TRUE(isUpright(frame));
    }
    // Sound: the holiday's tone at 40 % throughout, the selfie's at full
    // volume inside the section only, each within 1 dB.
    auto selfie = AVURLAsset::URLAssetWithURL((libraryFolder / "selfie.mp4").string());
    // Measured on the untouched sources as the reference for the ratios. Output time 1.25 s is
    // 0.25 s into the selfie, hence the different start times.
    const double holidayTone = toneAmplitude(holiday, 1.25, kHolidayToneHz);
    const double selfieTone = toneAmplitude(selfie, 0.25, kSelfieToneHz);
    // Guards the divisions below against a silent source or a failed reading of -1.
    ASSERT_GT(holidayTone, 0.01);
    ASSERT_GT(selfieTone, 0.01);
    // The half-second windows from 0.25, 1.25 and 2.25 s lie before, inside and after the section,
    // each a quarter of a second clear of its ends. The accepted range is about -9 to -7 dB, so an
    // unlowered holiday tone at 0 dB fails.
    EXPECT_NEAR(pipDecibels(toneAmplitude(output, 0.25, kHolidayToneHz) / holidayTone), pipDecibels(0.4), 1.0);
    EXPECT_NEAR(pipDecibels(toneAmplitude(output, 1.25, kHolidayToneHz) / holidayTone), pipDecibels(0.4), 1.0);
    EXPECT_NEAR(pipDecibels(toneAmplitude(output, 1.25, kSelfieToneHz) / selfieTone), 0.0, 1.0);
    // -30 dB is a ratio of about 0.03: the selfie must be practically silent outside its section.
    EXPECT_LT(pipDecibels(toneAmplitude(output, 0.25, kSelfieToneHz) / selfieTone), -30);
    EXPECT_LT(pipDecibels(toneAmplitude(output, 2.25, kSelfieToneHz) / selfieTone), -30);
    EXPECT_EQ(sha256Of(holidayPath), holidayHash);
}

TEST_F(PIPToolTest, ACancelHalfWayLeavesNoFileAndDoneWorksAgain) {
    // 150 frames, or 6 s, so that the export is still running when it is cancelled.
    auto main = libraryClip({.width = 320, .height = 180, .frameCount = 150, .withAudio = true}, "long.mp4");
    ASSERT_TRUE(main);
    const fs::path mainPath = std::dynamic_pointer_cast<AVURLAsset>(main)->URL();
    const std::string mainHash = sha256Of(mainPath);
    auto screen = openPIP(main);
    ASSERT_TRUE(screen);
    chooseShape(*screen, kSquareShape);
    screen->didSelectedVideo(AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::StampedWithAudio).string()));
    cancelExportHalfWay(*screen);
    // The helper's ASSERTs end only the helper, so the test has to stop here by itself.
    if (HasFatalFailure()) return;
    EXPECT_EQ(sha256Of(mainPath), mainHash);

    // Exports again from the same screen, so a cancel must leave nothing behind that blocks the
    // next run.
    driver->tap(*screen->topToolbar()->rightBtn());
    ASSERT_TRUE(driver->runUntil([&] { return shareScreen() != nullptr || presentedAlert() != nullptr; }, 120));
    auto result = shareScreen();
    ASSERT_TRUE(result);
    auto output = AVURLAsset::URLAssetWithURL(result->videoURL());
    EXPECT_NEAR(CMTimeGetSeconds(output->duration()), 6.0, 0.05);
    // Frame 10, at 0.4 s, falls in the section, which starts at 0 for a newly picked video.
    auto frame = PPVideoUtils::capturePixelBufferFromVideo(output, CMTimeMake(10, 25));
    ASSERT_TRUE(frame);
    EXPECT_EQ(markersIn(frame, shapeInPixels(*screen)), "red green grey");
}

TEST_F(PIPToolTest, WithoutSoundTheMainVolumeIsDisabledAndNoAudioTrackIsMade) {
    auto main = libraryClip({.width = 160, .height = 90, .frameCount = 25}, "silent.mp4");
    auto screen = openPIP(main);
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->toolbarButtons()[4]->isEnabled());
    screen->didSelectedVideo(AVURLAsset::URLAssetWithURL(mediaFixture(MediaFixture::Stamped).string()));
    ASSERT_TRUE(screen->composition());
    // With neither video having sound, not even an empty audio track may be added; the mix exists
    // but has no parameters.
    EXPECT_TRUE(screen->composition()->tracksWithMediaType(AVMediaTypeAudio).empty());
    EXPECT_TRUE(screen->audioMix()->inputParameters().empty());
}

}  // namespace
}  // namespace quillon::test
