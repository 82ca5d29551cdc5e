// Transition frames: the transitioner directly and through its compositor.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/composition/PPTranstioner.h"
#include "engine/composition/PPVideoTransInstruction.h"
#include "engine/composition/PPVideoTransitionCompositor.h"
#include "tests/engine/composition/CompositorTestSupport.h"

namespace {

using Status = AVAsynchronousVideoCompositionRequest::Status;

// from and to mixed by progress; "resolution" drives the alpha so the test
// sees it arrive.
constexpr const char* mixShader =
    "precision highp float; varying vec2 fromTexCoord; varying vec2 toTexCoord;"
    " uniform sampler2D from; uniform sampler2D to; uniform float progress; uniform vec2 resolution;"
    " void main() { vec4 a = texture2D(from, fromTexCoord); vec4 b = texture2D(to, toTexCoord);"
    " gl_FragColor = vec4(mix(a.rgb, b.rgb, progress), resolution.x / 255.0); }";

// Bytes run blue, green, red, alpha. At 200 a channel still has room above it, so a mix that
// overshoots the frame shows up as 255.
const BGRAPixel red{0, 0, 200, 255};
const BGRAPixel blue{200, 0, 0, 255};

// The current transitioner is static and outlives a test, so the destructor clears it; otherwise
// the next test would start with this one's. GoogleTest builds a new fixture for each test, so the
// two source buffers are fresh every time.
struct TransitionFixture : ::testing::Test {
    ~TransitionFixture() override { PPTranstioner::setCurrTranstioner(nullptr); }
    CVPixelBufferRef from = makeSolidBuffer(kFrameWidth, kFrameHeight, red);
    CVPixelBufferRef to = makeSolidBuffer(kFrameWidth, kFrameHeight, blue);
};

// Progress is (current - start) / duration. With start 2 and duration 1, time 2.5 gives 0.5, and
// 200 mixed with 0 gives 100 in both blue and red. Alpha comes from the resolution instead: 200 /
// 255 in the shader is written out as the byte 200.
TEST_F(TransitionFixture, ProgressFollowsTheTransitionClock) {
    PPTranstioner transtioner(mixShader);
    ASSERT_TRUE(transtioner.glProgram());
    transtioner.setTransStartTime(2.0f);
    transtioner.setTransDuration(1.0f);
    transtioner.setResolution(CGSizeMake(200, 100));
    struct Case {
        float currentTime;
        BGRAPixel expected;
    };
    for (const Case& c : {Case{2.0f, {0, 0, 200, 200}}, Case{2.5f, {100, 0, 100, 200}}, Case{3.0f, {200, 0, 0, 200}}}) {
        transtioner.setTransCurrTime(c.currentTime);
        CVPixelBufferRef destination = makeSolidBuffer(kFrameWidth, kFrameHeight, {});
        transtioner.renderPixelBuffer(destination, from, to);
        const BGRAPixel got = bufferPixelAt(destination, 10, 10);
        SCOPED_TRACE(c.currentTime);
        // Blue and red may be one off because the mixed value is rounded to a byte. Green is 0 in
        // both sources and alpha does not depend on progress, so those two must match exactly.
        EXPECT_NEAR(got.b, c.expected.b, 1);
        EXPECT_EQ(got.g, c.expected.g);
        EXPECT_NEAR(got.r, c.expected.r, 1);
        EXPECT_EQ(got.a, c.expected.a);
        // One pixel was checked against the table; comparing the whole buffer with a solid of that
        // pixel shows that the mix covers the frame evenly, edges included.
        EXPECT_EQ(largestDifference(destination, makeSolidBuffer(kFrameWidth, kFrameHeight, got)), 0);
    }
    // Not clamped: before the start the shader sees a negative progress,
    // which mix() carries past the from-frame (clamped to 0..255 on output).
    transtioner.setTransCurrTime(1.5f);
    CVPixelBufferRef destination = makeSolidBuffer(kFrameWidth, kFrameHeight, {});
    transtioner.renderPixelBuffer(destination, from, to);
    // Progress is (1.5 - 2) / 1 = -0.5, so red becomes 200 * 1.5 = 300 and is cut to 255. A
    // progress clamped to 0 would leave it at 200.
    EXPECT_EQ(bufferPixelAt(destination, 0, 0).r, 255);
}

TEST_F(TransitionFixture, ABrokenShaderClearsToOpaqueBlack) {
    PPTranstioner broken("precision mediump float; void main() { gl_FragColor = undefinedThing; }");
    EXPECT_FALSE(broken.glProgram());
    PPTranstioner working(mixShader);
    CVPixelBufferRef destination = makeSolidBuffer(kFrameWidth, kFrameHeight, {1, 2, 3, 4});
    // The order matters: the broken transitioner draws last, into a buffer that was filled with
    // {1, 2, 3, 4} and then drawn on, so the opaque black compared below is what its own call left
    // there.
    working.renderPixelBuffer(destination, from, to);
    broken.renderPixelBuffer(destination, from, to);
    EXPECT_EQ(largestDifference(destination, makeSolidBuffer(kFrameWidth, kFrameHeight, {0, 0, 0, 255})), 0);
}

// The two sample points lie on different halves of the to-frame, so a pair of colours tells
// whether the picture was mirrored.
struct CompositorCase {
    const char* name;
    bool transtionerInstalled;
    bool needTrans;
    bool needFromTF;
    BGRAPixel expectedLeft;   // at (4, 18)
    BGRAPixel expectedRight;  // at (60, 18)
};

TEST_F(TransitionFixture, TheCompositorMixesTransitionRangesAndCopiesTheRest) {
    auto transtioner = std::make_shared<PPTranstioner>(mixShader);
    transtioner->setTransStartTime(0.0f);
    transtioner->setTransDuration(1.0f);
    transtioner->setTransCurrTime(1.0f);  // shows the to-frame where it mixes
    // The shader writes resolution.x / 255 as alpha, so 255 makes the output opaque and lets whole
    // pixels be compared with blue and green.
    transtioner->setResolution(CGSizeMake(255, 255));
    auto compositor = std::make_shared<PPVideoTransitionCompositor>();
    // The requests below are built from the compositor's render context, so the context has to be
    // set before the first of them.
    compositor->renderContextChanged(renderContextOfSize(kFrameWidth, kFrameHeight));

    // The to-frame: blue on its left half, green on its right half.
    const BGRAPixel green{0, 200, 0, 255};
    const CVPixelBufferRef halves =
        makeBGRABuffer(kFrameWidth, kFrameHeight, [&](size_t x, size_t) { return x < kFrameWidth / 2 ? blue : green; });
    // A mirror in y-up coordinates (x -> width - x).
    const CGAffineTransform mirror = CGAffineTransformMake(-1, 0, 0, 1, kFrameWidth, 0);

    // Blue then green means the shader drew the to-frame as it is; green then blue means it was
    // copied through the mirror. The last row asks for a transition but has no transitioner, and
    // must fall back to the copy.
    const CompositorCase cases[] = {
        {"transition range", true, true, false, blue, green},
        // Only the from-frame is transformed; the shader shows the to-frame
        // untouched.
        {"transition, from-frame transformed", true, true, true, blue, green},
        // Outside a transition: the to-frame through the instruction's transform.
        {"plain range", true, false, false, green, blue},
        {"no transitioner", false, true, false, green, blue},
    };
    for (const CompositorCase& c : cases) {
        SCOPED_TRACE(c.name);
        PPTranstioner::setCurrTranstioner(c.transtionerInstalled ? transtioner : nullptr);
        auto instruction = PPVideoTransInstruction::initTrackID(0, {kForegroundTrack, kBackgroundTrack},
                                                                CMTimeRangeMake(kCMTimeZero, CMTimeMake(1, 1)));
        instruction->setForegroundTrackID(kForegroundTrack);
        instruction->setBackgroundTrackID(kBackgroundTrack);
        instruction->setNeedTrans(c.needTrans);
        instruction->setNeedFromTF(c.needFromTF);
        // Both transforms are set in every row, so only the flags and the installed transitioner
        // decide which one is used. The first two rows also show that setTransform has no effect
        // on a mixed to-frame.
        instruction->setFromTF(mirror);
        instruction->setTransform(mirror);
        auto request = makeRequest(compositor->renderContext(), instruction,
                                   {{kForegroundTrack, from}, {kBackgroundTrack, halves}});
        compositor->startVideoCompositionRequest(request);
        // The status and the composed frame are read only once the request has finished, hence the
        // assertions that end the test here.
        ASSERT_TRUE(request->waitUntilFinished(120));
        ASSERT_EQ(request->status(), Status::Composed);
        const CVPixelBufferRef frame = request->composedVideoFrame();
        EXPECT_EQ(bufferPixelAt(frame, 4, 18), c.expectedLeft);
        EXPECT_EQ(bufferPixelAt(frame, 60, 18), c.expectedRight);
    }
}

// One thread swaps the static transitioner while this one renders 20 frames. Progress is 0 in one
// transitioner and 1 in the other, so a frame drawn with a single consistent state is pure red or
// pure blue, and any other colour counts as torn.
TEST_F(TransitionFixture, ReadersHoldAWholeTransitionerWhileTheMainThreadSwapsIt) {
    auto first = std::make_shared<PPTranstioner>(mixShader);
    auto second = std::make_shared<PPTranstioner>(mixShader);
    for (auto& t : {first, second}) {
        t->setTransDuration(1.0f);
        t->setResolution(CGSizeMake(255, 255));
    }
    first->setTransCurrTime(0.0f);   // red
    second->setTransCurrTime(1.0f);  // blue
    PPTranstioner::setCurrTranstioner(first);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (int swap = 0; !stop.load(); ++swap) {
            // Even rounds install the second transitioner and odd rounds the first, beginning with
            // the second.
            PPTranstioner::setCurrTranstioner(swap % 2 ? first : second);
            // The join view's tick writes the clock while frames read it.
            second->setTransCurrTime(1.0f);
            std::this_thread::yield();
        }
    });
    PPTransitionRenderer renderer;
    int wellFormed = 0;
    for (int frame = 0; frame < 20; ++frame) {
        CVPixelBufferRef destination = makeSolidBuffer(kFrameWidth, kFrameHeight, {});
        EXPECT_TRUE(renderer.renderPixelBuffer(destination, from, to));
        const BGRAPixel got = bufferPixelAt(destination, 5, 5);
        if (got == (BGRAPixel{0, 0, 200, 255}) || got == (BGRAPixel{200, 0, 0, 255})) ++wellFormed;
    }
    // The thread must be stopped and joined before it goes out of scope, since destroying a
    // joinable std::thread ends the process. For the same reason the loop above uses EXPECT: an
    // ASSERT would return before the join.
    stop = true;
    swapper.join();
    EXPECT_EQ(wellFormed, 20);
}

}  // namespace

