/*
 * Produces each output frame of a second-source composition from the tracks its instruction names.
 * It tries the filter without GL first, then the filter's GL render, and falls back to the source
 * alone, turned upright. The filter is not held here but read from QNBaseFilter for each frame, so
 * the screen's changes show without a new composition.
 */
#include "tools/common/QNSecondSourceVideoCompositor.h"

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/gl/QNGLContext.h"
#include "tools/common/QNSecondSourceFilter.h"

// Adds to the base class's formats only while the current filter takes video-range frames; the
// cast gives null for no filter or one of another kind.
AVPixelBufferAttributes QNSecondSourceVideoCompositor::sourcePixelBufferAttributes() const {
    AVPixelBufferAttributes attributes = PPCommonVideoCompositor::sourcePixelBufferAttributes();
    const auto filter = std::dynamic_pointer_cast<QNSecondSourceFilter>(QNBaseFilter::getCurrFilter());
    if (filter && filter->takesVideoRangeSources())
        attributes.pixelFormatTypes.push_back(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    return attributes;
}

CVPixelBufferRef QNSecondSourceVideoCompositor::newFrameOnProcessor(QNSecondSourceFilter& filter,
                                                                    const CVPixelBufferRef& source,
                                                                    const CVPixelBufferRef& second) {
    const AVVideoCompositionRenderContextPtr context = renderContext();
    if (!context) return nullptr;
    CVPixelBufferRef frame = context->acceptsVideoRangeFrames() ? context->newVideoRangePixelBuffer()
                                                                : context->newPixelBuffer();
    // Null here is not an error: it sends the caller on to the GL route.
    return frame && filter.renderOnProcessor(frame, source, second) ? frame : nullptr;
}

CVPixelBufferRef QNSecondSourceVideoCompositor::newRenderedPixelBuffer(
    const AVAsynchronousVideoCompositionRequest& request, NSErrorPtr* error) {
    const auto instruction = instructionOf(request);
    CVPixelBufferRef source;
    CVPixelBufferRef second;
    if (instruction) {
        source = request.sourceFrameByTrackID(instruction->backgroundTrackID());
        if (instruction->foregroundTrackID() != kCMPersistentTrackID_Invalid)
            second = request.sourceFrameByTrackID(instruction->foregroundTrackID());
    }
    const bool copyOnly = instruction && instruction->needTransform();
    // One read: the frame is drawn by one filter whichever route it takes.
    const auto filter =
        copyOnly ? nullptr : std::dynamic_pointer_cast<QNSecondSourceFilter>(QNBaseFilter::getCurrFilter());
    if (source && filter) {
        if (CVPixelBufferRef frame = newFrameOnProcessor(*filter, source, second)) return frame;
    }
    // Every other route draws BGRA.
    source = bgraSourceOf(source);
    second = bgraSourceOf(second);
    CVPixelBufferRef destination = newDestinationBuffer(error);
    if (!destination) return nullptr;
    const CGAffineTransform transform = instruction ? instruction->transform() : CGAffineTransformIdentity;
    // Also reached without an instruction, as no track was asked for a frame; the output is then
    // black instead of failed.
    if (!source) {
        PPGenericRenderer::fillOpaqueBlack(destination);
        return destination;
    }
    bool drawn = false;
    if (filter) {
        drawn = QNBaseFilter::drawReportingFailure([&] {
            // One section for the whole frame: settings and placement never
            // change between its passes.
            auto section = QNGLContext::useImageProcessingContext();
            filter->render(destination, source, second);
        });
    }
    // Covers copy-only ranges, no matching filter, and frames the filter reported as not drawn,
    // such as those after the second video's end.
    if (!drawn) ciimageRenderer()->renderPixelBuffer(destination, source, transform);
    return destination;
}
