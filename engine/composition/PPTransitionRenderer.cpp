/*
 * Feeds two clips to the installed transitioner, first redrawing a clip through Core Image when
 * its flag asks for it. Redrawn clips live in pooled buffers, with a mutex guarding the pools
 * against concurrent requests. The returned value tells whether a transitioner was found, not
 * whether it managed to draw.
 */
#include "engine/composition/PPTransitionRenderer.h"

#include <cmath>

#include "engine/composition/PPTranstioner.h"
#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIImage.h"
#include "platform/media/CVPixelBufferPoolEnsure.h"

bool PPTransitionRenderer::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& from,
                                             const CVPixelBufferRef& to) {
    const std::shared_ptr<PPTranstioner> transtioner = PPTranstioner::getCurrTranstioner();
    if (!transtioner) return false;
    transtioner->renderPixelBuffer(destination, from, to);
    return true;
}

bool PPTransitionRenderer::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& from,
                                             const CVPixelBufferRef& to, bool needFromTF, CGAffineTransform fromTF,
                                             bool needToTF, CGAffineTransform toTF) {
    const std::shared_ptr<PPTranstioner> transtioner = PPTranstioner::getCurrTranstioner();
    if (!transtioner) return false;
    // A failed copy gives null rather than the untransformed clip; the transitioner then has no
    // texture for that side and draws no transition.
    const CVPixelBufferRef fromFrame = needFromTF ? transformedCopy(from, fromTF, fromPool_) : from;
    const CVPixelBufferRef toFrame = needToTF ? transformedCopy(to, toTF, toPool_) : to;
    transtioner->renderPixelBuffer(destination, fromFrame, toFrame);
    return true;
}

CVPixelBufferRef PPTransitionRenderer::transformedCopy(const CVPixelBufferRef& source, CGAffineTransform transform,
                                                       CVPixelBufferPoolRef& pool) {
    if (!source) return nullptr;
    CIImageRef image = CIImage::imageWithCVPixelBuffer(source);
    if (!image) return nullptr;
    image = image->imageByApplyingTransform(transform);
    const CGRect extent = image->extent();
    // Rotation arithmetic can leave an extent such as 1079.9999, which rounds to 1080 where a
    // plain cast would give 1079.
    const double width = std::round(extent.size.width);
    const double height = std::round(extent.size.height);
    // The negated test also rejects NaN, and the upper limits catch infinite extents before the
    // casts to size_t.
    if (!(width >= 1 && height >= 1) || width > 16384 || height > 16384) return nullptr;
    CVPixelBufferRef copy;
    {
        // A fresh frame-sized block per frame cost its page faults each time.
        std::lock_guard lock(poolsMutex_);
        // Only taking the buffer needs the lock. The render below runs after it is released, so a
        // slow draw does not hold up another thread's request.
        copy = CVPixelBufferPoolTake(pool, static_cast<size_t>(width), static_cast<size_t>(height),
                                     kCVPixelFormatType_32BGRA, 0);
        if (!copy) return nullptr;
    }
    // The whole extent, moved to the origin, fills the new buffer.
    ciContext()->render(image->imageByApplyingTransform(
                            CGAffineTransformMakeTranslation(-extent.origin.x, -extent.origin.y)),
                        copy);
    return copy;
}
