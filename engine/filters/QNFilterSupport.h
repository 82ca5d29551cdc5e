#pragma once
// What the filters of this folder share: uniform uploads from the current
// program, the nine-coordinate vertex shader of the 3x3 filters, and the
// bundle images that the lookup looks sample.
//
// Bundle images are decoded once per process into BGRA pixel buffers (read
// only after that, from any thread). Textures made from them belong to the
// filter that asked and live as long as it keeps the handle. The upload
// helpers work on the program current on the calling thread's context.
#include <string>

#include "engine/gl/QNGLBaseFilter.h"
#include "platform/gl/CVOpenGLESTextureCache.h"

class GLProgram;

// Declarations every fragment shader of the folder starts with.
#define QN_FRAGMENT_HEADER \
    "precision highp float;\nvarying vec2 textureCoordinate;\nuniform sampler2D inputImageTexture;\n"

extern const char* const kQNNineCoordinateVertexShaderString;

namespace filtersupport {

void uniform1f(const GLProgram& program, const char* name, double value);
void uniform1i(const GLProgram& program, const char* name, int value);
void uniform2f(const GLProgram& program, const char* name, double x, double y);
void uniform3f(const GLProgram& program, const char* name, double x, double y, double z);

// Empty when the bundle has no such image.
CVPixelBufferRef bundleImageBuffer(const std::string& name);

// Makes the texture from the bundle image on first use, then binds it on the
// unit (linear, clamped) and points the sampler at it. A missing image binds
// nothing.
void bindBundleImage(const QNGLBaseFilter& filter, const std::string& imageName, CVOpenGLESTextureRef& texture,
                     GLuint unit, const char* samplerName);

// 1/width and 1/height of the source, for the nine-coordinate shader.
void uploadTexelSize(const GLProgram& program, const CVPixelBufferRef& source);

}  // namespace filtersupport
