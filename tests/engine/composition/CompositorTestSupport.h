#pragma once
// Requests for compositors under test: small BGRA frames, a render context of
// a given size, and a one-pass filter with a known colour change.
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/gl/QNBaseFilter.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "platform/gl/GLProgram.h"
#include "platform/media/AVVideoCompositing.h"
#include "tests/platform/gl/PixelBufferFixtures.h"

inline constexpr size_t kFrameWidth = 64;
inline constexpr size_t kFrameHeight = 36;
inline constexpr CMPersistentTrackID kBackgroundTrack = 1;
inline constexpr CMPersistentTrackID kForegroundTrack = 2;

// Without clearing, as a player's or an export's context: its buffers come
// back with the last frame's pixels (or dirtyThePool's marker).
inline AVVideoCompositionRenderContextPtr renderContextOfSize(double width, double height) {
    return std::make_shared<AVVideoCompositionRenderContext>(CGSizeMake(width, height), nullptr, false);
}

// Takes buffers from the context's pool, fills them with the marker colour
// and hands them back, so that a destination nothing was drawn into shows it.
inline void dirtyThePool(const AVVideoCompositionRenderContextPtr& context, BGRAPixel marker) {
    std::vector<CVPixelBufferRef> taken;
    for (int i = 0; i < 6; ++i) {
        CVPixelBufferRef buffer = context->newPixelBuffer();
        if (!buffer) return;
        auto* bytes = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
        for (size_t y = 0; y < CVPixelBufferGetHeight(buffer); ++y)
            for (size_t x = 0; x < CVPixelBufferGetWidth(buffer); ++x)
                std::memcpy(bytes + y * CVPixelBufferGetBytesPerRow(buffer) + 4 * x, &marker, 4);
        taken.push_back(buffer);
    }
}

inline std::shared_ptr<PPVideoCompositionInstruction> backgroundInstruction() {
    auto instruction = PPVideoCompositionInstruction::initTrackID(
        kCMPersistentTrackID_Invalid, {kBackgroundTrack}, CMTimeRangeMake(kCMTimeZero, CMTimeMake(10, 1)));
    instruction->setBackgroundTrackID(kBackgroundTrack);
    instruction->setVidPixelWidth(kFrameWidth);
    instruction->setVidPixelHeight(kFrameHeight);
    return instruction;
}

inline AVAsynchronousVideoCompositionRequestPtr makeRequest(
    const AVVideoCompositionRenderContextPtr& context, AVVideoCompositionInstructionPtr instruction,
    std::map<CMPersistentTrackID, CVPixelBufferRef> frames, int frameIndex = 0) {
    return std::make_shared<AVAsynchronousVideoCompositionRequest>(context, CMTimeMake(frameIndex, 25),
                                                                   std::move(instruction), std::move(frames));
}

// Composes one frame of backgroundInstruction() with `filter` as the current
// filter, from `source` (nullptr: no source frame), into a pool marked magenta
// so that an undrawn buffer shows. Fails fatally (check with
// ASSERT_NO_FATAL_FAILURE) unless the request finishes within the hang guard
// and is composed.
inline void composeWithCurrentFilter(AVVideoCompositing& compositor, const AVVideoCompositionRenderContextPtr& context,
                                     const std::shared_ptr<QNBaseFilter>& filter, const CVPixelBufferRef& source,
                                     double timeoutSeconds, CVPixelBufferRef& composed) {
    dirtyThePool(context, {255, 0, 255, 255});
    QNBaseFilter::setCurrFilter(filter);
    std::map<CMPersistentTrackID, CVPixelBufferRef> frames;
    if (source) frames[kBackgroundTrack] = source;
    auto request = makeRequest(context, backgroundInstruction(), frames);
    compositor.startVideoCompositionRequest(request);
    ASSERT_TRUE(request->waitUntilFinished(timeoutSeconds));
    ASSERT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Composed);
    composed = request->composedVideoFrame();
}

// Inverts the colours, mixed with the original by the property "mixture".
class InvertFilter : public QNGLBaseFilter {
public:
    InvertFilter()
        : QNGLBaseFilter(
              "precision mediump float; varying vec2 textureCoordinate; uniform sampler2D inputImageTexture;"
              " uniform float mixture;"
              " void main() { vec4 c = texture2D(inputImageTexture, textureCoordinate);"
              " gl_FragColor = vec4(mix(c.rgb, 1.0 - c.rgb, mixture), c.a); }") {
        defineProperty("mixture", 1.0);
    }

protected:
    void renderInner(const CVPixelBufferRef&, const CVPixelBufferRef&) override {
        glUniform1f(getFilterProgram()->uniformIndex("mixture"), static_cast<float>(propertyValue("mixture")));
    }
};
