/*
 * Helpers shared by filters: a vertex shader that prepares neighbour positions, short uniform
 * setters, the texel size, and bundle pictures bound as extra textures. A bundle picture passes
 * through two stores, a process-wide map from name to pixel buffer and a texture kept by the
 * caller. The setters write to the GL program in use, so the `program` passed in must already be
 * current.
 */
#include "engine/filters/QNFilterSupport.h"

#include <map>
#include <mutex>

#include "engine/gl/PPOpenGLHandler.h"
#include "engine/media/PPImageUtils.h"
#include "platform/gl/GLProgram.h"
#include "platform/graphics/UIImage.h"

// dx and dy are steps of one pixel in texture units, from the uniforms that uploadTexelSize sets.
// If those stay 0, both steps vanish.
const char* const kQNNineCoordinateVertexShaderString =
    "attribute vec4 position;\n"
    "attribute vec4 inputTextureCoordinate;\n"
    "uniform float texelWidth;\n"
    "uniform float texelHeight;\n"
    "varying vec2 textureCoordinate;\n" QN_NEIGHBOUR_VARYINGS
    "void main() {\n"
    "    gl_Position = position;\n"
    "    vec2 dx = vec2(texelWidth, 0.0);\n"
    "    vec2 dy = vec2(0.0, texelHeight);\n"
    "    textureCoordinate = inputTextureCoordinate.xy;\n" QN_NEIGHBOUR_ASSIGNMENTS "}\n";

namespace filtersupport {

void uniform1f(const GLProgram& program, const char* name, double value) {
    glUniform1f(program.uniformIndex(name), static_cast<float>(value));
}

void uniform1i(const GLProgram& program, const char* name, int value) {
    glUniform1i(program.uniformIndex(name), value);
}

void uniform2f(const GLProgram& program, const char* name, double x, double y) {
    glUniform2f(program.uniformIndex(name), static_cast<float>(x), static_cast<float>(y));
}

void uniform3f(const GLProgram& program, const char* name, double x, double y, double z) {
    glUniform3f(program.uniformIndex(name), static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

CVPixelBufferRef bundleImageBuffer(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, CVPixelBufferRef> buffers;
    // Held through loading as well, so two threads asking for the same picture do not both decode
    // it.
    std::lock_guard guard(mutex);
    auto found = buffers.find(name);
    if (found != buffers.end()) return found->second;
    CVPixelBufferRef buffer;
    if (UIImagePtr image = UIImage::imageNamed(name)) {
        buffer = PPImageUtils::pixelBufferFromCGImage(image->CGImage());
    }
    // A picture that was not found is stored too, as a null buffer, so later calls return null
    // without searching again. Entries are not removed.
    buffers.emplace(name, buffer);
    return buffer;
}

void bindBundleImage(const QNGLBaseFilter& filter, const std::string& imageName, CVOpenGLESTextureRef& texture,
                     GLuint unit, const char* samplerName) {
    // The texture is made on the first call and kept in the caller's variable; later calls only
    // bind it. If it cannot be made, the sampler is left untouched and the next call tries again.
    if (!texture) {
        CVPixelBufferRef buffer = bundleImageBuffer(imageName);
        if (!buffer) return;
        // Without a flush: the frame's own textures are live in the cache.
        texture = PPOpenGLHandler::textureForPixelBuffer(buffer, filter.videoTextureCache(), false);
        if (!texture) return;
    }
    PPOpenGLHandler::addTexture(texture, unit);
    // A sampler takes the plain unit number, such as 1, not GL_TEXTURE1.
    glUniform1i(filter.getFilterProgram()->uniformIndex(samplerName), static_cast<GLint>(unit));
}

void uploadTexelSize(const GLProgram& program, const CVPixelBufferRef& source) {
    const double width = static_cast<double>(CVPixelBufferGetWidth(source));
    const double height = static_cast<double>(CVPixelBufferGetHeight(source));
    // For a 1920 by 1080 source the steps are about 0.00052 and 0.00093. A zero size gives a step
    // of 0 instead of a division by zero.
    uniform1f(program, "texelWidth", width > 0 ? 1.0 / width : 0.0);
    uniform1f(program, "texelHeight", height > 0 ? 1.0 / height : 0.0);
}

}  // namespace filtersupport
