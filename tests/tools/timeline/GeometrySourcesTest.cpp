// Crop, Rotate and Zoom on the sources users bring: sound only, a variable
// frame rate, an export cancelled half-way, and a clip cropped for a phone
// story as a new user would.
#include "tests/tools/timeline/GeometryToolFixture.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISlider.h"
#include "tools/timeline/crop/PPClippingPanel.h"
#include "tools/timeline/crop/QNCropVC.h"
#include "tools/timeline/rotate/QNRotateVC.h"
#include "tools/timeline/zoom/PPVideoZoomView.h"
#include "tools/timeline/zoom/QNZoomVC.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Takes Crop, Rotate and Zoom through their own screens on awkward sources and checks the files
// they export, or that none was written. openEdited opens a tool by class name and makes one edit,
// done finds the button that starts the export, and the fixture's exportFrom turns a tap on it
// into the path of the result. The results are judged by duration, frame times, stamps or pixels
// and not by the screen alone. Tests that open several tools return to a known screen before the
// next one.
class GeometrySourcesTest : public GeometryToolFixture {
protected:
    // Opens the tool from its tile and makes one edit that changes the picture.
    std::shared_ptr<QNActionBaseVC> openEdited(const std::string& name, const std::shared_ptr<AVAsset>& source) {
        // The three tools are returned as their common base, so that callers can run the same
        // steps on each. A tool that did not open comes back as null without being edited, for the
        // caller's ASSERT_TRUE to report. A name other than the first two opens QNZoomVC.
        if (name == "QNCropVC") {
            auto screen = openFromTile<QNCropVC>(source, name);
            if (screen) screen->didSelectActionType("1:1");
            return screen;
        }
        if (name == "QNRotateVC") {
            auto screen = openFromTile<QNRotateVC>(source, name);
            if (screen) driver->tap(*screen->toolButtons()[0]);
            return screen;
        }
        auto screen = openFromTile<QNZoomVC>(source, name);
        if (screen) {
            auto& slider = *screen->actionView()->widthSlider();
            // Half the source's width, so 80 for a clip of 160. The event after it is what tells
            // the tool.
            slider.setValue(float(screen->videoSize().width / 2));
            slider.sendActionsForControlEvents(UIControlEventTouchUpInside);
        }
        return screen;
    }
    std::shared_ptr<UIButton> done(QNActionBaseVC& screen) { return screen.topToolbar()->rightBtn(); }
};

const char* const kTools[] = {"QNCropVC", "QNRotateVC", "QNZoomVC"};

TEST_F(GeometrySourcesTest, SoundOnlyIsRefusedOnOpeningByEachTool) {
    auto sound = assetAt(mediaFixture(MediaFixture::AudioOnly));
    const std::string path = mediaFixture(MediaFixture::AudioOnly).string();
    // Kept in the fixture's member so that the last check of each turn can tell that OK led back
    // to this very screen.
    workspace = std::make_shared<QNActionTypeVC>(sound);
    navigation().pushViewController(workspace, false);
    driver->advance(0.1);
    for (const char* name : kTools) {
        SCOPED_TRACE(name);
        std::shared_ptr<QNActionBaseVC> screen;
        std::shared_ptr<UIAlertController> alert;
        ASSERT_NO_FATAL_FAILURE(pushToolExpectingAlert(name, sound, 20, path, screen, alert));
        EXPECT_EQ(alert->message(), "This tool needs a video with a picture.");
        // Tapped while the alert has not been answered yet, so the check covers the button itself
        // and not only the message.
        driver->tap(*done(*screen));
        driver->advance(0.1);
        EXPECT_FALSE(screen->isExporting()) << "done does nothing without a picture";
        ASSERT_TRUE(driver->tap("OK"));
        driver->advance(0.3);
        EXPECT_EQ(navigation().topViewController(), workspace);
    }
}

TEST_F(GeometrySourcesTest, AVariableFrameRateKeepsItsFramesInOrder) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 20, .variableFrameRate = true}, "vfr.mp4");
    const double sourceSeconds = CMTimeGetSeconds(source->duration());
    for (const char* name : kTools) {
        SCOPED_TRACE(name);
        auto screen = openEdited(name, source);
        ASSERT_TRUE(screen);
        driver->advance(0.3);
        const fs::path file = exportFrom(done(*screen));
        ASSERT_FALSE(file.empty());
        // Allows 0.1 s, two and a half frames at 25 fps, because an even output rate need not end
        // where an uneven source does; the 1e-3 is for rounding.
        EXPECT_NEAR(CMTimeGetSeconds(assetAt(file)->duration()), sourceSeconds, 1.0 / 10 + 1e-3);
        // Each frame shows a source frame no earlier than the one before.
        std::vector<double> times;
        for (const auto& frame : readVideoFrames(file)) times.push_back(frame.seconds);
        ASSERT_GE(times.size(), 20u);
        // Equal neighbours pass; only a step back in time fails.
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
        if (std::string(name) == "QNZoomVC") {
            // Lies below the first stamp, so the first frame passes. A stamp may repeat, as one
            // source frame can fill several output ticks, but it may not fall.
            int last = -1;
            for (const auto& frame : readVideoFrames(file)) {
                const int stamp = readFrameStamp(frame.pixels);
                EXPECT_GE(stamp, last);
                last = stamp;
            }
            // The source's last frame lasts 20 ms, between two ticks of the 25 fps output.
            EXPECT_GE(last, 18);
        }
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
}

