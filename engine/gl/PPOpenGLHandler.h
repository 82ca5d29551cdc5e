#pragma once
// GL helpers without state: vertex attributes, textures and uniforms, pixel
// buffers for GL, the texture-coordinate tables that turn a frame upright,
// and the program logs.
//
// Every helper works on the calling thread's current context: callers hold
// an EAGLContextSection for the whole frame. Returned buffers and textures
// belong to the caller. Failures are logged and give an empty result; nothing
// is thrown. Image-based helpers (textures and buffers from images, images
// from buffers) come with the graphics stand-in.
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/gl/QNRotationMode.h"
#include "platform/gl/CVOpenGLESTextureCache.h"
#include "platform/graphics/CGGeometry.h"

class GLProgram;

class PPOpenGLHandler {
public:
    PPOpenGLHandler() = delete;

    // Points the program's attribute at two floats per vertex and enables it.
    static void setupVertexAttribArray(const std::string& attributeName, const GLfloat* quadData,
                                       const GLProgram& program);
    // Units 0 to 8 are activated first; a higher index binds on the unit that
    // is already active. Linear filtering, clamped edges.
    static void bindTexture(GLuint texture, GLuint index);
    static void addTexture(const CVOpenGLESTextureRef& texture, GLuint index);
    // Numbers become float uniforms; arrays of 1 to 4 numbers float arrays,
    // vec2, vec3 or vec4. Anything else is skipped. The program must be current.
    static void addUniforms(const nlohmann::json& uniforms, const GLProgram& program);

    // A GL_TEXTURE_2D texture (RGBA from BGRA) of the whole buffer.
    static CVOpenGLESTextureRef textureForPixelBuffer(const CVPixelBufferRef& pixelBuffer,
                                                      const CVOpenGLESTextureCacheRef& textureCache,
                                                      bool needFlush = true);
    // The same for a destination the caller clears or draws over whole before
    // reading it: the buffer's old pixels are not uploaded.
    static CVOpenGLESTextureRef renderTargetForPixelBuffer(const CVPixelBufferRef& pixelBuffer,
                                                           const CVOpenGLESTextureCacheRef& textureCache);
    // Binds the framebuffer with the target attached, sets the viewport to the
    // destination's size and clears it to opaque black. False, with the
    // status logged, when the framebuffer is not complete (nothing to draw on).
    static bool bindClearedRenderTarget(GLuint framebuffer, const CVOpenGLESTextureRef& target,
                                        const CVPixelBufferRef& destination);
    // Empty BGRA buffers of the size's integer parts; empty on failure. The
    // second logs "FBO size: %f, %f" when it fails.
    static CVPixelBufferRef createPixelBufferWithSize(CGSize size);
    static CVPixelBufferRef newImagePixelBufferWithSize(CGSize size);
    static CVOpenGLESTextureRef createTextureBuffer(CGSize size,
                                                    const CVOpenGLESTextureCacheRef& textureCache);

    // Eight floats: (s, t) for the quad's vertices (-1,-1), (1,-1), (-1,1),
    // (1,1). Codes or orientations outside 1 to 7 give the unrotated quad.
    static const GLfloat* textureCoordinatesForRotation(QNRotationMode rotationMode);
    static const GLfloat* textureCoordinatesForImageOrientation(int64_t imageOrientation);
    static int64_t flipImageOrientation(int64_t imageOrientation);

    static void printProgramLog(const GLProgram& program);

    // The position quad of every draw: -1,-1  1,-1  -1,1  1,1.
    static const GLfloat* positionQuad();
};
