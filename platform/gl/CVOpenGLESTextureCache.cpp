/*
 * Moves pixels between CPU pixel buffers and GL textures in both directions. Creation checks the
 * request against the buffer, prepares the rows in memory, then enters an EAGLContextSection to
 * fill a recycled or new GL texture. Attaching marks a texture; a flush, an explicit read-back or
 * the destructor then copies it back through readBackIntoBuffer, which clears the mark. The cache
 * lists its textures weakly while each texture holds the cache strongly, so a cache outlives its
 * textures. The list has its own mutex; the idle textures and the read-back framebuffer rely on
 * the section's lock.
 */
#include "platform/gl/CVOpenGLESTextureCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/gl/EAGLContext.h"

struct CVOpenGLESTextureCache::State {
    // What the context can do, read once when the cache is made.
    bool bgraUpload = false;
    // When false, pixels are read as RGBA and red and blue are exchanged in memory afterwards.
    bool bgraReadBack = false;
    // Whether GL can skip row padding during an upload; without it, padded rows are packed first.
    bool unpackRowLength = false;
    // Made on the first read-back; used only under the context's lock.
    GLuint readBackFramebuffer = 0;
    // Guards only the list below. It is not held while a section is being entered, which keeps the
    // lock order one way: section first, then this.
    std::mutex texturesMutex;
    // Weak, so being listed does not keep a texture alive. Expired entries are dropped at each
    // successful creation and each flush.
    std::vector<std::weak_ptr<CVOpenGLESTexture>> textures;
    // GL textures of released CVOpenGLESTextures, kept for the next texture
    // of the same size and format: a new GL texture each frame costs Mesa an
    // allocation, a clear and page faults of a whole frame. Used under the
    // context's lock.
    struct IdleTexture {
        GLuint name = 0;
        GLsizei width = 0;
        GLsizei height = 0;
        // The upload format, which is also the internal format the storage was made with. Equal
        // size and format therefore mean the storage can be refilled in place.
        GLenum format = 0;
    };
    std::vector<IdleTexture> idleTextures;
};

namespace {

// Enough for a frame's source and destination plus one frame more in flight.
constexpr size_t kMaximumIdleTextures = 4;

}  // namespace

namespace {

// Restores the texture bound on the active unit when the upload is done.
class TextureBindingKeeper {
public:
    // Must be constructed before the first glBindTexture, or it would save the wrong binding.
    TextureBindingKeeper() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_); }
    ~TextureBindingKeeper() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_)); }

private:
    GLint previous_ = 0;
};

// Exchanges bytes 0 and 2 of each four-byte pixel in place: 10 20 30 40 becomes 30 20 10 40. The
// exchange is its own inverse, so it serves both upload and read-back.
void swapRedAndBlue(uint8_t* pixels, size_t pixelCount) {
    for (size_t i = 0; i < pixelCount; ++i) std::swap(pixels[4 * i], pixels[4 * i + 2]);
}

struct PlaneLayout {
    const uint8_t* bytes = nullptr;
    size_t bytesPerRow = 0;
    size_t bytesPerPixel = 0;
    // For BGRA this stays 0 until the cache's extensions have been consulted.
    GLenum uploadFormat = 0;
};

}  // namespace

CVOpenGLESTextureCache::CVOpenGLESTextureCache(std::shared_ptr<EAGLContext> context)
    : context_(std::move(context)), state_(std::make_unique<State>()) {}

CVOpenGLESTextureCache::~CVOpenGLESTextureCache() {
    // A cache that owns no GL objects need not take the lock or switch contexts.
    if (!state_->readBackFramebuffer && state_->idleTextures.empty()) return;
    EAGLContextSection section(context_);
    if (!section.isCurrent()) return;
    if (state_->readBackFramebuffer) glDeleteFramebuffers(1, &state_->readBackFramebuffer);
    // Live textures hold the cache, so by now the only texture names left to it are the idle ones.
    for (const auto& idle : state_->idleTextures) glDeleteTextures(1, &idle.name);
}

