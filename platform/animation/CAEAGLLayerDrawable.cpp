/*
 * Connects GL renderbuffers to layers: storage is sized from the layer, and a present copies the
 * drawn pixels into a pixel buffer for it. EAGLContext remembers which layer each renderbuffer was
 * given storage for, so renderbufferStorage must succeed before presentRenderbuffer can find a
 * target. Both work on the current context's bindings.
 */
#include "platform/animation/CAEAGLLayer.h"

#include "platform/gl/EAGLContext.h"
#include "platform/gl/GLES.h"
#include "platform/media/CVPixelBuffer.h"
#include "platform/media/CVPixelBufferPoolEnsure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Rounds down, but never below one pixel: 10.5 points at scale 2 give 21, and an empty layer gives
// 1 x 1.
std::pair<GLsizei, GLsizei> pixelSize(const CAEAGLLayer& layer) {
    const CGSize size = layer.bounds().size;
    const double scale = layer.contentsScale() > 0 ? layer.contentsScale() : 1;
    return {std::max<GLsizei>(1, GLsizei(std::floor(size.width * scale))),
            std::max<GLsizei>(1, GLsizei(std::floor(size.height * scale)))};
}

}  // namespace

bool CAEAGLLayerRenderbufferStorage(CAEAGLLayer& layer) {
    if (!EAGLContext::currentContext()) return false;
    const auto [width, height] = pixelSize(layer);
    // Clears errors left by earlier calls, so the check after the allocation reports on that call.
    while (glGetError() != GL_NO_ERROR) {
    }
    glRenderbufferStorage(GL_RENDERBUFFER, GLHasExtension("GL_OES_rgb8_rgba8") ? GL_RGBA8_OES : GL_RGBA4, width,
                          height);
    return glGetError() == GL_NO_ERROR;
}

bool CAEAGLLayerPresentRenderbuffer(CAEAGLLayer& layer) {
    if (!EAGLContext::currentContext()) return false;
    GLint width = 0, height = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    if (width <= 0 || height <= 0) return false;
    CVPixelBufferRef frame;
    {
        std::lock_guard guard(layer.presentMutex_);
        // One block per presenting thread, not per layer: a picker's many
        // small views would each fault in a block of their own.
        thread_local std::vector<uint8_t> rows;
        // Four bytes a pixel keep each row a multiple of the pack alignment, so GL adds no padding
        // and the size is exact.
        rows.resize(size_t(width) * size_t(height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        if (glGetError() != GL_NO_ERROR) return false;
        frame = CVPixelBufferPoolTake(layer.framePool_, size_t(width), size_t(height), kCVPixelFormatType_32BGRA, 0);
        if (!frame) return false;
        CVPixelBufferLockBaseAddress(frame, 0);
        auto* bytes = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(frame));
        // The buffer's rows may be longer than the picture's, so they are copied one by one. With
        // height 3, y = 0 takes GL row 2.
        const size_t stride = CVPixelBufferGetBytesPerRow(frame), tight = size_t(width) * 4;
        // GL's first row is the bottom of the picture; the buffer's is its top.
        for (GLint y = 0; y < height; ++y)
            std::memcpy(bytes + stride * size_t(y), rows.data() + tight * size_t(height - 1 - y), tight);
        CVPixelBufferUnlockBaseAddress(frame, 0);
    }
    // Done outside the block, so presentMutex_ is not held while the layer takes its own lock and
    // announces the change.
    layer.presentPixelBuffer(std::move(frame));
    return true;
}

bool EAGLContext::renderbufferStorage(unsigned target, const std::shared_ptr<CAEAGLLayer>& drawable) {
    if (!drawable || target != GL_RENDERBUFFER || EAGLContext::currentContext().get() != this) return false;
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    if (!bound || !CAEAGLLayerRenderbufferStorage(*drawable)) return false;
    std::lock_guard guard(drawablesMutex_);
    // Storing again for the same renderbuffer replaces its layer.
    drawables_[static_cast<unsigned>(bound)] = drawable;
    return true;
}

bool EAGLContext::presentRenderbuffer(unsigned target) {
    if (target != GL_RENDERBUFFER || EAGLContext::currentContext().get() != this) return false;
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    std::shared_ptr<CAEAGLLayer> layer;
    {
        std::lock_guard guard(drawablesMutex_);
        const auto found = drawables_.find(static_cast<unsigned>(bound));
        if (found != drawables_.end()) layer = found->second.lock();
        // The map does not keep layers alive; an entry whose layer is gone is dropped when a
        // present meets it.
        if (!layer && found != drawables_.end()) drawables_.erase(found);
    }
    if (!layer) return false;
    // The present reads the framebuffer the renderbuffer is attached to.
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    // Framebuffer 0 is refused, as no renderbuffer can be attached to it.
    return framebuffer != 0 && CAEAGLLayerPresentRenderbuffer(*layer);
}
