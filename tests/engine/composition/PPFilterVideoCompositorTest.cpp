// The filter tool's compositor, request by request, with measured pixels.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/composition/PPCommonVideoCompositor.h"
#include "engine/composition/PPFilterVideoCompositor.h"
#include "tests/engine/composition/CompositorTestSupport.h"

namespace {

// Checks what the filter compositor draws and how queued requests are rendered, cancelled or
// failed. The pixel tests set the shared current filter, start a request built on the compositor's
// render context, wait for it and compare the composed frame with an expected buffer. The queue
// tests hold the first request inside the rendering hook, then queue, cancel or change the context
// behind it, and only then let it go and wait for the results. The last test changes the current
// filter from a second thread while frames render.
constexpr BGRAPixel opaqueBlack{0, 0, 0, 255};

// Upright picture: red block top-left, green block at the right of the top
// row, grey elsewhere.
BGRAPixel uprightPicture(size_t x, size_t y) {
    // Pixels are written blue, green, red, alpha, so {0, 0, 255, 255} is red. The two marks differ
    // in colour and size and sit in different corners, so a mirrored or turned copy cannot match
    // the picture.
    if (x < 8 && y < 6) return {0, 0, 255, 255};
    // With a width of 64 this covers x 60 to 63 in the top four rows.
    if (x >= kFrameWidth - 4 && y < 4) return {0, 255, 0, 255};
    return {90, 90, 90, 255};
}

// The current filter is static state of QNBaseFilter, not part of the compositor. Each test sets
// what it needs, and the destructor clears it so that no filter leaks into the next test.
struct FilterCompositorFixture : ::testing::Test {
    std::shared_ptr<PPFilterVideoCompositor> compositor = std::make_shared<PPFilterVideoCompositor>();
    AVVideoCompositionRenderContextPtr context = renderContextOfSize(kFrameWidth, kFrameHeight);

    FilterCompositorFixture() { compositor->renderContextChanged(context); }
    ~FilterCompositorFixture() override { QNBaseFilter::setCurrFilter(nullptr); }

    // Builds the request on the context the compositor holds at the time of the call, so a test
    // that changes the context first gets the new one. The wait is bounded at 120 seconds to guard
    // against a hang. A timeout is recorded with EXPECT because GoogleTest's ASSERT macros need a
    // function returning void; callers then check the status themselves.
    AVAsynchronousVideoCompositionRequestPtr render(AVVideoCompositionInstructionPtr instruction,
                                                    std::map<CMPersistentTrackID, CVPixelBufferRef> frames) {
        auto request = makeRequest(compositor->renderContext(), std::move(instruction), std::move(frames));
        compositor->startVideoCompositionRequest(request);
        EXPECT_TRUE(request->waitUntilFinished(120));
        return request;
    }
};

TEST_F(FilterCompositorFixture, AKnownColourComesOutThroughTheCurrentFilter) {
    QNBaseFilter::setCurrFilter(std::make_shared<InvertFilter>());
    auto request = render(backgroundInstruction(),
                          {{kBackgroundTrack, makeSolidBuffer(kFrameWidth, kFrameHeight, {200, 100, 50, 255})}});
    ASSERT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Composed);
    const CVPixelBufferRef frame = request->composedVideoFrame();
    ASSERT_EQ(CVPixelBufferGetWidth(frame), kFrameWidth);
    ASSERT_EQ(CVPixelBufferGetHeight(frame), kFrameHeight);
    // Inversion takes each colour from 255: 200, 100, 50 becomes 55, 155, 205, while alpha stays
    // 255. The match must be exact.
    EXPECT_EQ(largestDifference(frame, makeSolidBuffer(kFrameWidth, kFrameHeight, {55, 155, 205, 255})), 0);
}