CVReturn CVOpenGLESTextureCacheCreate(const std::shared_ptr<EAGLContext>& eaglContext,
                                      CVOpenGLESTextureCacheRef* cacheOut) {
    if (!cacheOut) return kCVReturnInvalidArgument;
    *cacheOut = nullptr;
    if (!eaglContext) return kCVReturnInvalidArgument;
    // Extensions can only be queried with a context current.
    EAGLContextSection section(eaglContext);
    if (!section.isCurrent()) return kCVReturnError;
    // The constructor is private, so make_shared cannot reach it.
    CVOpenGLESTextureCacheRef cache(new CVOpenGLESTextureCache(eaglContext));
    cache->state_->bgraUpload = GLHasExtension("GL_EXT_texture_format_BGRA8888");
    cache->state_->bgraReadBack = GLHasExtension("GL_EXT_read_format_bgra");
    cache->state_->unpackRowLength = GLHasExtension("GL_EXT_unpack_subimage");
    *cacheOut = std::move(cache);
    return kCVReturnSuccess;
}

CVReturn CVOpenGLESTextureCacheCreateTextureFromImage(const CVOpenGLESTextureCacheRef& cache,
                                                      const CVPixelBufferRef& pixelBuffer,
                                                      GLenum target, GLint internalFormat,
                                                      GLsizei width, GLsizei height, GLenum format,
                                                      GLenum type, size_t planeIndex,
                                                      CVOpenGLESTextureRef* textureOut, bool uploadsPixels) {
    if (!textureOut) return kCVReturnInvalidArgument;
    *textureOut = nullptr;
    if (!cache || !pixelBuffer || target != GL_TEXTURE_2D || type != GL_UNSIGNED_BYTE) {
        return kCVReturnInvalidArgument;
    }
    const OSType pixelFormat = pixelBuffer->pixelFormatType();
    const bool isBGRA = pixelFormat == kCVPixelFormatType_32BGRA;
    const bool isBiPlanar = pixelFormat == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ||
                            pixelFormat == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    PlaneLayout plane;
    // Only plane 0 of BGRA and planes 0 and 1 of the bi-planar formats get past this chain, so the
    // plane queries below never see another index. The internal format is checked here but not
    // used later: ES 2 wants it equal to the upload format, so the storage is made with that.
    if (isBGRA && planeIndex == 0 && format == GL_BGRA &&
        (internalFormat == GL_RGBA || internalFormat == GL_BGRA)) {
        plane.bytesPerPixel = 4;
    } else if (isBiPlanar && planeIndex == 0 && format == GL_LUMINANCE &&
               internalFormat == GL_LUMINANCE) {
        plane.bytesPerPixel = 1;
        plane.uploadFormat = GL_LUMINANCE;
    } else if (isBiPlanar && planeIndex == 1 && format == GL_LUMINANCE_ALPHA &&
               internalFormat == GL_LUMINANCE_ALPHA) {
        plane.bytesPerPixel = 2;
        plane.uploadFormat = GL_LUMINANCE_ALPHA;
    } else {
        return kCVReturnTextureCacheRefused;
    }
    if (width <= 0 || height <= 0 ||
        static_cast<size_t>(width) != pixelBuffer->widthOfPlane(planeIndex) ||
        static_cast<size_t>(height) != pixelBuffer->heightOfPlane(planeIndex)) {
        return kCVReturnInvalidSize;
    }
    plane.bytes = pixelBuffer->baseAddressOfPlane(planeIndex);
    plane.bytesPerRow = pixelBuffer->bytesPerRowOfPlane(planeIndex);

    CVOpenGLESTextureCache::State& state = *cache->state_;
    // Thirty BGRA pixels take 120 bytes. With 128 bytes per row, GL can step over the padding as a
    // row of 32 pixels if it has the extension; 130 bytes is not a whole number of pixels and
    // forces the copy.
    const size_t tightBytesPerRow = static_cast<size_t>(width) * plane.bytesPerPixel;
    bool swizzle = false;
    if (plane.bytesPerPixel == 4) {
        plane.uploadFormat = state.bgraUpload ? GL_BGRA_EXT : GL_RGBA;
        swizzle = !state.bgraUpload;
    }
    // Rows are copied to a tight block when GL cannot step over the padding
    // itself or when the colours must be swizzled.
    const bool rowsFitGL = plane.bytesPerRow == tightBytesPerRow ||
                           (state.unpackRowLength && plane.bytesPerRow % plane.bytesPerPixel == 0);
    // Declared at function level because uploadBytes may point into it until the GL upload further
    // down.
    std::vector<uint8_t> tight;
    const uint8_t* uploadBytes = plane.bytes;
    if (!uploadsPixels) {
        // A null pointer makes glTexImage2D allocate storage without filling it, and leaves a
        // recycled texture as it is.
        uploadBytes = nullptr;
    } else if (swizzle || !rowsFitGL) {
        tight.resize(tightBytesPerRow * static_cast<size_t>(height));
        for (GLsizei row = 0; row < height; ++row) {
            std::memcpy(tight.data() + tightBytesPerRow * static_cast<size_t>(row),
                        plane.bytes + plane.bytesPerRow * static_cast<size_t>(row),
                        tightBytesPerRow);
        }
        // The exchange happens in the copy, so the caller's pixel buffer keeps its byte order.
        if (swizzle) swapRedAndBlue(tight.data(), tight.size() / 4);
        uploadBytes = tight.data();
    }

    // Entered only after the rows are prepared, so the process-wide GL lock is not held during
    // that copying. It then stays held to the end, covering the idle list and the destructor of a
    // texture that failed.
    EAGLContextSection section(cache->context());
    if (!section.isCurrent()) return kCVReturnError;
    CVOpenGLESTextureRef texture(new CVOpenGLESTexture());
    texture->cache_ = cache;
    texture->pixelBuffer_ = pixelBuffer;
    texture->target_ = target;
    texture->width_ = width;
    texture->height_ = height;
    texture->planeIndex_ = planeIndex;
    // Luminance formats cannot be rendered to in ES 2, so only four-byte textures can ever owe
    // pixels to their buffer.
    texture->colourRenderable_ = plane.bytesPerPixel == 4;
    texture->uploadFormat_ = plane.uploadFormat;
    // Clears errors left by earlier GL calls, so the check after the upload does not blame this
    // texture for them.
    while (glGetError() != GL_NO_ERROR) {
    }
    bool reused = false;
    {
        auto& idle = state.idleTextures;
        auto match = std::find_if(idle.begin(), idle.end(), [&](const auto& candidate) {
            return candidate.width == width && candidate.height == height && candidate.format == plane.uploadFormat;
        });
        if (match != idle.end()) {
            texture->name_ = match->name;
            // Ownership of the GL name passes to the texture here; leaving the entry would let a
            // second texture take the same storage.
            idle.erase(match);
            reused = true;
        }
    }
    {
        TextureBindingKeeper keeper;
        if (!reused) glGenTextures(1, &texture->name_);
        glBindTexture(GL_TEXTURE_2D, texture->name_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // True only when GL reads straight from the padded buffer; the tight copy has no padding
        // to skip.
        const bool stepsOverPadding = uploadBytes && uploadBytes == plane.bytes && plane.bytesPerRow != tightBytesPerRow;
        // GL's default alignment of 4 would misread tight rows of other lengths: a luminance row 3
        // pixels wide has 3 bytes, not 4.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (stepsOverPadding) {
            // The row length is counted in pixels: 128 bytes of BGRA give 32.
            glPixelStorei(GL_UNPACK_ROW_LENGTH_EXT,
                          static_cast<GLint>(plane.bytesPerRow / plane.bytesPerPixel));
        }
        if (reused && !uploadBytes) {
            // Storage of the right size is all a render target needs.
        } else if (reused) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, plane.uploadFormat, GL_UNSIGNED_BYTE,
                            uploadBytes);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(plane.uploadFormat), width, height, 0,
                         plane.uploadFormat, GL_UNSIGNED_BYTE, uploadBytes);
        }
        // Unpack settings belong to the context and would affect later uploads. They go back to
        // GL's defaults, not to the values found on entry.
        if (stepsOverPadding) glPixelStorei(GL_UNPACK_ROW_LENGTH_EXT, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        std::fprintf(stderr, "CVOpenGLESTextureCache: upload failed (GL error 0x%x)\n", error);
        glDeleteTextures(1, &texture->name_);
        // With the name at 0, the destructor neither recycles the texture nor deletes it twice;
        // glDeleteTextures ignores 0.
        texture->name_ = 0;
        return kCVReturnError;
    }
    {
        std::lock_guard guard(state.texturesMutex);
        std::erase_if(state.textures, [](const auto& weak) { return weak.expired(); });
        state.textures.push_back(texture);
    }
    *textureOut = std::move(texture);
    return kCVReturnSuccess;
}