// One test per tool, so that the three long exports run side by side.
class GeometryCancelTest : public GeometrySourcesTest, public ::testing::WithParamInterface<const char*> {};

// Cancels a running export, then exports from the same screen to the end. The first half shows
// that no file is left behind, the second that the cancelled run left no state that blocks a new
// one. The source's hash is taken beforehand and compared after both.
TEST_P(GeometryCancelTest, ACancelHalfWayLeavesNoFileAndDoneWorksAgain) {
    const char* name = GetParam();
    auto source = libraryClip({.width = 320, .height = 180, .frameCount = 300, .withAudio = true}, "long.mp4");
    const fs::path sourcePath = std::dynamic_pointer_cast<AVURLAsset>(source)->URL();
    const std::string sourceHash = sha256Of(sourcePath);
    {
        SCOPED_TRACE(name);
        auto screen = openEdited(name, source);
        ASSERT_TRUE(screen);
        driver->advance(0.3);
        driver->tap(*done(*screen));
        ASSERT_TRUE(exportUnderWay(*screen));
        ASSERT_TRUE(screen->isExporting()) << "the export ended before it could be cancelled";
        // Read before cancelling, since the check below needs the path that was being written.
        const std::string target = screen->tempVideoPath();
        screen->cancelExport();
        // Asked before the clock moves on: the flag has to fall within cancelExport, not in a
        // later block.
        EXPECT_FALSE(screen->isExporting());
        driver->advance(1.0);  // late blocks of the cancelled export find nothing to do
        // gtest evaluates the message only on failure, so front() is not called on an empty list.
        EXPECT_TRUE(filesIn(newVids()).empty()) << filesIn(newVids()).front();
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(presentedAlert());
        EXPECT_EQ(navigation().topViewController(), screen);
        EXPECT_EQ(sha256Of(sourcePath), sourceHash);

        const fs::path file = exportFrom(done(*screen));
        ASSERT_FALSE(file.empty());
        // 300 frames at 25 a second make 12 s, so the second export has to run the full length.
        EXPECT_NEAR(CMTimeGetSeconds(assetAt(file)->duration()), 12.0, 0.05);
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
        for (const auto& f : filesIn(newVids())) fs::remove(f);
    }
    EXPECT_EQ(sha256Of(sourcePath), sourceHash);
}

// The class names become the ends of the test names. gtest accepts only letters, digits and
// underscores there, and each name must be unique.
INSTANTIATE_TEST_SUITE_P(Tools, GeometryCancelTest, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_F(GeometrySourcesTest, ALandscapeClipCroppedForAPhoneStory) {
    // A new user: opens Crop on a 1280 x 720 clip, taps "9:16", slides the
    // frame to the right-hand side and saves.
    auto source = libraryClip({.width = 1280, .height = 720, .frameCount = 10, .withAudio = true}, "holiday.mp4");
    auto screen = openFromTile<QNCropVC>(source, "QNCropVC");
    ASSERT_TRUE(screen);
    driver->advance(0.3);
    auto& bar = *screen->barItemsView();
    ASSERT_TRUE(driver->tap("9:16"));
    driver->advance(0.3);
    // At full height the frame would be 720 x 9 / 16 = 405 wide; the label shows the even width
    // just below.
    EXPECT_EQ(screen->resolutionLbl()->text(), "404x720");
    const CGRect rect = screen->gridView()->clippingRect();
    // The rectangle is in the grid view's coordinates; a null view converts to the window's, as in
    // UIKit.
    const CGPoint middle = screen->gridView()->convertPointToView({CGRectGetMidX(rect), CGRectGetMidY(rect)}, nullptr);
    // The frame has to stop at the grid view's edge however far the finger goes, which the check
    // on its right side confirms.
    driver->drag(middle, {middle.x + 400, middle.y}, 12);
    driver->advance(0.2);
    EXPECT_NEAR(CGRectGetMaxX(screen->gridView()->clippingRect()), screen->gridView()->bounds().size.width, 1e-6);
    saveScreenshot("crop-4-phone-story");
    EXPECT_TRUE(bar.cellForItemAtIndexPath(NSIndexPath::indexPathForItem(5, 0))->isSelected());
    const fs::path file = exportFrom(screen->doneButton());
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(PPVideoUtils::getSizeOfAsset(assetAt(file)), CGSizeMake(404, 720));
    EXPECT_EQ(shareScreen()->editedVidPixelWidth(), 404);
    const auto frames = readVideoFrames(file);
    ASSERT_EQ(frames.size(), 10u);
    // Output x lies croppedPixelLeft further right in the source: at 1280 - 404 = 876, output 0.5
    // reads 876.5. y stays, as the full height is kept. A mean difference below 10 of 255 leaves
    // room for encoding loss.
    EXPECT_LT(mappedDifference(frames[3].pixels, uprightFrame(source, 3),
                               [&](double x, double y) { return CGPointMake(x + screen->croppedPixelLeft(), y); }),
              10.0);
    // Lets the right edge fall up to 6 pixels short of 1280.
    EXPECT_GE(screen->croppedPixelLeft() + 404, 1274) << "the right-hand side";
}

}  // namespace
}  // namespace quillon::test
