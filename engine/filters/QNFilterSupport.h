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

// The eight neighbour coordinates of the 3x3 filters: declared in both
// shaders, set in the vertex shader from textureCoordinate and the texel
// steps dx and dy.
#define QN_NEIGHBOUR_VARYINGS                                                                  \
    "varying vec2 leftTextureCoordinate;\nvarying vec2 rightTextureCoordinate;\n"              \
    "varying vec2 topTextureCoordinate;\nvarying vec2 topLeftTextureCoordinate;\n"             \
    "varying vec2 topRightTextureCoordinate;\nvarying vec2 bottomTextureCoordinate;\n"         \
    "varying vec2 bottomLeftTextureCoordinate;\nvarying vec2 bottomRightTextureCoordinate;\n"
#define QN_NEIGHBOUR_ASSIGNMENTS                                         \
    "    leftTextureCoordinate = textureCoordinate - dx;\n"              \
    "    rightTextureCoordinate = textureCoordinate + dx;\n"             \
    "    topTextureCoordinate = textureCoordinate - dy;\n"               \
    "    topLeftTextureCoordinate = textureCoordinate - dx - dy;\n"      \
    "    topRightTextureCoordinate = textureCoordinate + dx - dy;\n"     \
    "    bottomTextureCoordinate = textureCoordinate + dy;\n"            \
    "    bottomLeftTextureCoordinate = textureCoordinate - dx + dy;\n"   \
    "    bottomRightTextureCoordinate = textureCoordinate + dx + dy;\n"

// edgeMagnitude(): Sobel on the red channel of the eight neighbours, for
// fragment shaders that declare QN_NEIGHBOUR_VARYINGS and inputImageTexture.
#define QN_EDGE_MAGNITUDE_FUNCTION                                                   \
    "float edgeMagnitude() {\n"                                                      \
    "    float tl = texture2D(inputImageTexture, topLeftTextureCoordinate).r;\n"     \
    "    float t = texture2D(inputImageTexture, topTextureCoordinate).r;\n"          \
    "    float tr = texture2D(inputImageTexture, topRightTextureCoordinate).r;\n"    \
    "    float l = texture2D(inputImageTexture, leftTextureCoordinate).r;\n"         \
    "    float r = texture2D(inputImageTexture, rightTextureCoordinate).r;\n"        \
    "    float bl = texture2D(inputImageTexture, bottomLeftTextureCoordinate).r;\n"  \
    "    float b = texture2D(inputImageTexture, bottomTextureCoordinate).r;\n"       \
    "    float br = texture2D(inputImageTexture, bottomRightTextureCoordinate).r;\n" \
    "    float h = -tl - 2.0 * t - tr + bl + 2.0 * b + br;\n"                         \
    "    float v = -bl - 2.0 * l - tl + br + 2.0 * r + tr;\n"                         \
    "    return length(vec2(h, v));\n"                                                \
    "}\n"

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