GLuint CVOpenGLESTextureGetName(const CVOpenGLESTextureRef& texture) {
    return texture ? texture->name() : 0;
}

GLenum CVOpenGLESTextureGetTarget(const CVOpenGLESTextureRef& texture) {
    return texture ? texture->target() : GL_TEXTURE_2D;
}

CVPixelBufferRef CVOpenGLESTextureGetPixelBuffer(const CVOpenGLESTextureRef& texture) {
    return texture ? texture->pixelBuffer() : nullptr;
}

// Needs the caller's framebuffer bound and its context current. The mark is set by attaching, not
// by drawing, so an attached texture is written back even if nothing was drawn.
void CVOpenGLESTextureAttachToFramebuffer(const CVOpenGLESTextureRef& texture) {
    if (!texture) return;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture->target_, texture->name_, 0);
    texture->needsReadBack_ = texture->colourRenderable_;
}

// Works whether or not the texture is marked; for luminance textures it changes no pixels.
void CVOpenGLESTextureReadBack(const CVOpenGLESTextureRef& texture) {
    if (!texture) return;
    EAGLContextSection section(texture->cache_->context());
    if (section.isCurrent()) texture->readBackIntoBuffer();
}

void CVOpenGLESTextureCacheFlush(const CVOpenGLESTextureCacheRef& cache, CVOptionFlags) {
    if (!cache) return;
    // Strong references are collected first and the list mutex released before the section is
    // entered. Creation takes these locks in the opposite nesting, so holding both here could
    // deadlock.
    std::vector<CVOpenGLESTextureRef> live;
    {
        std::lock_guard guard(cache->state_->texturesMutex);
        std::erase_if(cache->state_->textures, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : cache->state_->textures) {
            // Another thread may drop the last reference after the erase above, so lock can still
            // fail.
            if (auto texture = weak.lock()) live.push_back(std::move(texture));
        }
    }
    EAGLContextSection section(cache->context());
    if (!section.isCurrent()) return;
    for (const auto& texture : live) {
        if (texture->needsReadBack_.load()) texture->readBackIntoBuffer();
    }
    // The references taken here go while the section still holds the context.
    live.clear();
}

