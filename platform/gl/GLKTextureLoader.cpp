/*
 * Turns encoded image bytes into a GL texture in three stages: checks that need no decoding,
 * conversion of the decoded BGRA rows to RGBA in the requested row order and alpha form, then the
 * upload. A refusal at any stage goes through one helper that fills the error and returns an empty
 * optional. The caller's 2-D texture binding is put back after the upload.
 */
#include "platform/gl/GLKTextureLoader.h"

#include "platform/gl/EAGLContext.h"
#include "platform/graphics/CGImageSource.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::optional<GLKTextureInfo> fail(NSErrorPtr* error, long code, const std::string& why) {
    if (error) *error = NSError::make(GLKTextureLoaderErrorDomain, code, why);
    return std::nullopt;
}

// Width and height from a PNG's header, read before anything is decoded.
std::optional<std::pair<uint32_t, uint32_t>> pngHeaderSize(std::string_view data) {
    // The signature takes 8 bytes and the IHDR chunk's length and type 8 more, so width sits at
    // offset 16 and height at 20, both big-endian. Hence the minimum of 24 bytes.
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() < 24 || std::memcmp(data.data(), signature, 8) != 0) return std::nullopt;
    auto word = [&](size_t at) {
        const auto* b = reinterpret_cast<const unsigned char*>(data.data() + at);
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    };
    return std::pair{word(16), word(20)};
}

}  // namespace

std::optional<GLKTextureInfo> GLKTextureLoader::textureWithContentsOfData(std::string_view data,
                                                                          const GLKTextureLoaderOptions& options,
                                                                          NSErrorPtr* error) {
    // Must come first: the size limit below is asked of the current context.
    if (!EAGLContext::currentContext()) return fail(error, noContext, "No GL context is current.");
    GLint maximum = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximum);
    if (const auto size = pngHeaderSize(data);
        size && (size->first > uint32_t(maximum) || size->second > uint32_t(maximum)))
        return fail(error, tooLarge, "The image is larger than a texture can be.");
    const CGImageRef image = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(std::string(data)), 0);
    if (!image || image->width() == 0 || image->height() == 0)
        return fail(error, unreadableImage, "The image data could not be read.");
    // Repeated on the decoded size because the header check covers PNG only.
    if (image->width() > size_t(maximum) || image->height() > size_t(maximum))
        return fail(error, tooLarge, "The image is larger than a texture can be.");

    // CGImage rows are premultiplied BGRA, top row first.
    const size_t width = image->width(), height = image->height(), rowBytes = width * 4;
    // An image without alpha has nothing to divide out, so its colours are copied as they are.
    const bool premultiply = options.applyPremultiplication || !image->hasAlpha();
    std::vector<uint8_t> rgba(rowBytes * height);
    for (size_t y = 0; y < height; ++y) {
        // With three rows and originBottomLeft, output row 0 reads source row 2.
        const uint8_t* from = image->data() + rowBytes * (options.originBottomLeft ? height - 1 - y : y);
        uint8_t* to = rgba.data() + rowBytes * y;
        for (size_t x = 0; x < width; ++x, from += 4, to += 4) {
            const uint8_t a = from[3];
            uint8_t r = from[2], g = from[1], b = from[0];
            // Divides alpha back out, rounding to nearest: red 64 at alpha 128 gives (16320 + 64)
            // / 128 = 128. Alpha 0 would divide by zero and alpha 255 changes nothing, so both are
            // skipped.
            if (!premultiply && a != 0 && a != 255) {
                r = uint8_t(std::min(255, (r * 255 + a / 2) / a));
                g = uint8_t(std::min(255, (g * 255 + a / 2) / a));
                b = uint8_t(std::min(255, (b * 255 + a / 2) / a));
            }
            to[0] = r;
            to[1] = g;
            to[2] = b;
            to[3] = a;
        }
    }
    // Clears errors left by earlier GL calls, which the check after the upload would otherwise
    // take for its own.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLKTextureInfo info;
    glGenTextures(1, &info.name);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, info.name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // OpenGL ES 2 samples textures whose sides are not powers of two only with clamped edges and a
    // filter without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &info.name);
        return fail(error, glFailure, "The texture could not be made.");
    }
    info.width = GLuint(width);
    info.height = GLuint(height);
    info.alphaPremultiplied = premultiply && image->hasAlpha();
    info.originBottomLeft = options.originBottomLeft;
    if (options.keepPixels) info.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(rgba));
    return info;
}
