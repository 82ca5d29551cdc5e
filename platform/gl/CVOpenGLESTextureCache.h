#pragma once
// Core Video's GL texture cache on Mesa: pixel buffers become GL_TEXTURE_2D
// textures of one EAGLContext (and of its sharegroup).
//
// Mesa cannot back a texture with the buffer's memory, so the cache copies:
// - Creating a texture uploads the buffer's pixels (BGRA through
//   GL_EXT_texture_format_BGRA8888, swizzled to RGBA where that is missing).
//   A BGRA buffer gives an RGBA-sampling texture of the full size; the planes
//   of a '420f' buffer give a GL_LUMINANCE texture (plane 0) and a
//   GL_LUMINANCE_ALPHA texture of half size (plane 1).
// - A texture that will be drawn into is attached with
//   CVOpenGLESTextureAttachToFramebuffer. From then on it owes its pixels to
//   its buffer, and they are read back (as BGRA, row by row into the buffer's
//   own layout) at the first of: CVOpenGLESTextureCacheFlush on its cache, or
//   the release of its last reference. Drawing into it again after a flush
//   needs another attach. CVOpenGLESTextureReadBack reads back at once.
//   The pixels written are the texture's whole level 0; everything GL was
//   asked to draw before the read-back is in them.
//
// A released texture's GL storage is kept by its cache (a few at a time) and
// filled again for the next texture of the same size and format.
//
// Every call makes the cache's context current inside an EAGLContextSection,
// so it is safe from any thread; callers that draw hold their own section
// around the whole frame, since a section's end releases the context.
// Textures keep their cache (and so its context) alive.
#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/gl/GLES.h"
#include "platform/media/CVPixelBuffer.h"

class EAGLContext;
class CVOpenGLESTextureCache;
class CVOpenGLESTexture;
using CVOpenGLESTextureCacheRef = std::shared_ptr<CVOpenGLESTextureCache>;
using CVOpenGLESTextureRef = std::shared_ptr<CVOpenGLESTexture>;

// The cache refuses a buffer whose format, plane or size the request does
// not match.
inline constexpr CVReturn kCVReturnTextureCacheRefused = kCVReturnPixelBufferNotOpenGLCompatible;

CVReturn CVOpenGLESTextureCacheCreate(const std::shared_ptr<EAGLContext>& eaglContext,
                                      CVOpenGLESTextureCacheRef* cacheOut);

// width and height must be those of the plane; internalFormat GL_RGBA or
// GL_BGRA with format GL_BGRA for BGRA buffers, GL_LUMINANCE or
// GL_LUMINANCE_ALPHA for the planes of '420f'; type GL_UNSIGNED_BYTE.
// A caller that draws over the whole texture before anything reads it passes
// uploadsPixels false: the buffer's pixels are then not copied in, and the
// texture holds undefined pixels until drawn into.
CVReturn CVOpenGLESTextureCacheCreateTextureFromImage(const CVOpenGLESTextureCacheRef& cache,
                                                      const CVPixelBufferRef& pixelBuffer,
                                                      GLenum target, GLint internalFormat,
                                                      GLsizei width, GLsizei height, GLenum format,
                                                      GLenum type, size_t planeIndex,
                                                      CVOpenGLESTextureRef* textureOut,
                                                      bool uploadsPixels = true);

GLuint CVOpenGLESTextureGetName(const CVOpenGLESTextureRef& texture);
GLenum CVOpenGLESTextureGetTarget(const CVOpenGLESTextureRef& texture);
CVPixelBufferRef CVOpenGLESTextureGetPixelBuffer(const CVOpenGLESTextureRef& texture);

// Attaches the texture as colour attachment 0 of the framebuffer bound on the
// calling thread's current context (the caller's section) and marks it for
// read-back into its buffer.
void CVOpenGLESTextureAttachToFramebuffer(const CVOpenGLESTextureRef& texture);

// Reads the texture's pixels into its buffer now and clears its mark.
void CVOpenGLESTextureReadBack(const CVOpenGLESTextureRef& texture);

// Reads back every marked texture of the cache.
void CVOpenGLESTextureCacheFlush(const CVOpenGLESTextureCacheRef& cache, CVOptionFlags options = 0);

class CVOpenGLESTextureCache {
public:
    ~CVOpenGLESTextureCache();
    CVOpenGLESTextureCache(const CVOpenGLESTextureCache&) = delete;
    CVOpenGLESTextureCache& operator=(const CVOpenGLESTextureCache&) = delete;

    const std::shared_ptr<EAGLContext>& context() const { return context_; }

private:
    friend CVReturn CVOpenGLESTextureCacheCreate(const std::shared_ptr<EAGLContext>&,
                                                 CVOpenGLESTextureCacheRef*);
    friend CVReturn CVOpenGLESTextureCacheCreateTextureFromImage(
        const CVOpenGLESTextureCacheRef&, const CVPixelBufferRef&, GLenum, GLint, GLsizei, GLsizei,
        GLenum, GLenum, size_t, CVOpenGLESTextureRef*, bool);
    friend void CVOpenGLESTextureCacheFlush(const CVOpenGLESTextureCacheRef&, CVOptionFlags);
    friend class CVOpenGLESTexture;
    struct State;
    explicit CVOpenGLESTextureCache(std::shared_ptr<EAGLContext> context);

    std::shared_ptr<EAGLContext> context_;
    std::unique_ptr<State> state_;
};

class CVOpenGLESTexture {
public:
    ~CVOpenGLESTexture();
    CVOpenGLESTexture(const CVOpenGLESTexture&) = delete;
    CVOpenGLESTexture& operator=(const CVOpenGLESTexture&) = delete;

    GLuint name() const { return name_; }
    GLenum target() const { return target_; }
    const CVPixelBufferRef& pixelBuffer() const { return pixelBuffer_; }

private:
    friend CVReturn CVOpenGLESTextureCacheCreateTextureFromImage(
        const CVOpenGLESTextureCacheRef&, const CVPixelBufferRef&, GLenum, GLint, GLsizei, GLsizei,
        GLenum, GLenum, size_t, CVOpenGLESTextureRef*, bool);
    friend void CVOpenGLESTextureAttachToFramebuffer(const CVOpenGLESTextureRef&);
    friend void CVOpenGLESTextureReadBack(const CVOpenGLESTextureRef&);
    friend void CVOpenGLESTextureCacheFlush(const CVOpenGLESTextureCacheRef&, CVOptionFlags);
    CVOpenGLESTexture() = default;
    void readBackIntoBuffer();

    CVOpenGLESTextureCacheRef cache_;
    CVPixelBufferRef pixelBuffer_;
    GLuint name_ = 0;
    GLenum target_ = GL_TEXTURE_2D;
    GLsizei width_ = 0;
    GLsizei height_ = 0;
    size_t planeIndex_ = 0;
    GLenum uploadFormat_ = 0;
    bool colourRenderable_ = false;
    // Set by an attach (on whichever context of the sharegroup draws), cleared
    // by the read-back.
    std::atomic<bool> needsReadBack_{false};
};
