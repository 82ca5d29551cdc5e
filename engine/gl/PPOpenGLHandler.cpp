/*
 * Gathers the GL steps that filters share: feeding vertex attributes, binding textures, uploading
 * uniforms from JSON and wrapping pixel buffers as textures. A draw pairs the fixed position quad
 * with one row of a coordinate table, so turning or mirroring a frame is just a matter of which
 * texture corner each vertex samples. The two ways of wrapping a buffer meet in wholeBufferTexture
 * and differ in whether old pixels are uploaded and whether the flush is optional. The binding
 * helpers change the current context's active unit, texture or framebuffer, so the order of calls
 * matters to whatever is drawn next.
 */
#include "engine/gl/PPOpenGLHandler.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/gl/GLProgram.h"

namespace {

// The order suits a triangle strip, and the coordinate tables below list their pairs in the same
// vertex order.
constexpr GLfloat positionVertices[8] = {-1, -1, 1, -1, -1, 1, 1, 1};

// The row index is the rotation mode. In row 4 the vertex (-1,-1) samples (1,1), the opposite
// corner, which gives the half turn. Row 3 repeats row 0, so that mode draws unturned.
constexpr GLfloat rotationCoordinates[8][8] = {
    {0, 0, 1, 0, 0, 1, 1, 1},  // 0: none
    {0, 0, 0, 1, 1, 0, 1, 1},  // 1
    {1, 1, 1, 0, 0, 1, 0, 0},  // 2
    {0, 0, 1, 0, 0, 1, 1, 1},  // 3
    {1, 1, 0, 1, 1, 0, 0, 0},  // 4: turned 180 degrees
    {1, 0, 1, 1, 0, 0, 0, 1},  // 5: turned 270 degrees
    {0, 1, 0, 0, 1, 1, 1, 0},  // 6: turned 90 degrees
    {1, 0, 0, 0, 1, 1, 0, 1},  // 7
};

// Row n + 4 is row n with its first and last four numbers swapped, which exchanges the bottom and
// top vertices and so mirrors the drawn frame vertically. flipImageOrientation relies on this
// pairing.
constexpr GLfloat orientationCoordinates[8][8] = {
    {0, 0, 1, 0, 0, 1, 1, 1},  // up
    {1, 1, 0, 1, 1, 0, 0, 0},  // down
    {0, 1, 0, 0, 1, 1, 1, 0},  // left
    {1, 0, 1, 1, 0, 0, 0, 1},  // right
    {0, 1, 1, 1, 0, 0, 1, 0},  // up mirrored
    {1, 0, 0, 0, 1, 1, 0, 1},  // down mirrored
    {1, 1, 1, 0, 0, 1, 0, 0},  // left mirrored
    {0, 0, 0, 1, 1, 0, 1, 1},  // right mirrored
};

}  // namespace

void PPOpenGLHandler::setupVertexAttribArray(const std::string& attributeName, const GLfloat* quadData,
                                             const GLProgram& program) {
    const GLuint index = program.attributeIndex(attributeName);
    // GL reports an attribute it cannot find as -1, for example one the linker dropped as unused.
    // Passing that on as an index would raise a GL error.
    if (index == static_cast<GLuint>(-1)) return;
    // A stride of 0 means tightly packed pairs, so vertex 3 starts at float 6. With no vertex
    // buffer bound, GL keeps the address and reads it at the draw call, so quadData must stay
    // alive until then.
    glVertexAttribPointer(index, 2, GL_FLOAT, GL_FALSE, 0, quadData);
    glEnableVertexAttribArray(index);
}

void PPOpenGLHandler::bindTexture(GLuint texture, GLuint index) {
    // glBindTexture and glTexParameteri act on the active unit, so the unit is chosen first.
    if (index <= 8) glActiveTexture(GL_TEXTURE0 + index);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL's default minifying filter expects mipmaps, and OpenGL ES 2.0 requires clamped edges for
    // textures whose sides are not powers of two. The settings stay with the texture, so setting
    // them on every bind also undoes nearest filtering left by an earlier pass.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void PPOpenGLHandler::addTexture(const CVOpenGLESTextureRef& texture, GLuint index) {
    bindTexture(CVOpenGLESTextureGetName(texture), index);
}

