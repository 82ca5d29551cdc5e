// A video composition run through the driver and the filter compositor over a
// stamped clip stored turned a quarter: frames come back in order and upright.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/composition/PPVideoCompositorClasses.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/media/AVAsset.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/AVAssetTrack.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/VideoCompositionDriver.h"
#include "tests/engine/composition/CompositorTestSupport.h"
#include "tests/support/media/MediaFixtures.h"

namespace {

using quillon::test::MediaFixture;
using DriverStatus = VideoCompositionDriver::Status;

// Members are initialised in the order they are declared: the track is taken from the asset, and
// the constructor body uses both. The filter compositor finds its filter through a static, not
// through the composition, so a RotatedClip must stay alive while its driver renders.
struct RotatedClip {
    std::shared_ptr<AVURLAsset> asset = AVURLAsset::URLAssetWithURL(
        quillon::test::mediaFixture(MediaFixture::Rotated90).string());
    std::shared_ptr<AVAssetTrack> track = PPVideoUtils::firstVideoTrack(asset);
    std::shared_ptr<AVMutableVideoComposition> videoComposition = AVMutableVideoComposition::videoComposition();

    // Frames 0-9 (0.4 s) copied through the upright transform, the rest
    // through the current filter.
    RotatedClip() {
        // The driver looks the compositor up by its class name and refuses a name that is not
        // registered, so registration has to come before a driver is created.
        PPRegisterVideoCompositorClasses();
        videoComposition->setRenderSize(PPVideoUtils::getSizeOfAsset(asset));
        videoComposition->setFrameDuration(CMTimeMake(1, 25));
        videoComposition->setCustomVideoCompositorClass("PPFilterVideoCompositor");
        // A range excludes its end, so frame 10, at exactly 0.4 s, belongs to the second
        // instruction. The ranges meet at the split without a gap; the second takes a duration,
        // not an end, hence the subtraction below.
        const CMTime split = CMTimeMake(10, 25);
        auto copied = PPVideoCompositionInstruction::initTrackID(0, {track->trackID()},
                                                                 CMTimeRangeMake(kCMTimeZero, split));
        copied->setBackgroundTrackID(track->trackID());
        copied->setNeedTransform(1);
        copied->setTransform(PPVideoUtils::getTransformForLB(track));
        auto filtered = PPVideoCompositionInstruction::initTrackID(
            0, {track->trackID()}, CMTimeRangeMake(split, asset->duration() - split));
        filtered->setBackgroundTrackID(track->trackID());
        videoComposition->setInstructions({copied, filtered});

        auto filter = std::make_shared<InvertFilter>();
        // The tests read the stamp from filtered frames as well, so the inversion is mixed in at
        // 0.
        filter->setValue("mixture", 0.0);
        // The filtered instruction carries no transform. Its frames are turned upright by the
        // filter's rotation mode, without which frames 10 to 24 would not match the copied ones.
        filter->setRotationMode(PPVideoUtils::getRotationModeForAsset(asset), PPVideoUtils::getSizeOfAsset(asset),
                                static_cast<float>(CMTimeGetSeconds(asset->duration())));
        QNBaseFilter::setCurrFilter(filter);
    }
    ~RotatedClip() { QNBaseFilter::setCurrFilter(nullptr); }
};

TEST(VideoCompositionDriver, YieldsEveryFrameInOrderUprightThroughBothPaths) {
    RotatedClip clip;
    NSErrorPtr error;
    auto driver = VideoCompositionDriver::create(clip.asset, clip.videoComposition, &error);
    ASSERT_TRUE(driver) << (error ? error->localizedDescription() : "");
    int expectedStamp = 0;
    // A null frame ends the output. The counter serves as both the expected time (n / 25 s) and
    // the expected stamp, so a dropped, repeated or swapped frame fails at once.
    while (auto frame = driver->nextFrame()) {
        SCOPED_TRACE("frame " + std::to_string(expectedStamp));
        ASSERT_EQ(frame->status, DriverStatus::Composed) << (frame->error ? frame->error->localizedDescription() : "");
        EXPECT_EQ(frame->compositionTime, CMTimeMake(expectedStamp, 25));
        ASSERT_EQ(CVPixelBufferGetWidth(frame->pixelBuffer), 160u);
        ASSERT_EQ(CVPixelBufferGetHeight(frame->pixelBuffer), 90u);
        EXPECT_EQ(quillon::test::readFrameStamp(frame->pixelBuffer), expectedStamp);
        EXPECT_TRUE(quillon::test::isUpright(frame->pixelBuffer));
        ++expectedStamp;
    }
    // The loop alone would accept an output that stops early. Frames 0-9 come from the copy path
    // and 10-24 from the filter, 25 in all.
    EXPECT_EQ(expectedStamp, 25);
    // Both instructions read the same track of one asset, so they must share a single open source.
    EXPECT_EQ(driver->openSourceCount(), 1u);
}

TEST(VideoCompositionDriver, SeeksAndRendersSingleFramesAndNewSizes) {
    RotatedClip clip;
    NSErrorPtr error;
    auto driver = VideoCompositionDriver::create(clip.asset, clip.videoComposition, &error);
    ASSERT_TRUE(driver);
    // One frame is taken first, so that the seek moves a driver that is already running.
    ASSERT_TRUE(driver->nextFrame());
    // 0.5 s lies between frames 12 and 13: the next output frame is 13.
    driver->seekToTime(CMTimeMake(1, 2));
    auto frame = driver->nextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(quillon::test::readFrameStamp(frame->pixelBuffer), 13);

    // This time lies behind the frame just returned and under the other instruction, so the single
    // frame needs both a step back and a change of path.
    auto single = driver->frameAtTime(CMTimeMake(4, 25));
    ASSERT_EQ(single.status, DriverStatus::Composed);
    EXPECT_EQ(quillon::test::readFrameStamp(single.pixelBuffer), 4);

    // The size changes between frames of a running driver; the next frame must already have it.
    driver->setRenderSize(CGSizeMake(80, 45));
    frame = driver->nextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(CVPixelBufferGetWidth(frame->pixelBuffer), 80u);

    // The range runs from frame 20 up to but not including 23, which leaves 20, 21 and 22.
    driver->setTimeRange(CMTimeRangeMake(CMTimeMake(20, 25), CMTimeMake(3, 25)));
    int count = 0;
    while (driver->nextFrame()) ++count;
    EXPECT_EQ(count, 3);
}

// Someone else's compositor that passes the first source frame through.
class PassingCompositor : public AVVideoCompositing {
public:
    void renderContextChanged(AVVideoCompositionRenderContextPtr) override {}
    void startVideoCompositionRequest(AVAsynchronousVideoCompositionRequestPtr request) override {
        const auto trackIDs = request->sourceTrackIDs();
        // An instruction may ask for no track at all, and front() on an empty list is undefined.
        // The request is then finished with a null error, which leaves the wording to the driver.
        if (trackIDs.empty()) {
            request->finishWithError(nullptr);
            return;
        }
        request->finishWithComposedVideoFrame(request->sourceFrameByTrackID(trackIDs.front()));
    }
};

// Passes the first source frame through on a queue of its own, holding every
// frame at or after its gate until the gate moves; a cancel lets go of what
// it has not begun. It notes the frames it draws (times in 1/25 s).
class HoldingGateCompositor : public AVVideoCompositing {
public:
    void renderContextChanged(AVVideoCompositionRenderContextPtr) override {}
    void startVideoCompositionRequest(AVAsynchronousVideoCompositionRequestPtr request) override {
        // The cancel count is read when the request arrives, not when its block runs. A cancel in
        // between makes the two differ and drops the request, while a request that arrives after
        // the cancel carries the new count and goes ahead.
        const uint64_t generation = cancels_.load();
        dispatch_async(queue_, [this, request, generation] {
            // Times are turned into whole frame numbers, multiplying before dividing: 2/25 s gives
            // 2 * 25 / 25 = 2.
            const int64_t frame = request->compositionTime().value * 25 / request->compositionTime().timescale;
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return frame < gate_ || generation != cancels_.load(); });
            // A cancel wins over an open gate: a frame let through by both is given up and not
            // noted as drawn.
            if (generation != cancels_.load()) {
                lock.unlock();
                request->finishCancelledRequest();
                return;
            }
            // The frame is noted before the request finishes, so whoever receives the frame
            // already finds it in drawn().
            drawn_.push_back(frame);
            // The lock is released before finishing, so that the request's own code never runs
            // under a mutex that cancelling and openGate() also need.
            lock.unlock();
            request->finishWithComposedVideoFrame(request->sourceFrameByTrackID(request->sourceTrackIDs().front()));
        });
    }
    void cancelAllPendingVideoCompositionRequests() override {
        // The count is atomic for the unlocked read at the start of a request, but it is raised
        // under the mutex so that a waiter cannot check the old value, go to sleep and miss the
        // notification.
        std::lock_guard<std::mutex> lock(mutex_);
        ++cancels_;
        changed_.notify_all();
    }
    // The gate itself is excluded: openGate(3) lets frames 0, 1 and 2 pass.
    void openGate(int64_t frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        gate_ = frame;
        changed_.notify_all();
    }
    std::vector<int64_t> drawn() {
        std::lock_guard<std::mutex> lock(mutex_);
        return drawn_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<uint64_t> cancels_{0};
    int64_t gate_ = 1;
    std::vector<int64_t> drawn_;
    dispatch_queue_t queue_ = dispatch_queue_create("gated-compositor");
};

