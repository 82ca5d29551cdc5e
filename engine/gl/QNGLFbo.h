#pragma once
// An off-screen framebuffer on the image-processing context whose colour
// texture is backed by a BGRA pixel buffer (or, texture-only, a bare GL
// texture).
//
// Sizes may be fractional; the buffer, the texture and the viewport use their
// integer parts. The object owns its framebuffer, buffer and texture and
// frees them, on the image-processing context, when released, from any
// thread. Drawing happens in the caller's section on that context;
// getCVPixelBuffer brings the buffer up to date with what was drawn since the
// last activateFramebuffer before handing it out.
#include <cstdint>

#include "platform/gl/CVOpenGLESTextureCache.h"
#include "platform/graphics/CGGeometry.h"

struct QNGLTextureOptions {
    uint32_t minFilter = GL_LINEAR;
    uint32_t magFilter = GL_LINEAR;
    uint32_t wrapS = GL_CLAMP_TO_EDGE;
    uint32_t wrapT = GL_CLAMP_TO_EDGE;
    uint32_t internalFormat = GL_RGBA;
    uint32_t format = GL_BGRA;
    uint32_t type = GL_UNSIGNED_BYTE;
};

class QNGLFbo {
public:
    QNGLFbo(CGSize size, const QNGLTextureOptions& textureOptions, bool onlyTexture);
    explicit QNGLFbo(CGSize size);
    // Wraps a texture made elsewhere; creates and frees no GL object.
    QNGLFbo(CGSize size, GLuint overriddenTexture);
    ~QNGLFbo();
    QNGLFbo(const QNGLFbo&) = delete;
    QNGLFbo& operator=(const QNGLFbo&) = delete;

    // Binds the framebuffer and sets the viewport; the caller's section holds
    // the image-processing context.
    void activateFramebuffer();
    void destroyFramebuffer();

    // The backing buffer, not handed over; empty for texture-only objects.
    CVPixelBufferRef getCVPixelBuffer();
    CGSize size() const { return size_; }
    GLuint texture() const { return texture_; }
    GLuint framebuffer() const { return framebuffer_; }
    const QNGLTextureOptions& textureOptions() const { return textureOptions_; }
    bool missingFramebuffer() const { return missingFramebuffer_; }

private:
    void generateFramebuffer();
    void generateTexture();

    GLuint framebuffer_ = 0;
    CVPixelBufferRef renderTarget_;
    CVOpenGLESTextureRef renderTexture_;
    bool missingFramebuffer_ = false;
    bool ownsTexture_ = false;
    bool drawnSinceReadBack_ = false;
    GLuint texture_ = 0;
    CGSize size_;
    QNGLTextureOptions textureOptions_;
};
