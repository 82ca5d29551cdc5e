/*
 * Renders each frame by trying the cheapest path first and falling back step by step. A
 * video-range frame through the filter comes first; failing that, the source is made BGRA, a
 * destination is chosen at the context's scale or at full size, and the filter draws into it. A
 * plain copy through the instruction's transform covers the frames the filter does not draw. The
 * filter and the scale are settled once near the top of newRenderedPixelBuffer, and the later
 * steps depend on those same values.
 */
#include "engine/composition/PPFilterVideoCompositor.h"

#include <cmath>

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/gl/QNBaseFilter.h"
#include "platform/media/AVVideoComposition.h"
#include "platform/media/CVPixelBufferPoolEnsure.h"

PPFilterVideoCompositor::PPFilterVideoCompositor() : filterRenderer_(std::make_shared<PPFilterRenderer>()) {}

AVPixelBufferAttributes PPFilterVideoCompositor::sourcePixelBufferAttributes() const {
    AVPixelBufferAttributes attributes = PPCommonVideoCompositor::sourcePixelBufferAttributes();
    // The slot is read again for each frame, so a source may arrive as NV12 for a filter that
    // cannot take it; newRenderedPixelBuffer has to handle both layouts.
    const auto filter = QNBaseFilter::getCurrFilter();
    if (filter && (filter->isPointwise() || filter->drawsVideoRangeFrames()))
        attributes.pixelFormatTypes.push_back(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    return attributes;
}

CVPixelBufferRef PPFilterVideoCompositor::newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                                                 NSErrorPtr* error) {
    const auto instruction = instructionOf(request);
    CVPixelBufferRef source;
    // Without an instruction of the effect tools' type the first source track is used; with no
    // tracks either, source stays empty and the frame becomes black.
    if (instruction) {
        source = request.sourceFrameByTrackID(instruction->backgroundTrackID());
    } else if (const auto trackIDs = request.sourceTrackIDs(); !trackIDs.empty()) {
        source = request.sourceFrameByTrackID(trackIDs.front());
    }
    const bool copyOnly = instruction && instruction->needTransform();
    // One read: a filter installed meanwhile waits for the next frame, with its own size rule.
    const std::shared_ptr<QNBaseFilter> filter = copyOnly ? nullptr : QNBaseFilter::getCurrFilter();
    // Tried before the BGRA conversion so that an NV12 source is used as decoded. An empty result
    // is no error, only a sign to go on below.
    if (source && filter) {
        if (CVPixelBufferRef frame = newVideoRangeFrameThroughFilter(filter, source)) return frame;
    }
    // Testing source first lets a missing frame go on to the black fill; only a failed conversion
    // ends here.
    if (source && !(source = bgraSourceOf(source))) {
        if (error) {
            *error = NSError::make(PPVideoCompositorErrorDomain, PPVideoCompositorErrorNoDestinationBuffer,
                                   "No buffer could be had to convert the source frame into.");
        }
        return nullptr;
    }
    const AVVideoCompositionRenderContextPtr context = renderContext();
    double scale = context ? context->renderScale() : 1.0;
    // The negated test also catches NaN, which becomes 1 just as 0, negative values and values of
    // 1 or more do.
    if (!(scale > 0 && scale < 1)) scale = 1.0;
    // scale is below 1 only when a context supplied it, so fullSize implies that context is not
    // null.
    const bool fullSize = scale < 1 && source && filter && !filter->drawsScaled();
    CVPixelBufferRef destination = fullSize ? newFullSizeBuffer(*context, error) : newDestinationBuffer(error);
    if (!destination) return nullptr;
    // The transform and drawAtScale below must match the full-size destination, so both have to
    // see 1.
    if (fullSize) scale = 1.0;

    // The instruction's transform is in render-size pixels.
    CGAffineTransform transform = instruction ? instruction->transform() : CGAffineTransformIdentity;
    // Scaling is applied after the instruction's transform: at 0.5, a shift of 100 pixels becomes
    // 50.
    if (scale < 1) transform = CGAffineTransformConcat(transform, CGAffineTransformMakeScale(scale, scale));
    if (!source) {
        PPGenericRenderer::fillOpaqueBlack(destination);
        return destination;
    }
    bool drawn = false;
    if (filter) QNBaseFilter::drawAtScale(scale, [&] { drawn = renderThroughFilter(filter, destination, source); });
    // Reached with no filter, in a copy-only range, or when the filter reported failure.
    if (!drawn) filterRenderer_->renderPixelBuffer(destination, source, transform);
    return destination;
}

bool PPFilterVideoCompositor::renderThroughFilter(const std::shared_ptr<QNBaseFilter>& filter,
                                                  const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    return filterRenderer_->renderPixelBuffer(filter, destination, source);
}

CVPixelBufferRef PPFilterVideoCompositor::newVideoRangeFrameThroughFilter(const std::shared_ptr<QNBaseFilter>& filter,
                                                                          const CVPixelBufferRef& source) {
    const AVVideoCompositionRenderContextPtr context = renderContext();
    if (!context || !context->acceptsVideoRangeFrames()) return nullptr;
    CVPixelBufferRef frame = context->newVideoRangePixelBuffer();
    // A filter that draws these frames itself does not fall back to the cube: if it fails, the
    // frame is dropped and the caller goes on to BGRA.
    if (frame && filter->drawsVideoRangeFrames()) return filter->drawVideoRangePixelBuffer(frame, source) ? frame : nullptr;
    return frame && filterRenderer_->renderVideoRangePixelBuffer(filter, frame, source) ? frame : nullptr;
}

CVPixelBufferRef PPFilterVideoCompositor::newFullSizeBuffer(const AVVideoCompositionRenderContext& context,
                                                            NSErrorPtr* error) {
    const auto& composition = context.videoComposition();
    if (!composition) return newDestinationBuffer(error);
    // Rounded down but at least 1: 1080.7 gives 1080 and 0.4 gives 1.
    const auto width = static_cast<size_t>(std::max(1.0, std::floor(composition->renderSize().width)));
    const auto height = static_cast<size_t>(std::max(1.0, std::floor(composition->renderSize().height)));
    CVPixelBufferPoolRef pool;
    {
        // The lock covers updating the shared pool and taking a handle to it; the buffer is made
        // from that handle after the lock is released.
        std::lock_guard guard(fullSizePoolMutex_);
        CVPixelBufferPoolEnsure(fullSizePool_, width, height, kCVPixelFormatType_32BGRA, 0);
        pool = fullSizePool_;
    }
    CVPixelBufferRef buffer;
    if (!pool || CVPixelBufferPoolCreatePixelBuffer(pool, &buffer) != kCVReturnSuccess) {
        if (error) {
            *error = NSError::make(PPVideoCompositorErrorDomain, PPVideoCompositorErrorNoDestinationBuffer,
                                   "No full-size destination pixel buffer could be made.");
        }
        return nullptr;
    }
    return buffer;
}