TEST(VideoCompositionDriver, SkippingAheadDropsOnlyTheLateFramesAndNeverDecodesBack) {
    RotatedClip clip;
    AVVideoCompositingRegistry::registerClass<HoldingGateCompositor>("HoldingGateCompositor");
    clip.videoComposition->setCustomVideoCompositorClass("HoldingGateCompositor");
    NSErrorPtr error;
    auto driver = VideoCompositionDriver::create(clip.asset, clip.videoComposition, &error);
    ASSERT_TRUE(driver);
    // The driver makes the compositor itself from the class name, so the test has to ask for that
    // instance to work its gate.
    auto gated = std::dynamic_pointer_cast<HoldingGateCompositor>(driver->compositor());
    ASSERT_TRUE(gated);
    // Frame 0 is drawn; 1, 2 and 3 are decoded and wait at the gate.
    auto frame = driver->nextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->compositionTime, kCMTimeZero);
    // Frame 1 is late: given up undrawn; 2 and 3 keep their decoded frames.
    driver->skipToTime(CMTimeMake(2, 25));
    // The gate opens only after the skip. Opened earlier, it could let frame 1 be drawn before it
    // was given up. 1000 lies past the last frame, 24, so nothing is held from here on.
    gated->openGate(1000);
    std::vector<int64_t> returned;
    while (auto next = driver->nextFrame()) {
        ASSERT_EQ(next->status, DriverStatus::Composed);
        returned.push_back(next->compositionTime.value * 25 / next->compositionTime.timescale);
    }
    std::vector<int64_t> expected{0};
    for (int64_t n = 2; n < 25; ++n) expected.push_back(n);
    // Frame 1 must be missing, and frames 2 and 3 must appear once: they were waiting when the
    // skip came and are not drawn again.
    EXPECT_EQ(gated->drawn(), expected);
    // Frame 0 was drawn but had been taken before the loop, so it is not among the returned
    // frames.
    expected.erase(expected.begin());
    EXPECT_EQ(returned, expected);
    // Skipping forward lives off the frames already decoded and reads on from there, without a
    // seek in the source.
    EXPECT_EQ(driver->sourceSeekCount(), 0);
    // A time before the frames in flight goes back as a seek does.
    driver->skipToTime(CMTimeMake(5, 25));
    frame = driver->nextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->compositionTime, CMTimeMake(5, 25));
    EXPECT_GT(driver->sourceSeekCount(), 0);
}

