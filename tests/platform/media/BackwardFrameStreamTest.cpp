// Walking a track backwards by windows: the frames equal exact grabs whatever
// the key-frame interval and window size, each group of pictures is decoded
// about once per window, a cancel ends a waiting caller, and the player's
// backward play shows every frame through the same path.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/foundation/NSRunLoop.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/BackwardFrameStream.h"
#include "tests/support/TestHome.h"
#include "tests/support/media/MediaFixtures.h"

using namespace quillon::test;

namespace {

std::shared_ptr<AVAsset> clip(const std::string& name, const StampedClipOptions& options) {
    const auto path = testHome() / (name + ".mp4");
    makeStampedClip(path, options);
    return AVURLAsset::URLAssetWithURL(path.string());
}

// Every grid time of the track, newest first.
std::vector<CMTime> descendingGrid(int frameCount, int framesPerSecond) {
    std::vector<CMTime> times;
    for (int n = frameCount - 1; n >= 0; --n) times.push_back(CMTimeMake(n, framesPerSecond));
    return times;
}

}  // namespace

TEST(BackwardFrameStream, GivesTheFramesOfExactGrabsWithinItsWindowLimit) {
    struct Case {
        std::string name;
        StampedClipOptions options;
        size_t frameLimit;
        OSType format;
    };
    const std::vector<Case> cases = {
        {"key every 10", {.frameCount = 40, .keyFrameInterval = 10}, 0, kCVPixelFormatType_32BGRA},
        {"key every 250, windows of 6", {.frameCount = 60, .keyFrameInterval = 250}, 6, kCVPixelFormatType_32BGRA},
        {"key every 7, windows of 3, 4:2:0", {.frameCount = 30, .keyFrameInterval = 7}, 3,
         kCVPixelFormatType_420YpCbCr8BiPlanarFullRange},
        {"variable frame rate", {.frameCount = 20, .variableFrameRate = true}, 4, kCVPixelFormatType_32BGRA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto asset = clip("backward-" + std::to_string(&c - cases.data()), c.options);
        auto track = asset->tracksWithMediaType(AVMediaTypeVideo).front();
        // Times between frames as well as on them, down to zero.
        std::vector<CMTime> times;
        const int64_t end = std::llround(CMTimeGetSeconds(asset->duration()) * 600);
        for (int64_t value = end - 1; value >= 0; value -= 17) times.push_back(CMTimeMake(value, 600));
        BackwardFrameStream::Options options;
        options.pixelFormat = c.format;
        options.windowFrameLimit = c.frameLimit;
        NSErrorPtr error;
        auto stream = BackwardFrameStream::open(*track, times, options, &error);
        ASSERT_TRUE(stream) << (error ? error->localizedFailureReason() : "");

        auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
        size_t index = 0;
        while (auto frame = stream->next()) {
            ASSERT_LT(index, times.size());
            EXPECT_EQ(frame->requestedTime, times[index]);
            ASSERT_TRUE(frame->pixelBuffer);
            EXPECT_EQ(frame->pixelBuffer->pixelFormatType(), c.format);
            CMTime exactTime;
            CVPixelBufferRef exact = generator->copyPixelBufferAtTime(times[index], &exactTime, nullptr);
            ASSERT_TRUE(exact);
            EXPECT_EQ(frame->presentationTime, exactTime) << CMTimeGetSeconds(times[index]);
            if (c.format == kCVPixelFormatType_32BGRA)
                EXPECT_EQ(readFrameStamp(frame->pixelBuffer), readFrameStamp(exact)) << CMTimeGetSeconds(times[index]);
            ++index;
        }
        EXPECT_EQ(index, times.size());
        if (c.frameLimit > 0) EXPECT_GE(size_t(stream->windowCount()), times.size() / c.frameLimit);
        // Key every 10 with unlimited windows: each group decoded once, plus the
        // few frames a seek decodes before reaching its key frame's output.
        if (c.frameLimit == 0) EXPECT_LE(stream->decodedFrameCount(), 2 * c.options.frameCount);
    }
}

TEST(BackwardFrameStream, CancelEndsAWaitingCaller) {
    auto asset = clip("backward-cancel", {.width = 640, .height = 360, .frameCount = 100, .keyFrameInterval = 100});
    auto track = asset->tracksWithMediaType(AVMediaTypeVideo).front();
    BackwardFrameStream::Options options;
    options.windowFrameLimit = 100;
    auto stream = BackwardFrameStream::open(*track, descendingGrid(100, 25), options, nullptr);
    ASSERT_TRUE(stream);
    std::thread canceller([&] { stream->cancel(); });
    // Either the first window came first or the cancel did; after the cancel nothing more comes.
    canceller.join();
    EXPECT_FALSE(stream->next());
    stream.reset();  // joins the decoding thread
}

TEST(BackwardFrameStream, PlayerPlaysBackwardsThroughEveryFrame) {
    for (int keyFrameInterval : {10, 250}) {
        SCOPED_TRACE(keyFrameInterval);
        auto asset = clip("backward-play-" + std::to_string(keyFrameInterval),
                          {.frameCount = 50, .keyFrameInterval = keyFrameInterval});
        AVPlayerOptions options;
        options.virtualClock = true;
        auto item = AVPlayerItem::playerItemWithAsset(asset);
        auto player = AVPlayer::playerWithPlayerItem(item, options);
        ASSERT_TRUE(NSRunLoop::mainRunLoop().runUntil([&] { return item->status() != AVPlayerItemStatusUnknown; }, 10));
        player->seekToTime(CMTimeMake(49, 25), kCMTimeZero, kCMTimeZero);
        player->advanceVirtualClock(0);
        player->setRate(-1.0f);
        std::vector<int> shown;
        for (int n = 48; n >= 0; --n) {
            player->advanceVirtualClock(0.04);
            CVPixelBufferRef frame = player->videoOutput()->copyPixelBuffer();
            shown.push_back(frame ? readFrameStamp(frame) : -1);
        }
        std::vector<int> expected;
        for (int n = 48; n >= 0; --n) expected.push_back(n);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(player->videoOutput()->droppedFrameCount(), 0);
        player->pause();
    }
}
