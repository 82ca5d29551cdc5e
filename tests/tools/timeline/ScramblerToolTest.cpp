// The scrambler opened by its class name over the workspace: a scrambled
// export read back (key frames, profile, rate, the shifted picture), its
// decoded export against the source, and the still test pressed twice on a
// turned source.
#include "tests/tools/timeline/GeometryToolFixture.h"
#include "tests/support/media/VideoStreamProbe.h"

#include "engine/gl/QNBaseFilter.h"
#include "platform/ui/UIImageView.h"
#include "tools/timeline/scrambler/QNEncryptFilter.h"
#include "tools/timeline/scrambler/QNEncryptVC.h"

#include <cmath>
#include <cstdio>

namespace fs = std::filesystem;

namespace quillon::test {
namespace {

class ScramblerToolTest : public GeometryToolFixture {
protected:
    enum Button { Decode, Encode, StillTest };

    // [home, workspace, scrambler] on the source, its player ready.
    std::shared_ptr<QNEncryptVC> openScrambler(const std::shared_ptr<AVAsset>& source) {
        const std::string path = pushWorkspace(source);
        auto screen = std::dynamic_pointer_cast<QNEncryptVC>(makeToolScreen(
            "QNEncryptVC", QNToolScreenSource{source, 0, path, fs::path(path).filename(), "Scrambler"}));
        EXPECT_TRUE(screen);
        if (!screen) return nullptr;
        navigation().pushViewController(screen, false);
        driver->runUntil([&] { return screen->playerView()->playerLayer()->isReadyForDisplay(); }, 20);
        driver->advance(0.2);
        return screen;
    }
    void press(QNEncryptVC& screen, Button button) {
        driver->tap(*screen.toolbarButtons()[size_t(button)]);
        driver->advance(0.3);
    }

    // The frame the filter makes of an upright frame: each pixel read
    // through the five passes (in reverse order when restoring).
    static CVPixelBufferRef scrambledReference(const CVPixelBufferRef& upright, bool restoring) {
        const int w = int(CVPixelBufferGetWidth(upright)), h = int(CVPixelBufferGetHeight(upright));
        auto counts = QNEncryptFilter::passBlockCounts(w);
        if (restoring) std::reverse(counts.begin(), counts.end());
        CVPixelBufferRef out;
        CVPixelBufferCreate(size_t(w), size_t(h), kCVPixelFormatType_32BGRA, &out);
        auto* bytes = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(out));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int u = x, v = y;
                for (const int k : counts) {
                    u = QNEncryptFilter::shiftedIndex(u, w, k);
                    v = QNEncryptFilter::shiftedIndex(v, h, k);
                }
                const BGRAPixel p = pixelAt(upright, size_t(u), size_t(v));
                uint8_t* at = bytes + size_t(y) * CVPixelBufferGetBytesPerRow(out) + 4 * size_t(x);
                at[0] = uint8_t(p.blue), at[1] = uint8_t(p.green), at[2] = uint8_t(p.red), at[3] = 255;
            }
        return out;
    }
};