void PPOpenGLHandler::addUniforms(const nlohmann::json& uniforms, const GLProgram& program) {
    if (!uniforms.is_object()) return;
    for (const auto& [key, value] : uniforms.items()) {
        const GLint location = program.uniformIndex(key);
        if (value.is_number()) {
            glUniform1f(location, value.get<float>());
            continue;
        }
        // The upper limit also keeps the loop below inside the four-element numbers array.
        if (!value.is_array() || value.empty() || value.size() > 4) continue;
        GLfloat numbers[4] = {};
        bool allNumbers = true;
        for (size_t i = 0; i < value.size(); ++i) {
            // Once an element fails, the flag stays false and nothing more is converted: [1, "a",
            // 3] is skipped as a whole, and the uniform keeps its earlier value.
            allNumbers = allNumbers && value[i].is_number();
            if (allNumbers) numbers[i] = value[i].get<float>();
        }
        if (!allNumbers) continue;
        switch (value.size()) {
            case 1: glUniform1fv(location, 1, numbers); break;
            case 2: glUniform2f(location, numbers[0], numbers[1]); break;
            case 3: glUniform3f(location, numbers[0], numbers[1], numbers[2]); break;
            case 4: glUniform4f(location, numbers[0], numbers[1], numbers[2], numbers[3]); break;
        }
    }
}

namespace {

// Fails in three ways, each giving an empty texture: a missing cache is logged, a missing buffer
// is passed over silently, and a failed creation is logged with the size and status.
CVOpenGLESTextureRef wholeBufferTexture(const CVPixelBufferRef& pixelBuffer,
                                        const CVOpenGLESTextureCacheRef& textureCache, bool needFlush,
                                        bool uploadsPixels) {
    if (!textureCache) {
        std::fprintf(stderr, "No video texture cache\n");
        return nullptr;
    }
    if (!pixelBuffer) return nullptr;
    // Flushed before the new texture is made, so the cache can first let go of textures no longer
    // in use.
    if (needFlush) CVOpenGLESTextureCacheFlush(textureCache);
    const auto width = static_cast<GLsizei>(CVPixelBufferGetWidth(pixelBuffer));
    const auto height = static_cast<GLsizei>(CVPixelBufferGetHeight(pixelBuffer));
    CVOpenGLESTextureRef texture;
    // GL_BGRA describes the byte order in memory, matching the 32BGRA buffers made below, while
    // GL_RGBA is the texture's own format. Shaders therefore read red from the r component.
    const CVReturn status = CVOpenGLESTextureCacheCreateTextureFromImage(
        textureCache, pixelBuffer, GL_TEXTURE_2D, GL_RGBA, width, height, GL_BGRA, GL_UNSIGNED_BYTE, 0,
        &texture, uploadsPixels);
    if (status != kCVReturnSuccess || !texture) {
        std::fprintf(stderr, "CVPixelBufferGetWidth:%d, CVPixelBufferGetHeight:%d\n", width, height);
        std::fprintf(stderr,
                     "Error at creating the texture using CVOpenGLESTextureCacheCreateTextureFromImage %d\n",
                     status);
    }
    return texture;
}

}  // namespace

CVOpenGLESTextureRef PPOpenGLHandler::textureForPixelBuffer(const CVPixelBufferRef& pixelBuffer,
                                                            const CVOpenGLESTextureCacheRef& textureCache,
                                                            bool needFlush) {
    return wholeBufferTexture(pixelBuffer, textureCache, needFlush, true);
}