// Frames that the filter does not draw are copies of the source through the
// instruction's transform, never an undrawn pool buffer.
TEST_F(FilterCompositorFixture, FramesWithoutTheEffectAreCopiedThroughTheTransform) {
    const CVPixelBufferRef upright = makeBGRABuffer(kFrameWidth, kFrameHeight, uprightPicture);
    // The same picture stored turned a quarter (as a portrait phone stores a
    // video shown turned 90 degrees), and the y-up transform that turns it back.
    const CVPixelBufferRef stored = makeBGRABuffer(kFrameHeight, kFrameWidth, [](size_t x, size_t y) {
        // The stored buffer is 36 wide and 64 high, and its pixel (x, y) holds upright pixel (63 -
        // y, x). The red corner (0, 0) therefore lies at stored (0, 63), bottom-left, and the
        // green corner (63, 0) at stored (0, 0).
        return uprightPicture(kFrameWidth - 1 - y, x);
    });
    // In y-up coordinates the rotation takes (x, y) to (y, -x), which puts the picture below the x
    // axis; adding the height 36 lifts it back into the frame. The stored bottom-left corner (0,
    // 0), where the red block is, lands on (0, 36), the top-left of the upright frame.
    const CGAffineTransform upTransform =
        CGAffineTransformConcat(CGAffineTransformMakeRotation(-M_PI / 2),
                                CGAffineTransformMakeTranslation(0, static_cast<double>(kFrameHeight)));

    struct Case {
        const char* name;
        bool filterInstalled;
        bool needTransform;
        CVPixelBufferRef source;
        CGAffineTransform transform;
    };
    // The first case needs the transform flag to win over an installed filter: the expected
    // picture is not inverted. The second leaves the flag at 0 and still expects the turn, so the
    // plain copy has to apply the transform whatever the flag says.
    const Case cases[] = {
        {"marked range, filter installed", true, true, stored, upTransform},
        {"no filter installed", false, false, stored, upTransform},
        {"no filter, identity", false, false, upright, CGAffineTransformIdentity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QNBaseFilter::setCurrFilter(c.filterInstalled ? std::make_shared<InvertFilter>() : nullptr);
        auto instruction = backgroundInstruction();
        instruction->setNeedTransform(c.needTransform ? 1 : 0);
        instruction->setTransform(c.transform);
        auto request = render(instruction, {{kBackgroundTrack, c.source}});
        ASSERT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Composed);
        // One level of difference per channel is tolerated here, unlike in the solid colour tests,
        // which demand equality.
        EXPECT_LE(largestDifference(request->composedVideoFrame(), upright), 1);
    }
}

TEST_F(FilterCompositorFixture, NoSourceFrameGivesOpaqueBlack) {
    // With no source frame the outcome must not depend on the filter: both rounds expect black
    // with alpha 255, and a composed request rather than a failed one.
    for (bool filterInstalled : {true, false}) {
        QNBaseFilter::setCurrFilter(filterInstalled ? std::make_shared<InvertFilter>() : nullptr);
        auto request = render(backgroundInstruction(), {});
        ASSERT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Composed);
        const CVPixelBufferRef frame = request->composedVideoFrame();
        EXPECT_EQ(largestDifference(frame, makeSolidBuffer(kFrameWidth, kFrameHeight, opaqueBlack)), 0)
            << "filter installed: " << filterInstalled;
    }
}

TEST_F(FilterCompositorFixture, NoDestinationBufferFailsWithAnErrorThatSaysSo) {
    QNBaseFilter::setCurrFilter(std::make_shared<InvertFilter>());
    // Half a pixel: the render context's pool can give no buffer.
    compositor->renderContextChanged(renderContextOfSize(0.5, 0.5));
    auto request = render(backgroundInstruction(),
                          {{kBackgroundTrack, makeSolidBuffer(kFrameWidth, kFrameHeight, {1, 2, 3, 255})}});
    EXPECT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Failed);
    EXPECT_FALSE(request->composedVideoFrame());
    // Stops the test here when there is no error object, since the next checks dereference it.
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code(), PPVideoCompositorErrorNoDestinationBuffer);
    EXPECT_NE(request->error()->localizedDescription().find("destination pixel buffer"), std::string::npos);
}

// A compositor whose hook holds its first request until the test lets it go,
// so that later requests wait on the rendering queue.
class GatedCompositor : public PPCommonVideoCompositor {
public:
    // Takes the destination before waiting at the gate, so the held request keeps a buffer from
    // the context that was current when it started. Only the first call waits; later ones find
    // firstStarted_ set and pass straight through. The request itself is ignored, so nothing is
    // drawn.
    CVPixelBufferRef newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest&, NSErrorPtr* error) override {
        CVPixelBufferRef destination = newDestinationBuffer(error);
        {
            std::unique_lock lock(mutex_);
            if (!firstStarted_) {
                firstStarted_ = true;
                changed_.notify_all();
                // Waiting gives up the mutex, which lets the test thread enter
                // waitUntilFirstStarted() and release() while this request is held.
                changed_.wait(lock, [this] { return released_; });
            }
        }
        return destination;
    }
    // Returns at once if the first request has already reached the hook. Tests call it before
    // queueing more, so that the first request is known to be rendering and not merely pending.
    void waitUntilFirstStarted() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return firstStarted_; });
    }
    // The flag stays set, so a release that comes before the first request would simply leave the
    // gate open. Every test must call this before waiting for a request, or the held one never
    // finishes.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    // Serves both conditions, started and released, hence notify_all and a predicate on each wait.
    std::condition_variable changed_;
    bool firstStarted_ = false;
    bool released_ = false;
};