TEST_F(ScramblerToolTest, AScrambledExportDecodesBackToTheSource) {
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 10, .withAudio = true}, "secret.mp4");
    auto screen = openScrambler(source);
    ASSERT_TRUE(screen);
    press(*screen, Encode);
    EXPECT_FALSE(screen->isEncrypt());
    // The preview shows the scrambled picture: the red marker's middle is grey.
    const auto redMiddle = [&] {
        const CVPixelBufferRef shown = screen->playerView()->playerLayer()->presentedPixelBuffer();
        return shown ? pixelAt(shown, 12, 12).red : -1;
    };
    EXPECT_TRUE(driver->runUntil([&] { const int red = redMiddle(); return red >= 0 && red < 120; }, 20)) << redMiddle();
    driver->advance(0.2);
    saveScreenshot("scrambler-1-encoded");
    fs::path scrambled = exportFrom(screen->doneButton());
    ASSERT_FALSE(scrambled.empty());

    // Every frame a key frame, High profile, about width x 48 x height bit/s.
    const VideoStreamProbe probed = probeFirstVideoStream(scrambled);
    ASSERT_EQ(probed.keyFrames.size(), 10u);
    for (const bool key : probed.keyFrames) EXPECT_TRUE(key);
    EXPECT_EQ(probed.profile, "High");
    EXPECT_GT(double(probed.bitRate), 0.3 * 160 * 48 * 90);
    EXPECT_LT(double(probed.bitRate), 1.5 * 160 * 48 * 90);

    // The picture is the source's with its blocks moved.
    auto frames = readVideoFrames(scrambled);
    ASSERT_EQ(frames.size(), 10u);
    for (const int i : {0, 9}) {
        const CVPixelBufferRef upright = uprightFrame(source, i);
        EXPECT_GT(lumaPSNR(frames[size_t(i)].pixels, scrambledReference(upright, false)), 30) << i;
        EXPECT_LT(lumaPSNR(frames[size_t(i)].pixels, upright), 25) << i;
    }
    auto output = assetAt(scrambled);
    EXPECT_NEAR(trackSeconds(output, AVMediaTypeAudio), trackSeconds(output, AVMediaTypeVideo), 1024.0 / 44100);

    // Back in the scrambler on the scrambled file: decoding restores the source.
    navigation().popToViewController(screen, false);
    driver->advance(0.2);
    screen->updateWithAsset(assetAt(scrambled));
    driver->runUntil([&] { return screen->playerView()->playerLayer()->isReadyForDisplay(); }, 20);
    press(*screen, Decode);
    EXPECT_TRUE(screen->isEncrypt());
    saveScreenshot("scrambler-2-decoded");
    const fs::path restored = exportFrom(screen->doneButton());
    ASSERT_FALSE(restored.empty());
    frames = readVideoFrames(restored);
    ASSERT_EQ(frames.size(), 10u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_GE(lumaPSNR(frames[i].pixels, uprightFrame(source, int(i))), 35) << i;
        EXPECT_EQ(readFrameStamp(frames[i].pixels), int(i));
    }
}

TEST_F(ScramblerToolTest, TheStillTestScramblesTheShownFrameThenRestoresIt) {
    // Stored turned: the captured still is upright already and is not turned again.
    auto source = libraryClip({.width = 160, .height = 90, .frameCount = 5, .displayRotationDegrees = 90}, "still.mp4");
    auto screen = openScrambler(source);
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->testImageView());
    const auto still = PPVideoUtils::captureImageFromVideo(source, screen->playerView()->currTime());
    const CVPixelBufferRef upright = pixelsOf(still);
    ASSERT_TRUE(upright);
    ASSERT_EQ(CVPixelBufferGetWidth(upright), 160u);

    press(*screen, StillTest);
    ASSERT_TRUE(screen->testImageView());
    EXPECT_EQ(screen->testImageView()->image(), screen->testImage());
    CVPixelBufferRef shown = pixelsOf(screen->testImage());
    ASSERT_TRUE(shown);
    ASSERT_EQ(CVPixelBufferGetWidth(shown), 160u);
    ASSERT_EQ(CVPixelBufferGetHeight(shown), 90u);
    EXPECT_GT(lumaPSNR(shown, scrambledReference(upright, false)), 45);
    saveScreenshot("scrambler-3-still-scrambled");

    press(*screen, StillTest);
    shown = pixelsOf(screen->testImage());
    ASSERT_TRUE(shown);
    EXPECT_GT(lumaPSNR(shown, upright), 45);
    EXPECT_TRUE(isUpright(shown));
    saveScreenshot("scrambler-4-still-restored");

    // Encode takes the still away and previews through the scrambler.
    press(*screen, Encode);
    EXPECT_FALSE(screen->testImageView());
}

}  // namespace
}  // namespace quillon::test
