/*
 * Produces one frame per composition request by trying the most direct way first and falling back
 * step by step. A video-range source is drawn or copied straight into a video-range frame if the
 * render context takes one; otherwise it is converted to BGRA and joins the common path. There the
 * subclass draws the effect, and whatever it does not draw is rendered upright through the
 * instruction's transform.
 */
#include "tools/common/QNPathVideoCompositor.h"

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "platform/media/PixelConversion.h"

namespace {

constexpr OSType kVideoRange = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;

}  // namespace

AVPixelBufferAttributes QNPathVideoCompositor::sourcePixelBufferAttributes() const {
    AVPixelBufferAttributes attributes = PPCommonVideoCompositor::sourcePixelBufferAttributes();
    // Added to the base class's formats rather than replacing them, so sources in those formats
    // are still accepted.
    if (drawsVideoRangeFrames()) attributes.pixelFormatTypes.push_back(kVideoRange);
    return attributes;
}

CVPixelBufferRef QNPathVideoCompositor::newVideoRangeFrame(const AVAsynchronousVideoCompositionRequest& request,
                                                          const CVPixelBufferRef& source, bool effect) {
    const AVVideoCompositionRenderContextPtr context = renderContext();
    // An empty result from this method is no error; it sends the caller on to the BGRA path.
    if (!context || !context->acceptsVideoRangeFrames()) return nullptr;
    const auto instruction = instructionOf(request);
    const bool upright = !instruction || CGAffineTransformIsIdentity(instruction->transform());
    // The plane copy below cannot rotate or move a picture, so an upright frame with a real
    // transform is left to the image renderer.
    if (!effect && !upright) return nullptr;
    CVPixelBufferRef frame = context->newVideoRangePixelBuffer();
    // Both the copy and the effect work on equal sizes, and nothing here scales.
    if (!frame || frame->width() != source->width() || frame->height() != source->height()) return nullptr;
    if (effect) return renderVideoRangePixelBuffer(frame, source, request.compositionTime()) ? frame : nullptr;
    // Each buffer passes its own bytes per row, since the row padding of source and destination
    // may differ.
    copyNV12(source->baseAddressOfPlane(0), source->bytesPerRowOfPlane(0), source->baseAddressOfPlane(1),
             source->bytesPerRowOfPlane(1), int(source->width()), int(source->height()), frame->baseAddressOfPlane(0),
             frame->bytesPerRowOfPlane(0), frame->baseAddressOfPlane(1), frame->bytesPerRowOfPlane(1));
    return frame;
}

CVPixelBufferRef QNPathVideoCompositor::newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                                              NSErrorPtr* error) {
    const auto instruction = instructionOf(request);
    CVPixelBufferRef source;
    if (instruction) source = request.sourceFrameByTrackID(instruction->backgroundTrackID());
    // Without an instruction there is no track to ask for, so source stays empty and the frame
    // ends up black.
    const bool effect = instruction && !instruction->needTransform();
    if (source && source->pixelFormatType() == kVideoRange) {
        if (CVPixelBufferRef frame = newVideoRangeFrame(request, source, effect)) return frame;
        // From here on source is the BGRA copy, which the drawing below works from.
        if (!(source = bgraSourceOf(source))) {
            if (error) {
                *error = NSError::make(PPVideoCompositorErrorDomain, PPVideoCompositorErrorNoDestinationBuffer,
                                       "No buffer could be had to convert the source frame into.");
            }
            return nullptr;
        }
    }
    // Fetched only now, so a frame finished in video range takes no BGRA destination.
    CVPixelBufferRef destination = newDestinationBuffer(error);
    if (!destination) return nullptr;
    if (!source) {
        PPGenericRenderer::fillOpaqueBlack(destination);
        return destination;
    }
    // The subclass is asked only inside the effect range; if it returns false, the upright picture
    // is drawn into the same destination.
    if (!effect || !renderPixelBuffer(destination, source, request.compositionTime()))
        ciimageRenderer()->renderPixelBuffer(destination, source,
                                             instruction ? instruction->transform() : CGAffineTransformIdentity);
    return destination;
}