CVOpenGLESTextureRef PPOpenGLHandler::renderTargetForPixelBuffer(const CVPixelBufferRef& pixelBuffer,
                                                                 const CVOpenGLESTextureCacheRef& textureCache) {
    return wholeBufferTexture(pixelBuffer, textureCache, true, false);
}

bool PPOpenGLHandler::bindClearedRenderTarget(GLuint framebuffer, const CVOpenGLESTextureRef& target,
                                              const CVPixelBufferRef& destination) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(CVPixelBufferGetWidth(destination)),
               static_cast<GLsizei>(CVPixelBufferGetHeight(destination)));
    CVOpenGLESTextureAttachToFramebuffer(target);
    // Checked after attaching, since the attachment decides completeness, and before clearing,
    // since glClear on an incomplete framebuffer is a GL error.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        std::fprintf(stderr, "Failed to make complete framebuffer object %x\n", status);
        return false;
    }
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
}

CVPixelBufferRef PPOpenGLHandler::createPixelBufferWithSize(CGSize size) {
    CVPixelBufferRef buffer;
    // The casts below drop fractions, so 719.9 becomes 719. Anything under 1 would become 0 and is
    // refused here.
    if (size.width < 1 || size.height < 1) return nullptr;
    CVPixelBufferCreate(static_cast<size_t>(size.width), static_cast<size_t>(size.height),
                        kCVPixelFormatType_32BGRA, &buffer);
    return buffer;
}

CVPixelBufferRef PPOpenGLHandler::newImagePixelBufferWithSize(CGSize size) {
    CVPixelBufferRef buffer = createPixelBufferWithSize(size);
    if (!buffer) std::fprintf(stderr, "FBO size: %f, %f\n", size.width, size.height);
    return buffer;
}

CVOpenGLESTextureRef PPOpenGLHandler::createTextureBuffer(CGSize size,
                                                          const CVOpenGLESTextureCacheRef& textureCache) {
    CVPixelBufferRef buffer = newImagePixelBufferWithSize(size);
    if (!buffer) return nullptr;
    CVOpenGLESTextureRef texture = textureForPixelBuffer(buffer, textureCache);
    if (textureCache) CVOpenGLESTextureCacheFlush(textureCache);
    return texture;
}

const GLfloat* PPOpenGLHandler::textureCoordinatesForRotation(QNRotationMode rotationMode) {
    // A mode above 7 would read past the table, so it falls back to row 0.
    return rotationCoordinates[rotationMode <= 7 ? rotationMode : 0];
}

const GLfloat* PPOpenGLHandler::textureCoordinatesForImageOrientation(int64_t imageOrientation) {
    // The parameter is signed, so the lower bound is tested as well before it is used as an index.
    const bool known = imageOrientation >= 0 && imageOrientation <= 7;
    return orientationCoordinates[known ? imageOrientation : 0];
}

int64_t PPOpenGLHandler::flipImageOrientation(int64_t imageOrientation) {
    // Swaps an orientation with its mirrored partner four places away, so 2 becomes 6 and 6
    // becomes 2, and flipping twice restores any value from 0 to 7. The default serves 0 and also
    // unknown values, which are thus treated as up and become 4.
    switch (imageOrientation) {
        case 1: return 5;
        case 2: return 6;
        case 3: return 7;
        case 4: return 0;
        case 5: return 1;
        case 6: return 2;
        case 7: return 3;
        default: return 4;
    }
}

void PPOpenGLHandler::printProgramLog(const GLProgram& program) {
    // A link can fail because a shader did not compile, so both compile logs are printed along
    // with the link log.
    std::fprintf(stderr, "Program link log: %s\n", program.programLog().c_str());
    std::fprintf(stderr, "Fragment shader compile log: %s\n", program.fragmentShaderLog().c_str());
    std::fprintf(stderr, "Vertex shader compile log: %s\n", program.vertexShaderLog().c_str());
}

// The table has static storage, so the pointer stays valid for as long as GL may read from it.
const GLfloat* PPOpenGLHandler::positionQuad() { return positionVertices; }
