#pragma once
// Draws a frame through the process-wide current filter (QNBaseFilter). The
// renderer takes its own reference to the filter for the frame, so the main
// thread may swap the slot while a frame renders.
//
// A pointwise filter goes through a colour cube instead of its shader, turned
// or flipped as its quad turns the source, at the source's size or smaller:
// the renderer samples the filter into a cube on its rendering thread
// whenever the filter or its parameters changed, and keeps the last whole
// cube; a frame never sees a cube being built. Frames of any other filter,
// or drawn larger than the source, take the filter's own path.
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/composition/PPGenericRenderer.h"

class QNBaseFilter;
class QNColorCube;

class PPFilterRenderer : public PPGenericRenderer {
public:
    // Destination first, source second. False when no filter is installed
    // (nothing drawn) or the filter reported that it could not draw the frame
    // (the destination then holds no usable picture).
    bool renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source);
    // The same through the given filter (one the caller read from the slot).
    bool renderPixelBuffer(const std::shared_ptr<QNBaseFilter>& filter, const CVPixelBufferRef& destination,
                           const CVPixelBufferRef& source);
    using PPGenericRenderer::renderPixelBuffer;
    // The source through the current filter's cube straight into a
    // video-range NV12 destination (QNColorCube::applyToVideoRange), turned as
    // the filter turns it; false, drawing nothing, where renderPixelBuffer
    // would not use the cube or the sizes are odd.
    bool renderVideoRangePixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source);
    bool renderVideoRangePixelBuffer(const std::shared_ptr<QNBaseFilter>& filter, const CVPixelBufferRef& destination,
                                     const CVPixelBufferRef& source);

    // The cube for the filter at its present parameters, sampled now when
    // the kept one is stale; empty for a filter that is not pointwise or
    // could not draw.
    std::shared_ptr<const QNColorCube> colorCubeForFilter(const std::shared_ptr<QNBaseFilter>& filter);

private:
    std::mutex cubeMutex_;
    std::weak_ptr<QNBaseFilter> cubeFilter_;
    uint64_t cubeGeneration_ = 0;
    std::shared_ptr<const QNColorCube> cube_;
};