using Status = AVAsynchronousVideoCompositionRequest::Status;

struct GatedFixture : ::testing::Test {
    std::shared_ptr<GatedCompositor> compositor = std::make_shared<GatedCompositor>();
    GatedFixture() { compositor->renderContextChanged(renderContextOfSize(kFrameWidth, kFrameHeight)); }

    // Passes no source frames, because the gated hook never looks at them.
    AVAsynchronousVideoCompositionRequestPtr start() {
        auto request = makeRequest(compositor->renderContext(), backgroundInstruction(), {});
        compositor->startVideoCompositionRequest(request);
        return request;
    }
};

TEST_F(GatedFixture, RequestsQueuedBeforeACancelAreCancelledAndLaterOnesRender) {
    auto rendering = start();
    compositor->waitUntilFirstStarted();
    auto queued1 = start();
    auto queued2 = start();
    // Called while the first request is still held, so cancelling must not wait for rendering to
    // end: release() comes later on this same thread.
    compositor->cancelAllPendingVideoCompositionRequests();
    // The flag is up as long as the cancelled requests are still waiting behind the gate; the last
    // check of the test expects it down again once everything has finished.
    EXPECT_TRUE(compositor->shouldCancelAllRequests());
    auto after = start();
    compositor->release();
    for (const auto& request : {rendering, queued1, queued2, after}) ASSERT_TRUE(request->waitUntilFinished(120));
    EXPECT_EQ(rendering->status(), Status::Composed);  // already rendering: completes
    EXPECT_EQ(queued1->status(), Status::Cancelled);
    EXPECT_EQ(queued2->status(), Status::Cancelled);
    EXPECT_EQ(after->status(), Status::Composed);
    EXPECT_FALSE(compositor->shouldCancelAllRequests());
}

TEST_F(GatedFixture, TwoCancelsInARowCancelEverythingQueuedBeforeTheSecond) {
    auto rendering = start();
    compositor->waitUntilFirstStarted();
    auto beforeFirst = start();
    compositor->cancelAllPendingVideoCompositionRequests();
    // Queued after the first cancel but before the second. It must still be cancelled, so the end
    // of the first cancel may not also end the second.
    auto betweenCancels = start();
    compositor->cancelAllPendingVideoCompositionRequests();
    auto afterBoth = start();
    compositor->release();
    for (const auto& request : {rendering, beforeFirst, betweenCancels, afterBoth}) {
        ASSERT_TRUE(request->waitUntilFinished(120));
    }
    EXPECT_EQ(beforeFirst->status(), Status::Cancelled);
    EXPECT_EQ(betweenCancels->status(), Status::Cancelled);
    EXPECT_EQ(afterBoth->status(), Status::Composed);
    EXPECT_FALSE(compositor->shouldCancelAllRequests());
}

TEST_F(GatedFixture, ARenderContextChangeMidStreamGivesTheNewSize) {
    auto rendering = start();
    compositor->waitUntilFirstStarted();
    // Queued while the old context is stored; the destination is taken when
    // the block runs, after the change.
    auto queued = start();
    // The queued request was built with the 64x36 context and still has to come out at 32x18: the
    // size follows the compositor's stored context at rendering time, not the context inside the
    // request.
    compositor->renderContextChanged(renderContextOfSize(32, 18));
    auto after = start();
    compositor->release();
    for (const auto& request : {rendering, queued, after}) ASSERT_TRUE(request->waitUntilFinished(120));
    EXPECT_EQ(CVPixelBufferGetWidth(rendering->composedVideoFrame()), kFrameWidth);
    for (const auto& request : {queued, after}) {
        ASSERT_EQ(request->status(), Status::Composed);
        EXPECT_EQ(CVPixelBufferGetWidth(request->composedVideoFrame()), 32u);
        EXPECT_EQ(CVPixelBufferGetHeight(request->composedVideoFrame()), 18u);
    }
}