TEST(VideoCompositionDriver, CompositorsAreMadeByClassNameWithTheBuiltInOneAsDefault) {
    RotatedClip clip;
    NSErrorPtr error;
    clip.videoComposition->setCustomVideoCompositorClass("NoSuchCompositor");
    EXPECT_FALSE(VideoCompositionDriver::create(clip.asset, clip.videoComposition, &error));
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription().find("NoSuchCompositor"), std::string::npos);

    clip.videoComposition->setCustomVideoCompositorClass("");
    if (!AVVideoCompositingRegistry::has(kAVBuiltInVideoCompositorClassName)) {
        // The error still holds the one from the unknown class name; without the reset the check
        // two lines on would pass whatever the driver did.
        error.reset();
        EXPECT_FALSE(VideoCompositionDriver::create(clip.asset, clip.videoComposition, &error));
        EXPECT_TRUE(error);
        // The registry is shared by the whole process and keeps this entry for later tests, so the
        // refusal above can be checked only while no built-in compositor is registered.
        AVVideoCompositingRegistry::registerClass<PassingCompositor>(kAVBuiltInVideoCompositorClassName);
    }
    auto driver = VideoCompositionDriver::create(clip.asset, clip.videoComposition, &error);
    ASSERT_TRUE(driver);
    EXPECT_TRUE(driver->compositor());
}

TEST(VideoCompositionDriver, UncoveredTimesAndFailedRequestsGiveFailedFramesWithErrors) {
    RotatedClip clip;
    AVVideoCompositingRegistry::registerClass<PassingCompositor>("PassingCompositor");
    clip.videoComposition->setCustomVideoCompositorClass("PassingCompositor");
    // Only the first 0.4 s are covered; that instruction asks for no track.
    auto covered = PPVideoCompositionInstruction::initTrackID(0, {}, CMTimeRangeMake(kCMTimeZero, CMTimeMake(10, 25)));
    clip.videoComposition->setInstructions({covered});
    NSErrorPtr error;
    auto driver = VideoCompositionDriver::create(clip.asset, clip.videoComposition, &error);
    ASSERT_TRUE(driver);
    // The covered instruction has an empty track list, so PassingCompositor finishes this request
    // with a null error.
    auto first = driver->frameAtTime(kCMTimeZero);
    EXPECT_EQ(first.status, DriverStatus::Failed);
    ASSERT_TRUE(first.error);  // the driver words one when the compositor gave none
    // 12/25 s is 0.48 s, past the end of the only instruction at 0.4 s. The text of the error
    // tells this failure from the one above.
    auto uncovered = driver->frameAtTime(CMTimeMake(12, 25));
    EXPECT_EQ(uncovered.status, DriverStatus::Failed);
    ASSERT_TRUE(uncovered.error);
    EXPECT_NE(uncovered.error->localizedDescription().find("No instruction"), std::string::npos);
}

}  // namespace
