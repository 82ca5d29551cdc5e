// The Rotate tool from its tile: edits that undo each other, a clockwise turn
// and a mirror exported and read back, a turned source and an odd size.
#include "tests/tools/timeline/GeometryToolFixture.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "tools/timeline/rotate/QNRotateVC.h"

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

// Drives the Rotate screen through its own buttons and compares the label, the preview and the
// exported file with geometry worked out by hand. Each test makes a clip, opens the screen on it,
// lets time run, presses buttons and reads the result. Edits add up on the screen: a press acts on
// what the earlier presses left, even after an export and the way back from the result screen.
// Exported frames are checked through a function that gives, for a point of the output, the point
// of the upright source it should show.
class RotateToolTest : public GeometryToolFixture {
protected:
    // The values index toolButtons(), so their order must be that of the buttons on the screen.
    enum Button { Clockwise, CounterClockwise, VerticalFlip, HorizontalFlip };
    void press(QNRotateVC& screen, Button button) {
        driver->tap(*screen.toolButtons()[size_t(button)]);
        // One step has to be enough for the label and the summed transforms, which the first test
        // reads straight after a press.
        driver->step();
    }
    // Back from the result screen to the tool, as it was.
    void backToTool() {
        navigation().popViewControllerAnimated(false);
        driver->advance(0.3);
    }
};

TEST_F(RotateToolTest, EditsThatUndoEachOtherGiveTheIdentity) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 5}, "undo.mp4");
    auto screen = openFromTile<QNRotateVC>(source, "QNRotateVC");
    ASSERT_TRUE(screen);
    driver->advance(0.3);
    EXPECT_EQ(screen->resolutionLbl()->text(), "160x90");
    EXPECT_TRUE(screen->activeFuncIndicator()->isHidden());
    // Each row must cancel out, as the rows run one after another on the same screen. In the last
    // one a clockwise turn and a horizontal flip make a transpose, the counter-clockwise turn
    // makes that a vertical flip, and the second flip takes it away.
    const std::vector<std::vector<Button>> sequences = {{Clockwise, CounterClockwise},
                                                        {CounterClockwise, Clockwise},
                                                        {VerticalFlip, VerticalFlip},
                                                        {HorizontalFlip, HorizontalFlip},
                                                        {Clockwise, Clockwise, Clockwise, Clockwise},
                                                        {Clockwise, HorizontalFlip, CounterClockwise, VerticalFlip}};
    // The preview may have a transform of its own, so it is compared with its value before the
    // edits and not with the identity.
    const CGAffineTransform preview = screen->sumTransform();
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.size());
        for (const Button b : sequence) press(*screen, b);
        EXPECT_TRUE(CGAffineTransformIsIdentity(screen->sumCompsitionTf()));
        EXPECT_EQ(screen->currSize(), CGSizeMake(160, 90));
        EXPECT_EQ(screen->resolutionLbl()->text(), "160x90");
        EXPECT_NEAR(screen->sumTransform().a, preview.a, 1e-12);
        EXPECT_NEAR(screen->sumTransform().b, preview.b, 1e-12);
    }
    press(*screen, Clockwise);
    EXPECT_EQ(screen->resolutionLbl()->text(), "90x160");
    EXPECT_FALSE(screen->activeFuncIndicator()->isHidden());
    EXPECT_EQ(screen->activeFuncIndicator()->center().x, screen->toolButtons()[0]->center().x);
    // The turned preview fits its area: taller than wide now.
    const CGRect shown = screen->playerView()->videoPlayer()->frame();
    EXPECT_GT(shown.size.height, shown.size.width);
    EXPECT_LE(shown.size.height, screen->playerView()->maxVidArea()->frame().size.height + 1e-6);
}