CVOpenGLESTexture::~CVOpenGLESTexture() {
    EAGLContextSection section(cache_->context());
    if (!section.isCurrent()) return;
    // Must come before the name is recycled, since the next texture to take it will overwrite the
    // pixels.
    if (needsReadBack_.load()) readBackIntoBuffer();
    auto& idle = cache_->state_->idleTextures;
    // Beyond the limit the storage is deleted. Name 0, left by a failed upload, must not enter the
    // list.
    if (name_ && idle.size() < kMaximumIdleTextures) {
        idle.push_back({name_, width_, height_, uploadFormat_});
    } else {
        glDeleteTextures(1, &name_);
    }
}

// The caller must hold a section with the cache's context current. The mark is cleared first, so a
// read-back that fails is not tried again until the next attach.
void CVOpenGLESTexture::readBackIntoBuffer() {
    needsReadBack_.store(false);
    if (!colourRenderable_) return;
    CVOpenGLESTextureCache::State& state = *cache_->state_;
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    // Framebuffer objects are not shared within a sharegroup, so this one is valid only in the
    // cache's own context.
    if (!state.readBackFramebuffer) glGenFramebuffers(1, &state.readBackFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, state.readBackFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target_, name_, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        uint8_t* bytes = pixelBuffer_->baseAddressOfPlane(0);
        const size_t bytesPerRow = pixelBuffer_->bytesPerRowOfPlane(0);
        const size_t tightBytesPerRow = static_cast<size_t>(width_) * 4;
        // GL can write straight into the buffer only when rows have no padding and need no colour
        // exchange; otherwise pixels pass through a tight block.
        const bool direct = bytesPerRow == tightBytesPerRow && state.bgraReadBack;
        std::vector<uint8_t> tight;
        if (!direct) tight.resize(tightBytesPerRow * static_cast<size_t>(height_));
        // Rows of four-byte pixels are always a multiple of 4, so this alignment adds no padding.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width_, height_, state.bgraReadBack ? GL_BGRA_EXT : GL_RGBA,
                     GL_UNSIGNED_BYTE, direct ? bytes : tight.data());
        if (!direct) {
            if (!state.bgraReadBack) swapRedAndBlue(tight.data(), tight.size() / 4);
            // Only the pixel bytes of each row are written; padding in the buffer keeps its
            // contents.
            for (GLsizei row = 0; row < height_; ++row) {
                std::memcpy(bytes + bytesPerRow * static_cast<size_t>(row),
                            tight.data() + tightBytesPerRow * static_cast<size_t>(row),
                            tightBytesPerRow);
            }
        }
    } else {
        std::fprintf(stderr, "CVOpenGLESTexture: cannot read back (framebuffer status 0x%x)\n",
                     status);
    }
    // Detaching acts on the bound framebuffer, so it precedes the rebind. A reference left here
    // could keep a deleted texture's storage alive.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
}
