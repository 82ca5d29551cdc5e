#pragma once
// The check shared by the second-source filters' compositor tests: a frame
// drawn on the processor (where the filter can) or through the shader looks
// the same, the shader's frame of the BGRA a decoder gives, converted as the
// encoder converts it where the render context takes NV12.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/media/PixelConversion.h"
#include "tests/engine/composition/CompositorTestSupport.h"
#include "tests/support/media/PlaneDifference.h"
#include "tools/common/QNSecondSourceFilter.h"

// A decoder's NV12 frame of a BGRA picture, and the BGRA frame a decoder
// gives for that NV12 frame.
inline CVPixelBufferRef videoRangeOf(const CVPixelBufferRef& bgra) {
    CVPixelBufferRef frame;
    EXPECT_EQ(CVPixelBufferCreate(bgra->width(), bgra->height(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &frame), 0);
    convertBGRAToNV12(bgra->baseAddressOfPlane(0), bgra->bytesPerRowOfPlane(0), int(bgra->width()), int(bgra->height()),
                      frame->baseAddressOfPlane(0), frame->bytesPerRowOfPlane(0), frame->baseAddressOfPlane(1),
                      frame->bytesPerRowOfPlane(1));
    return frame;
}
inline CVPixelBufferRef decodedBGRAOf(const CVPixelBufferRef& nv12) {
    CVPixelBufferRef frame;
    EXPECT_EQ(CVPixelBufferCreate(nv12->width(), nv12->height(), kCVPixelFormatType_32BGRA, &frame), 0);
    convertNV12ToBGRA(nv12->baseAddressOfPlane(0), nv12->bytesPerRowOfPlane(0), nv12->baseAddressOfPlane(1),
                      nv12->bytesPerRowOfPlane(1), int(nv12->width()), int(nv12->height()), frame->baseAddressOfPlane(0),
                      frame->bytesPerRowOfPlane(0));
    return frame;
}

struct SecondSourceRoute {
    long kind;  // 2: the second picture is a video, `second` its frame
    bool masked, nv12Destination, onProcessor;
};

// `filter` draws `source` (and `second`) on the processor exactly when the
// route says so, asks the decoder for NV12 unless masked, and its compositor's
// frame at `size` is `reference` within 1: in NV12 where the render context
// takes it and the processor drew, in BGRA otherwise.
inline void expectComposedAsTheShaderDrew(const std::shared_ptr<QNSecondSourceFilter>& filter,
                                          AVVideoCompositing& compositor, CGSize size, const SecondSourceRoute& route,
                                          const CVPixelBufferRef& source, const CVPixelBufferRef& second,
                                          const CVPixelBufferRef& reference) {
    const CVPixelBufferRef probe =
        route.nv12Destination ? videoRangeOf(reference) : makeSolidBuffer(kFrameWidth, kFrameHeight, {0, 0, 0, 0});
    EXPECT_EQ(filter->renderOnProcessor(probe, source, route.kind == 2 ? second : nullptr), route.onProcessor);

    QNBaseFilter::setCurrFilter(filter);
    const auto formats = compositor.sourcePixelBufferAttributes().pixelFormatTypes;
    EXPECT_EQ(std::count(formats.begin(), formats.end(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange),
              route.masked ? 0 : 1);
    const auto context = std::make_shared<AVVideoCompositionRenderContext>(size, nullptr, true, route.nv12Destination);
    compositor.renderContextChanged(context);
    auto instruction = backgroundInstruction();
    instruction->setForegroundTrackID(kForegroundTrack);
    std::map<CMPersistentTrackID, CVPixelBufferRef> frames{{kBackgroundTrack, source}};
    if (route.kind == 2) frames[kForegroundTrack] = second;
    auto request = makeRequest(context, instruction, frames);
    compositor.startVideoCompositionRequest(request);
    ASSERT_TRUE(request->waitUntilFinished(120));
    ASSERT_EQ(request->status(), AVAsynchronousVideoCompositionRequest::Status::Composed);
    const CVPixelBufferRef frame = request->composedVideoFrame();
    // The shader route draws BGRA, which the encoder converts.
    const bool videoRange = route.nv12Destination && route.onProcessor;
    ASSERT_EQ(frame->pixelFormatType(),
              videoRange ? kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange : kCVPixelFormatType_32BGRA);
    if (videoRange) {
        const CVPixelBufferRef expected = videoRangeOf(reference);
        for (size_t plane = 0; plane < 2; ++plane)
            EXPECT_LE(planeDifference(frame, expected, plane).max, 1) << "plane " << plane;
    } else {
        EXPECT_LE(largestDifference(frame, reference), 1);
    }
}
