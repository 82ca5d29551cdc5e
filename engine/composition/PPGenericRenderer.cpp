/*
 * Copies frames between pixel buffers through Core Image and supplies the two contexts that the
 * derived renderers draw with. The Core Image context is built on the GL context, so asking for it
 * creates both. A copy runs from the source buffer to an image, through the transform, into the
 * destination; when no image can be had, the CPU fills the destination instead.
 */
#include "engine/composition/PPGenericRenderer.h"

#include <cstring>

#include "platform/coreimage/CIContext.h"
#include "platform/coreimage/CIImage.h"
#include "platform/gl/EAGLContext.h"

PPGenericRenderer::PPGenericRenderer() : eaglContext_(getSharedGLContext()), ciContext_(getSharedCIContext()) {}

const std::shared_ptr<EAGLContext>& PPGenericRenderer::getSharedGLContext() {
    static const std::shared_ptr<EAGLContext> context = EAGLContext::create(kEAGLRenderingAPIOpenGLES2);
    return context;
}

const std::shared_ptr<CIContext>& PPGenericRenderer::getSharedCIContext() {
    static const std::shared_ptr<CIContext> context = [] {
        CIContextOptions options;
        options.workingColorSpaceNone = true;
        options.outputColorSpaceNone = true;
        options.useSoftwareRenderer = false;
        return CIContext::contextWithEAGLContext(getSharedGLContext(), options);
    }();
    return context;
}

void PPGenericRenderer::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                                          CGAffineTransform transform) {
    if (!destination) return;
    if (!source) {
        fillOpaqueBlack(destination);
        return;
    }
    CIImageRef image = CIImage::imageWithCVPixelBuffer(source);
    if (!image) {
        fillOpaqueBlack(destination);
        return;
    }
    ciContext_->render(image->imageByApplyingTransform(transform), destination);
}

void PPGenericRenderer::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    const float rate = srcZoomRate_;
    // Scaling is about Core Image's origin at the bottom left: a rate of 2 turns a 1280x720 source
    // into 2560x1440, of which a 1280x720 destination keeps the bottom-left quarter.
    renderPixelBuffer(destination, source,
                      rate != 1.0f ? CGAffineTransformMakeScale(rate, rate) : CGAffineTransformIdentity);
}

void PPGenericRenderer::fillOpaqueBlack(const CVPixelBufferRef& buffer) {
    if (!buffer || buffer->pixelFormatType() != kCVPixelFormatType_32BGRA) return;
    CVPixelBufferLockBaseAddress(buffer, 0);
    static constexpr uint8_t black[4] = {0, 0, 0, 255};
    for (size_t y = 0; y < buffer->height(); ++y) {
        // Rows lie a stride apart, which may exceed their pixel bytes: with 100 pixels and a
        // 448-byte stride, row 2 starts at byte 896, not 800.
        uint8_t* row = buffer->baseAddressOfPlane(0) + y * buffer->bytesPerRowOfPlane(0);
        for (size_t x = 0; x < buffer->width(); ++x) std::memcpy(row + 4 * x, black, 4);
    }
    CVPixelBufferUnlockBaseAddress(buffer, 0);
}