// The hook that GatedCompositor overrides is left as it is here. Two requests show that a failure
// does not stop the queue: both must finish as failed, with a null error, so code reading the
// error has to allow for that.
TEST(PPCommonVideoCompositor, TheBaseHookFailsEveryRequestWithoutAnErrorObject) {
    auto compositor = std::make_shared<PPCommonVideoCompositor>();
    compositor->renderContextChanged(renderContextOfSize(kFrameWidth, kFrameHeight));
    EXPECT_EQ(compositor->formatType(), kCVPixelFormatType_32BGRA);
    EXPECT_TRUE(compositor->sourcePixelBufferAttributes().openGLESCompatibility);
    // The std::string operand makes this compare the text rather than two pointers.
    EXPECT_EQ(dispatch_queue_get_label(compositor->renderingQueue()), std::string("com.tornel.quillon.renderingqueue"));
    auto first = makeRequest(compositor->renderContext(), backgroundInstruction(), {});
    auto second = makeRequest(compositor->renderContext(), backgroundInstruction(), {});
    compositor->startVideoCompositionRequest(first);
    compositor->startVideoCompositionRequest(second);
    for (const auto& request : {first, second}) {
        ASSERT_TRUE(request->waitUntilFinished(120));
        EXPECT_EQ(request->status(), Status::Failed);
        EXPECT_FALSE(request->error());
    }
}

// Pins the values an instruction has before any setter runs. A compositor sees transform flag 0
// and the identity transform unless the tool sets them.
TEST(PPVideoCompositionInstruction, TheToolsInitialiserNeedsTheCompositor) {
    auto instruction = PPVideoCompositionInstruction::initTrackID(0, {3, 4}, CMTimeRangeMake(kCMTimeZero, CMTimeMake(2, 1)));
    EXPECT_EQ(instruction->passthroughTrackID(), 0);
    EXPECT_FALSE(instruction->enablePostProcessing());
    EXPECT_FALSE(instruction->containsTweening());
    EXPECT_EQ(instruction->requiredSourceTrackIDs(), (std::vector<CMPersistentTrackID>{3, 4}));
    EXPECT_EQ(instruction->needTransform(), 0);
    EXPECT_EQ(instruction->transform(), CGAffineTransformIdentity);
}

// The main thread swaps the current filter (and clears it) while the
// compositor renders: every frame is whole, either through a filter or the
// plain copy. Runs under ThreadSanitizer in the tsan build.
TEST_F(FilterCompositorFixture, SwappingTheCurrentFilterWhileFramesRender) {
    auto invert = std::make_shared<InvertFilter>();
    auto identity = std::make_shared<InvertFilter>();
    // At mixture 0 the shader returns the source colour, so this filter's output equals the plain
    // copy and each frame has just two valid results.
    identity->setValue("mixture", 0.0);
    const CVPixelBufferRef source = makeSolidBuffer(kFrameWidth, kFrameHeight, {200, 100, 50, 255});
    const CVPixelBufferRef inverted = makeSolidBuffer(kFrameWidth, kFrameHeight, {55, 155, 205, 255});

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (int swap = 0; !stop.load(); ++swap) {
            switch (swap % 4) {
                case 0: QNBaseFilter::setCurrFilter(invert); break;
                case 1: QNBaseFilter::setCurrFilter(identity); break;
                case 2: QNBaseFilter::setCurrFilter(nullptr); break;
                // The test keeps no reference to this filter, so the next swap may drop it while a
                // frame is still being drawn with it.
                default: QNBaseFilter::setCurrFilter(std::make_shared<InvertFilter>()); break;
            }
            std::this_thread::yield();
        }
    });
    std::vector<AVAsynchronousVideoCompositionRequestPtr> requests;
    // All 40 requests are started without waiting, so that they render while the swaps go on.
    for (int frame = 0; frame < 40; ++frame) {
        requests.push_back(makeRequest(compositor->renderContext(), backgroundInstruction(),
                                       {{kBackgroundTrack, source}}, frame));
        compositor->startVideoCompositionRequest(requests.back());
    }
    int wellFormed = 0;
    for (const auto& request : requests) {
        ASSERT_TRUE(request->waitUntilFinished(120));
        ASSERT_EQ(request->status(), Status::Composed);
        const CVPixelBufferRef frame = request->composedVideoFrame();
        // A frame that mixes two filters, or is only partly drawn, equals neither buffer and is
        // not counted. Either result is accepted for any frame, as the timing of the swaps is not
        // fixed.
        if (largestDifference(frame, inverted) == 0 || largestDifference(frame, source) == 0) ++wellFormed;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(wellFormed, 40);
}

}  // namespace
