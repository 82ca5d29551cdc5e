// The picture-in-picture compositor: the mask chooses between the two
// videos by its alpha alone, the foreground follows its matrix, and no
// request hands back a pool buffer that nothing was drawn into.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/engine/composition/CompositorTestSupport.h"
#include "tools/overlay/pip/QNPIPCompositor.h"
#include "tools/overlay/pip/QNPIPFilter.h"

namespace {

// Each test installs a QNPIPFilter in the process-wide current slot, has one frame composed
// through render() and compares its pixels with known colours. The compositor gets its mask and
// matrix through that slot and not through the request, so a filter has to be set before render()
// and taken out again after the test. The fixture registers the compositor class, creates it by
// name and hands it the render context before the first request. Marker, background and foreground
// differ clearly, so a pixel tells which of the three it came from.
constexpr BGRAPixel marker{255, 0, 255, 255};
constexpr BGRAPixel backgroundColour{200, 40, 20, 255};
constexpr BGRAPixel foregroundColour{20, 60, 220, 255};

std::shared_ptr<PPVideoCompositionInstruction> pipInstruction() {
    auto instruction = backgroundInstruction();
    // Names the track whose frame is the second video; the tests key that frame with the same ID
    // in the map they pass to render().
    instruction->setForegroundTrackID(kForegroundTrack);
    return instruction;
}

CVPixelBufferRef render(const std::shared_ptr<AVVideoCompositing>& compositor,
                        const AVVideoCompositionRenderContextPtr& context,
                        const std::shared_ptr<PPVideoCompositionInstruction>& instruction,
                        std::map<CMPersistentTrackID, CVPixelBufferRef> frames) {
    // Has to come before the request: a buffer handed back undrawn then shows the marker instead
    // of happening to look right.
    dirtyThePool(context, marker);
    auto request = makeRequest(context, instruction, std::move(frames));
    compositor->startVideoCompositionRequest(request);
    // EXPECT and not ASSERT, because ASSERT needs a void function; callers therefore check the
    // returned frame themselves before reading it.
    EXPECT_TRUE(request->waitUntilFinished(120));
    EXPECT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Composed);
    return request->composedVideoFrame();
}

class PIPCompositorTest : public ::testing::Test {
protected:
    void SetUp() override {
        QNRegisterPIPCompositorClass();
        compositor = AVVideoCompositingRegistry::create("QNPIPCompositor");
        ASSERT_TRUE(compositor);
        context = renderContextOfSize(kFrameWidth, kFrameHeight);
        compositor->renderContextChanged(context);
    }
    // The slot is static, so a filter left here would still be current in the next test.
    void TearDown() override { QNPIPFilter::setCurrFilter(nullptr); }

    std::shared_ptr<AVVideoCompositing> compositor;
    AVVideoCompositionRenderContextPtr context;
    CVPixelBufferRef background = makeSolidBuffer(kFrameWidth, kFrameHeight, backgroundColour);
    CVPixelBufferRef foreground = makeSolidBuffer(kFrameWidth, kFrameHeight, foregroundColour);
};

TEST_F(PIPCompositorTest, AnyMaskAlphaAboveZeroShowsTheForeground) {
    // Columns by mask alpha: 0, 1/255, 128, 255, repeated.
    const uint8_t alphas[] = {0, 1, 128, 255};
    auto filter = std::make_shared<QNPIPFilter>();
    filter->setMaskImage(makeBGRABuffer(kFrameWidth, kFrameHeight, [&](size_t x, size_t) {
        return BGRAPixel{0, 0, 0, alphas[(x / 4) % 4]};
    }));
    QNPIPFilter::setCurrFilter(filter);
    const CVPixelBufferRef frame =
        render(compositor, context, pipInstruction(), {{kBackgroundTrack, background}, {kForegroundTrack, foreground}});
    ASSERT_TRUE(frame);
    for (size_t column = 0; column < kFrameWidth / 4; ++column) {
        SCOPED_TRACE(column);
        // Samples inside the four-pixel column, off its edges. Column 5 is read at x = 22: 22 / 4
        // = 5 and 5 % 4 = 1, so its mask alpha is 1.
        const size_t x = column * 4 + 2;
        // Alpha 1 has to give the exact foreground colour; a compositor that blended by alpha
        // would show almost pure background there.
        EXPECT_EQ(bufferPixelAt(frame, x, 10), alphas[column % 4] > 0 ? foregroundColour : backgroundColour);
    }
}

