// The Distortion and Reflection compositors never hand back a pool buffer
// that nothing was drawn into.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/gl/QNBaseFilter.h"
#include "tests/engine/composition/CompositorTestSupport.h"
#include "tools/effects/QNEffectCompositors.h"

namespace {

constexpr BGRAPixel marker{255, 0, 255, 255};

// Hands the pool buffers back dirty, so an undrawn destination would show the marker.
void dirtyThePool(const AVVideoCompositionRenderContextPtr& context) {
    std::vector<CVPixelBufferRef> taken;
    for (int i = 0; i < 6; ++i) {
        CVPixelBufferRef buffer = context->newPixelBuffer();
        ASSERT_TRUE(buffer);
        auto* bytes = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
        for (size_t y = 0; y < CVPixelBufferGetHeight(buffer); ++y)
            for (size_t x = 0; x < CVPixelBufferGetWidth(buffer); ++x)
                std::memcpy(bytes + y * CVPixelBufferGetBytesPerRow(buffer) + 4 * x, &marker, 4);
        taken.push_back(buffer);
    }
}

TEST(EffectCompositors, EveryFrameIsDrawnBlackSourceOrCopy) {
    QNRegisterEffectCompositorClasses();
    const CVPixelBufferRef source = makeBGRABuffer(kFrameWidth, kFrameHeight, [](size_t x, size_t y) {
        return BGRAPixel{static_cast<int>(x * 3), static_cast<int>(y * 5), 120, 255};
    });
    struct Case {
        const char* name;
        bool filterInstalled;
        bool needTransform;
        bool withSource;
        bool expectSource;  // else opaque black
    };
    const Case cases[] = {
        {"no source frame", true, false, false, false},
        {"no filter installed", false, false, true, true},
        {"range outside the effect", true, true, true, true},
    };
    for (const char* className : {"QNDistortVideoCompositor", "QNMirrorVideoCompositor"}) {
        auto compositor = AVVideoCompositingRegistry::create(className);
        ASSERT_TRUE(compositor) << className;
        auto context = renderContextOfSize(kFrameWidth, kFrameHeight);
        compositor->renderContextChanged(context);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(className) + ": " + c.name);
            dirtyThePool(context);
            QNBaseFilter::setCurrFilter(c.filterInstalled ? std::make_shared<InvertFilter>() : nullptr);
            auto instruction = backgroundInstruction();
            instruction->setNeedTransform(c.needTransform ? 1 : 0);
            std::map<CMPersistentTrackID, CVPixelBufferRef> frames;
            if (c.withSource) frames[kBackgroundTrack] = source;
            auto request = makeRequest(context, instruction, frames);
            compositor->startVideoCompositionRequest(request);
            ASSERT_TRUE(request->waitUntilFinished(10));
            ASSERT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Composed);
            const CVPixelBufferRef expected =
                c.expectSource ? source : makeSolidBuffer(kFrameWidth, kFrameHeight, {0, 0, 0, 255});
            EXPECT_EQ(largestDifference(request->composedVideoFrame(), expected), 0);
        }
    }
    QNBaseFilter::setCurrFilter(nullptr);
}

}  // namespace