#include "engine/composition/PPOpenGLRenderer.h"

namespace {

TEST(PPOpenGLRenderer, DarkForegroundPixelsShowTheBackground) {
    PPOpenGLRenderer renderer;
    ASSERT_TRUE(renderer.program());
    // 0.2 * 255 = 51; 0.3 * 255 = 77. The threshold is 0.21 while lumaDegree is 0.
    const CVPixelBufferRef foreground = makeBGRABuffer(kFrameWidth, kFrameHeight, [](size_t x, size_t) {
        // Only the blue byte differs between the halves, 77 against 51, and that alone lifts the
        // right half over the threshold.
        return x < kFrameWidth / 2 ? BGRAPixel{51, 51, 51, 255} : BGRAPixel{77, 51, 51, 255};
    });
    const CVPixelBufferRef background = makeSolidBuffer(kFrameWidth, kFrameHeight, {0, 180, 0, 255});
    CVPixelBufferRef destination = makeSolidBuffer(kFrameWidth, kFrameHeight, {});
    renderer.renderPixelBuffer(destination, foreground, background);
    EXPECT_EQ(bufferPixelAt(destination, 5, 30), (BGRAPixel{0, 180, 0, 255}));
    EXPECT_EQ(bufferPixelAt(destination, 60, 3), (BGRAPixel{77, 51, 51, 255}));

    // With the degree raised, the right half, whose brightest byte is 77 (0.3), counts as dark
    // too. The same destination is drawn again, so its old foreground pixel must be replaced by
    // the background.
    renderer.setLumaDegree(0.5f);
    renderer.renderPixelBuffer(destination, foreground, background);
    EXPECT_EQ(bufferPixelAt(destination, 60, 3), (BGRAPixel{0, 180, 0, 255}));

    // Without a background the destination keeps what it held.
    CVPixelBufferRef untouched = makeSolidBuffer(kFrameWidth, kFrameHeight, {9, 8, 7, 6});
    renderer.renderPixelBuffer(untouched, foreground, nullptr);
    EXPECT_EQ(bufferPixelAt(untouched, 10, 10), (BGRAPixel{9, 8, 7, 6}));
}

}  // namespace