TEST_F(PIPCompositorTest, TheMatrixPlacesTheWholeForegroundInItsRectangle) {
    // The foreground a quadrant pattern; the matrix maps the frame's right half
    // onto it, as the tool does for a shape frame over that half.
    const CVPixelBufferRef quadrants = makeBGRABuffer(kFrameWidth, kFrameHeight, [](size_t x, size_t y) {
        const bool right = x >= kFrameWidth / 2, bottom = y >= kFrameHeight / 2;
        return BGRAPixel{static_cast<uint8_t>(right ? 250 : 10), static_cast<uint8_t>(bottom ? 250 : 10), 0, 255};
    });
    auto filter = std::make_shared<QNPIPFilter>();
    filter->setMaskImage(makeSolidBuffer(kFrameWidth, kFrameHeight, {255, 255, 255, 255}));
    GLKMatrix4 matrix = GLKMatrix4Identity;
    matrix.m00 = 2;    // u' = 2u - 1: x 0.5..1 → 0..1
    matrix.m30 = -1;
    filter->setTransformMatrix(matrix);
    QNPIPFilter::setCurrFilter(filter);
    const CVPixelBufferRef frame =
        render(compositor, context, pipInstruction(), {{kBackgroundTrack, background}, {kForegroundTrack, quadrants}});
    ASSERT_TRUE(frame);
    struct Probe {
        size_t x, y;
        BGRAPixel expected;
    };
    // The probes keep four pixels from the frame's edges and middle. At three quarters of the
    // width u' = 2 * 0.75 - 1 = 0.5, the middle of the foreground. For the last probe u is near 0
    // and u' near -1, so the foreground's left edge is repeated; the opaque mask lets it show
    // there.
    const Probe probes[] = {
        {kFrameWidth / 2 + 4, 4, {10, 10, 0, 255}},                          // its top-left quadrant
        {kFrameWidth - 4, 4, {250, 10, 0, 255}},                             // top-right
        {kFrameWidth / 2 + 4, kFrameHeight - 4, {10, 250, 0, 255}},          // bottom-left
        {4, 4, {10, 10, 0, 255}},                                            // left of it: clamped to the edge
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(std::to_string(probe.x) + "," + std::to_string(probe.y));
        EXPECT_EQ(bufferPixelAt(frame, probe.x, probe.y), probe.expected);
    }
}

TEST_F(PIPCompositorTest, EveryFrameIsDrawnWithTheBackgroundWhereThePictureCannotBe) {
    struct Case {
        const char* name;
        bool filterInstalled, withMask, needTransform, withBackground, withForeground;
        enum { Black, Background, Foreground } expect;
    };
    // The first row has everything in place; each later row spoils one condition. A missing
    // background gives black even though the foreground and mask are there, while the other gaps
    // fall back to the background.
    const Case cases[] = {
        {"the picture in picture", true, true, false, true, true, Case::Foreground},
        {"no background frame", true, true, false, false, true, Case::Black},
        {"second video ended before the section", true, true, false, true, false, Case::Background},
        {"empty slot", false, true, false, true, true, Case::Background},
        {"filter without a mask", true, false, false, true, true, Case::Background},
        {"range outside the section", true, true, true, true, true, Case::Background},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto filter = std::make_shared<QNPIPFilter>();
        if (c.withMask) filter->setMaskImage(makeSolidBuffer(kFrameWidth, kFrameHeight, {255, 255, 255, 255}));
        // Setting null matters as well: it removes the filter of the row before.
        QNPIPFilter::setCurrFilter(c.filterInstalled ? filter : nullptr);
        auto instruction = pipInstruction();
        instruction->setNeedTransform(c.needTransform ? 1 : 0);
        std::map<CMPersistentTrackID, CVPixelBufferRef> frames;
        if (c.withBackground) frames[kBackgroundTrack] = background;
        if (c.withForeground) frames[kForegroundTrack] = foreground;
        const CVPixelBufferRef frame = render(compositor, context, instruction, frames);
        ASSERT_TRUE(frame);
        const BGRAPixel expected = c.expect == Case::Black        ? BGRAPixel{0, 0, 0, 255}
                                   : c.expect == Case::Background ? backgroundColour
                                                                  : foregroundColour;
        // The mask is opaque all over and each source is one colour, so the whole frame must equal
        // a solid buffer; a single leftover marker pixel fails the row.
        EXPECT_EQ(largestDifference(frame, makeSolidBuffer(kFrameWidth, kFrameHeight, expected)), 0);
    }
}

}  // namespace
