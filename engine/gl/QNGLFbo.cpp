/*
 * Builds an off-screen render target by wrapping a pixel buffer as a GL texture and attaching that
 * texture to a framebuffer, so that drawing ends up in memory the CPU can read. A caller activates
 * the framebuffer, draws, then asks for the pixel buffer, and a flag set by activation decides
 * whether the pixels must be read back first. Construction and destruction enter the
 * image-processing context themselves, while activation relies on the caller's section.
 */
#include "engine/gl/QNGLFbo.h"

#include <cstdio>

#include "engine/gl/QNBaseFilter.h"
#include "engine/gl/QNGLContext.h"

QNGLFbo::QNGLFbo(CGSize size, const QNGLTextureOptions& textureOptions, bool onlyTexture)
    : missingFramebuffer_(onlyTexture), size_(size), textureOptions_(textureOptions) {
    if (onlyTexture) {
        generateTexture();
    } else {
        generateFramebuffer();
    }
}

QNGLFbo::QNGLFbo(CGSize size) : QNGLFbo(size, QNGLTextureOptions{}, false) {}

// ownsTexture_ stays false and no framebuffer is made, so destroyFramebuffer returns at its first
// check and leaves the texture to its maker.
QNGLFbo::QNGLFbo(CGSize size, GLuint overriddenTexture)
    : texture_(overriddenTexture), size_(size) {}

QNGLFbo::~QNGLFbo() { destroyFramebuffer(); }

void QNGLFbo::generateFramebuffer() {
    auto section = QNGLContext::useImageProcessingContext();
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);

    // The cast drops the fraction: 719.5 gives 719, and 0.5 gives 0, which is refused below.
    const auto width = static_cast<size_t>(size_.width);
    const auto height = static_cast<size_t>(size_.height);
    if (width == 0 || height == 0 ||
        CVPixelBufferCreate(width, height, kCVPixelFormatType_32BGRA, &renderTarget_) != kCVReturnSuccess) {
        std::fprintf(stderr, "FBO size: %f, %f\n", size_.width, size_.height);
        // Leaves texture_ at 0, which activateFramebuffer later reports as a draw failure.
        return;
    }
    const CVReturn status = CVOpenGLESTextureCacheCreateTextureFromImage(
        QNGLContext::sharedImageProcessingContext()->coreVideoTextureCache(), renderTarget_, GL_TEXTURE_2D,
        static_cast<GLint>(textureOptions_.internalFormat), static_cast<GLsizei>(width),
        static_cast<GLsizei>(height), textureOptions_.format, textureOptions_.type, 0, &renderTexture_);
    if (status != kCVReturnSuccess) {
        std::fprintf(stderr, "FBO: cannot create the texture (%d)\n", status);
        return;
    }
    texture_ = CVOpenGLESTextureGetName(renderTexture_);
    glBindTexture(CVOpenGLESTextureGetTarget(renderTexture_), texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(textureOptions_.wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(textureOptions_.wrapT));
    // Attaching the wrapped texture is what sends draws on this framebuffer to renderTarget_. The
    // framebuffer stays bound on return; the texture is unbound just after.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Gives the texture a name and its sampling parameters but no image, and leaves it bound on unit
// 1, which also stays the active unit.
void QNGLFbo::generateTexture() {
    auto section = QNGLContext::useImageProcessingContext();
    glActiveTexture(GL_TEXTURE1);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(textureOptions_.minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(textureOptions_.magFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(textureOptions_.wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(textureOptions_.wrapT));
    ownsTexture_ = true;
}

void QNGLFbo::activateFramebuffer() {
    // framebuffer_ is 0 for texture-only and wrapped objects, and texture_ is 0 when
    // generateFramebuffer stopped early.
    if (!framebuffer_ || !texture_) QNBaseFilter::reportDrawFailure();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, static_cast<GLsizei>(size_.width), static_cast<GLsizei>(size_.height));
    // Set on activation, before the drawing itself, so draws made after a read-back need another
    // activation to be noticed.
    drawnSinceReadBack_ = true;
}

CVPixelBufferRef QNGLFbo::getCVPixelBuffer() {
    // Reads back once per activation at most; a second call with no activation between returns the
    // same buffer without repeating the work.
    if (drawnSinceReadBack_ && renderTexture_) {
        CVOpenGLESTextureReadBack(renderTexture_);
        drawnSinceReadBack_ = false;
    }
    return renderTarget_;
}

void QNGLFbo::destroyFramebuffer() {
    // With nothing to free, this avoids waiting for the context. It also makes a second call, such
    // as the destructor's after an explicit one, do nothing.
    if (!framebuffer_ && !ownsTexture_ && !renderTexture_ && !renderTarget_) return;
    auto section = QNGLContext::useImageProcessingContext();
    if (framebuffer_) {
        glDeleteFramebuffers(1, &framebuffer_);
        framebuffer_ = 0;
    }
    if (ownsTexture_) {
        glDeleteTextures(1, &texture_);
        ownsTexture_ = false;
        texture_ = 0;
    } else if (renderTexture_ || renderTarget_) {
        // The texture wraps the buffer's memory, so it is let go before the buffer.
        renderTexture_.reset();
        renderTarget_.reset();
    }
}
