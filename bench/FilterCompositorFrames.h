/*
 * Measures whole requests back to back: the caller makes its filter current, then the loop builds
 * one compositor, one instruction and one source image, and starts the next request only after the
 * last has finished. Time per iteration is therefore the latency of a full request, with no
 * overlap between frames.
 */
#pragma once
// What the compositor benchmarks share: a BGRA gradient frame, and a loop
// that sends it through PPFilterVideoCompositor (with whatever filter is
// current) one request at a time, one benchmark iteration per frame.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "engine/composition/PPFilterVideoCompositor.h"
#include "engine/composition/PPVideoCompositionInstruction.h"
#include "platform/media/AVVideoCompositing.h"

// Channels wrap at 256, so pixel (300, 10) gets blue 44, green 10, red 54; alpha stays opaque.
inline CVPixelBufferRef makeGradientFrame(size_t width, size_t height) {
    CVPixelBufferRef buffer;
    CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &buffer);
    for (size_t y = 0; y < height; ++y) {
        // Step by the buffer's own stride, since rows may be padded beyond 4 * width bytes.
        uint8_t* row = buffer->baseAddressOfPlane(0) + y * buffer->bytesPerRowOfPlane(0);
        for (size_t x = 0; x < width; ++x) {
            row[4 * x + 0] = static_cast<uint8_t>(x);
            row[4 * x + 1] = static_cast<uint8_t>(y);
            row[4 * x + 2] = static_cast<uint8_t>(x + y);
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

inline void composeFramesThroughFilterCompositor(benchmark::State& state, size_t width, size_t height,
                                                 double requestTimeoutSeconds) {
    auto compositor = std::make_shared<PPFilterVideoCompositor>();
    compositor->renderContextChanged(
        std::make_shared<AVVideoCompositionRenderContext>(CGSizeMake(width, height), nullptr));
    // Track 1 must match the background track and the request's source map below. The 1000 s range
    // covers frames 0 to 29999 at 1/30 s each.
    auto instruction =
        PPVideoCompositionInstruction::initTrackID(0, {1}, CMTimeRangeMake(kCMTimeZero, CMTimeMake(1000, 1)));
    instruction->setBackgroundTrackID(1);
    const CVPixelBufferRef source = makeGradientFrame(width, height);
    int64_t frame = 0;
    for (auto _ : state) {
        auto request = std::make_shared<AVAsynchronousVideoCompositionRequest>(
            compositor->renderContext(), CMTimeMake(frame++, 30), instruction,
            std::map<CMPersistentTrackID, CVPixelBufferRef>{{1, source}});
        compositor->startVideoCompositionRequest(request);
        // A request still unfinished at the timeout fails the status check and ends the run with
        // an error.
        request->waitUntilFinished(requestTimeoutSeconds);
        if (request->status() != AVAsynchronousVideoCompositionRequest::Status::Composed) {
            state.SkipWithError("a request was not composed");
            break;
        }
        benchmark::DoNotOptimize(request->composedVideoFrame()->data());
    }
    state.SetItemsProcessed(state.iterations());
}
