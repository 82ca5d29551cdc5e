/*
 * Chooses, frame by frame, how a filter is drawn. A multi-pass filter with a bound input size is
 * drawn as bound, directly between video-range frames where filter and render context allow it,
 * and other filters go to the base class. videoRangeDrawingOf makes the video-range decision for
 * both the advertised source formats and the drawing, so the two agree on which filters qualify.
 */
#include "tools/effects/QNEffectCompositors.h"

#include <algorithm>

#include "engine/gl/KKGLBaseFilter.h"
#include "engine/gl/QNVideoRangeWarp.h"
#include "platform/media/AVVideoCompositing.h"

namespace {

// The filter as bound multi-pass drawing between video-range frames, or null.
QNVideoRangeDrawing* videoRangeDrawingOf(const std::shared_ptr<QNBaseFilter>& filter) {
    // A null filter fails this cast too. An input size below 1 in either direction counts as not
    // bound.
    const auto* multiPass = dynamic_cast<const KKGLBaseFilter*>(filter.get());
    if (!multiPass || multiPass->inputTextureSize().width < 1 || multiPass->inputTextureSize().height < 1)
        return nullptr;
    // The result points into the filter and owns nothing, so it may be used only while the caller
    // holds the filter.
    auto* drawing = dynamic_cast<QNVideoRangeDrawing*>(filter.get());
    return drawing && drawing->drawsVideoRange() ? drawing : nullptr;
}

}  // namespace

AVPixelBufferAttributes QNMultiPassFilterVideoCompositor::sourcePixelBufferAttributes() const {
    AVPixelBufferAttributes attributes = PPFilterVideoCompositor::sourcePixelBufferAttributes();
    auto& formats = attributes.pixelFormatTypes;
    // The format is added to the base class's list, not put in its place, so the BGRA way stays
    // open; the search avoids listing it twice.
    if (videoRangeDrawingOf(QNBaseFilter::getCurrFilter()) &&
        std::find(formats.begin(), formats.end(), kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange) == formats.end())
        formats.push_back(kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    return attributes;
}

CVPixelBufferRef QNMultiPassFilterVideoCompositor::newVideoRangeFrameThroughFilter(
    const std::shared_ptr<QNBaseFilter>& filter, const CVPixelBufferRef& source) {
    QNVideoRangeDrawing* drawing = videoRangeDrawingOf(filter);
    const AVVideoCompositionRenderContextPtr context = renderContext();
    if (!drawing || !context || !context->acceptsVideoRangeFrames()) return nullptr;
    CVPixelBufferRef frame = context->newVideoRangePixelBuffer();
    // The frame is returned only after a successful draw; a failed draw gives null, never a
    // half-filled buffer.
    return frame && drawing->drawVideoRangeAsBound(frame, source) ? frame : nullptr;
}

bool QNMultiPassFilterVideoCompositor::renderThroughFilter(const std::shared_ptr<QNBaseFilter>& filter,
                                                           const CVPixelBufferRef& destination,
                                                           const CVPixelBufferRef& source) {
    const auto multiPass = std::dynamic_pointer_cast<KKGLBaseFilter>(filter);
    const CGSize bound = multiPass ? multiPass->inputTextureSize() : CGSizeZero;
    if (!multiPass || bound.width < 1 || bound.height < 1)
        return PPFilterVideoCompositor::renderThroughFilter(filter, destination, source);
    // The generic frame call would rebind the filter to the stored frame;
    // drawing as bound keeps the binding.
    return multiPass->drawAsBound(destination, source);
}

// The strings are lookup keys: QNDistortVC::buildComposition passes the first one, so a renamed
// class must keep its key or change it there too.
void QNRegisterEffectCompositorClasses() {
    AVVideoCompositingRegistry::registerClass<QNDistortVideoCompositor>("QNDistortVideoCompositor");
    AVVideoCompositingRegistry::registerClass<QNMirrorVideoCompositor>("QNMirrorVideoCompositor");
}
