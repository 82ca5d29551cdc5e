#include "engine/composition/PPFilterVideoCompositor.h"

#include "engine/composition/PPVideoCompositionInstruction.h"
#include "engine/gl/QNBaseFilter.h"
#include "platform/media/PixelConversion.h"

PPFilterVideoCompositor::PPFilterVideoCompositor() : filterRenderer_(std::make_shared<PPFilterRenderer>()) {}

AVPixelBufferAttributes PPFilterVideoCompositor::sourcePixelBufferAttributes() const {
    AVPixelBufferAttributes attributes = PPCommonVideoCompositor::sourcePixelBufferAttributes();
    const auto filter = QNBaseFilter::getCurrFilter();
    if (filter && filter->isPointwise())
        attributes.pixelFormatTypes.push_back(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    return attributes;
}

CVPixelBufferRef PPFilterVideoCompositor::bgraSource(const CVPixelBufferRef& source) {
    if (!source || source->pixelFormatType() != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange) return source;
    const CVPixelBufferPoolAttributes& attributes = CVPixelBufferPoolGetAttributes(bgraSourcePool_);
    if (!bgraSourcePool_ || attributes.width != source->width() || attributes.height != source->height())
        CVPixelBufferPoolCreate(source->width(), source->height(), kCVPixelFormatType_32BGRA, 0, &bgraSourcePool_);
    CVPixelBufferRef converted;
    if (CVPixelBufferPoolCreatePixelBuffer(bgraSourcePool_, &converted) != kCVReturnSuccess) return nullptr;
    convertNV12ToBGRA(source->baseAddressOfPlane(0), source->bytesPerRowOfPlane(0), source->baseAddressOfPlane(1),
                      source->bytesPerRowOfPlane(1), int(source->width()), int(source->height()),
                      converted->baseAddressOfPlane(0), converted->bytesPerRowOfPlane(0));
    return converted;
}

CVPixelBufferRef PPFilterVideoCompositor::newRenderedPixelBuffer(const AVAsynchronousVideoCompositionRequest& request,
                                                                 NSErrorPtr* error) {
    const auto instruction = instructionOf(request);
    CVPixelBufferRef source;
    if (instruction) {
        source = request.sourceFrameByTrackID(instruction->backgroundTrackID());
    } else if (const auto trackIDs = request.sourceTrackIDs(); !trackIDs.empty()) {
        source = request.sourceFrameByTrackID(trackIDs.front());
    }
    if (source && !(instruction && instruction->needTransform())) {
        if (CVPixelBufferRef frame = newVideoRangeFrameThroughCurrentFilter(source)) return frame;
    }
    if (source && !(source = bgraSource(source))) {
        if (error) {
            *error = NSError::make(PPVideoCompositorErrorDomain, PPVideoCompositorErrorNoDestinationBuffer,
                                   "No buffer could be had to convert the source frame into.");
        }
        return nullptr;
    }
    CVPixelBufferRef destination = newDestinationBuffer(error);
    if (!destination) return nullptr;

    const CGAffineTransform transform = instruction ? instruction->transform() : CGAffineTransformIdentity;
    if (!source) {
        PPGenericRenderer::fillOpaqueBlack(destination);
    } else if (instruction && instruction->needTransform()) {
        filterRenderer_->renderPixelBuffer(destination, source, transform);
    } else if (!renderThroughCurrentFilter(destination, source)) {
        filterRenderer_->renderPixelBuffer(destination, source, transform);
    }
    return destination;
}

bool PPFilterVideoCompositor::renderThroughCurrentFilter(const CVPixelBufferRef& destination,
                                                         const CVPixelBufferRef& source) {
    return filterRenderer_->renderPixelBuffer(destination, source);
}

CVPixelBufferRef PPFilterVideoCompositor::newVideoRangeFrameThroughCurrentFilter(const CVPixelBufferRef& source) {
    const AVVideoCompositionRenderContextPtr context = renderContext();
    if (!context || !context->acceptsVideoRangeFrames()) return nullptr;
    CVPixelBufferRef frame = context->newVideoRangePixelBuffer();
    return frame && filterRenderer_->renderVideoRangePixelBuffer(frame, source) ? frame : nullptr;
}