TEST_F(RotateToolTest, AClockwiseTurnThenAMirrorExportAsThePreviewShows) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 20, .withAudio = true}, "turn.mp4");
    auto screen = openFromTile<QNRotateVC>(source, "QNRotateVC");
    ASSERT_TRUE(screen);
    driver->advance(0.3);
    press(*screen, Clockwise);
    driver->advance(0.3);
    saveScreenshot("rotate-1-clockwise");
    fs::path file = exportFrom(screen->doneButton());
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(shareScreen()->editedVidPixelWidth(), 90);
    EXPECT_EQ(shareScreen()->editedVidPixelHeight(), 160);
    auto frames = readVideoFrames(file);
    // Fatal on a mismatch, since frames 0, 11 and 19 are indexed below.
    ASSERT_EQ(frames.size(), 20u);
    ASSERT_EQ(CVPixelBufferGetWidth(frames[0].pixels), 90u);
    ASSERT_EQ(CVPixelBufferGetHeight(frames[0].pixels), 160u);
    // Output (5, 5) comes from source (5, 85), near the bottom-left corner, and output (85, 5)
    // from source (5, 5), near the top-left.
    EXPECT_GT(pixelAt(frames[0].pixels, 5, 5).green, 150) << "green marker top-left";
    EXPECT_GT(pixelAt(frames[0].pixels, 85, 5).red, 150) << "red marker top-right";
    // A clockwise turn reads output (x, y) at source (y, 90 - x): x runs over the source's 90 rows
    // from the bottom up, y over its 160 columns.
    for (const int i : {0, 11, 19})
        EXPECT_LT(mappedDifference(frames[size_t(i)].pixels, uprightFrame(source, i),
                                   [](double x, double y) { return CGPointMake(y, 90 - x); }),
                  10.0)
            << i;
    auto output = assetAt(file);
    // Sound and picture may differ by 1024 samples at 44100 a second, about 23 ms.
    EXPECT_NEAR(trackSeconds(output, AVMediaTypeAudio), trackSeconds(output, AVMediaTypeVideo), 1024.0 / 44100);

    // Then a horizontal flip: the turned picture mirrored left to right, a transpose.
    backToTool();
    // The screen still holds the clockwise turn, so the flip comes on top of it: x becomes 90 - x
    // in the mapping above, which leaves (y, x).
    press(*screen, HorizontalFlip);
    driver->advance(0.3);
    saveScreenshot("rotate-2-clockwise-then-mirror");
    // In the preview the red marker is now at the picture's top-left too.
    const auto& picture = *screen->playerView()->videoPlayer();
    const CGPoint topLeft = picture.convertPointToView({8, 8}, nullptr);
    auto shot = driver->snapshot(1);
    ASSERT_TRUE(shot);
    // The converted point serves as a pixel position, so the snapshot must have one pixel per
    // point. The red byte of a BGRA pixel is p[2].
    const uint8_t* p = static_cast<const uint8_t*>(shot->baseAddressOfPlane(0)) +
                       size_t(topLeft.y) * shot->bytesPerRowOfPlane(0) + size_t(topLeft.x) * 4;
    EXPECT_GT(p[2], 150) << "preview: red at the top-left";
    file = exportFrom(screen->doneButton());
    ASSERT_FALSE(file.empty());
    frames = readVideoFrames(file);
    ASSERT_FALSE(frames.empty());
    EXPECT_GT(pixelAt(frames[0].pixels, 5, 5).red, 150) << "red marker top-left, as in the preview";
    EXPECT_GT(pixelAt(frames[0].pixels, 85, 5).green, 150) << "green marker top-right";
    EXPECT_LT(mappedDifference(frames[5].pixels, uprightFrame(source, 5), [](double x, double y) { return CGPointMake(y, x); }),
              10.0);
}

TEST_F(RotateToolTest, TurnedAndOddSourcesExportUpright) {
    // Stored turned: the edit acts on the upright picture.
    {
        auto source = libraryClip({.width = 160, .height = 90, .frameCount = 5, .displayRotationDegrees = 90}, "side.mp4");
        auto screen = openFromTile<QNRotateVC>(source, "QNRotateVC");
        ASSERT_TRUE(screen);
        driver->advance(0.3);
        EXPECT_EQ(screen->resolutionLbl()->text(), "160x90");
        press(*screen, CounterClockwise);
        const fs::path file = exportFrom(screen->doneButton());
        ASSERT_FALSE(file.empty());
        const auto frames = readVideoFrames(file);
        ASSERT_FALSE(frames.empty());
        ASSERT_EQ(CVPixelBufferGetWidth(frames[0].pixels), 90u);
        // Output (0, 0) shows source (160, 0): a counter-clockwise turn brings the top-right
        // corner to the top-left.
        EXPECT_LT(mappedDifference(frames[0].pixels, uprightFrame(source, 0),
                                   [](double x, double y) { return CGPointMake(160 - y, x); }),
                  10.0);
        navigation().popToRootViewControllerAnimated(false);
        driver->advance(0.2);
    }
    // Odd, no edit: the writer's even size, stated on the result screen.
    {
        auto source = newLibraryClip({.width = 63, .height = 35, .frameCount = 5}, "odd.mp4");
        auto screen = openFromTile<QNRotateVC>(source, "QNRotateVC");
        ASSERT_TRUE(screen);
        driver->advance(0.3);
        const fs::path file = exportFrom(screen->doneButton());
        ASSERT_FALSE(file.empty());
        // Each side goes down to the even number below: 63 to 62, 35 to 34.
        EXPECT_EQ(PPVideoUtils::getSizeOfAsset(assetAt(file)), CGSizeMake(62, 34));
        EXPECT_EQ(shareScreen()->editedVidPixelWidth(), 62);
        const auto frames = readVideoFrames(file);
        ASSERT_FALSE(frames.empty());
        EXPECT_TRUE(isUpright(frames[0].pixels)) << "cut, not scaled";
    }
}

}  // namespace
}  // namespace quillon::test
