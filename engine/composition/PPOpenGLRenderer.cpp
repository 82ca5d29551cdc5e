/*
 * Composes a frame on the GPU from two pixel buffers, choosing foreground or background for each
 * pixel in a fragment shader. The constructor prepares the texture cache, framebuffer and program.
 * Each render call then wraps its three buffers as textures, attaches the destination to the
 * framebuffer, draws one quad and drops the textures. Setup, drawing and teardown all run inside a
 * context section, because other renderers use the same GL context.
 */
#include "engine/composition/PPOpenGLRenderer.h"

#include <cstdio>

#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "platform/gl/EAGLContext.h"
#include "platform/gl/GLProgram.h"

namespace {

// The comparison is strict and needs all three channels: at 0.21 a foreground of (0.2, 0.2, 0.2)
// gives way to the background, while (0.1, 0.1, 0.3) stays because of its blue.
constexpr const char* kMixingFragmentShaderString =
    "precision mediump float; varying vec2 textureCoordinate;"
    " uniform sampler2D fgImageTexture; uniform sampler2D bgImageTexture; uniform float lumDegree;"
    " void main() { vec4 fg = texture2D(fgImageTexture, textureCoordinate);"
    " vec4 bg = texture2D(bgImageTexture, textureCoordinate);"
    " gl_FragColor = all(lessThan(fg.rgb, vec3(lumDegree))) ? bg : fg; }";

// Triangle-strip corners, in the same order as the coordinates below. Each coordinate is (position
// + 1) / 2, so (-1, 1) samples (0, 1) and the picture is copied without a flip.
const GLfloat kMixingPositions[] = {-1, 1, 1, 1, -1, -1, 1, -1};
const GLfloat kMixingCoordinates[] = {0, 1, 1, 1, 0, 0, 1, 0};

}  // namespace

PPOpenGLRenderer::PPOpenGLRenderer() {
    EAGLContextSection section(eaglContext());
    if (!section.isCurrent()) return;
    const CVReturn status = CVOpenGLESTextureCacheCreate(eaglContext(), &videoTextureCache_);
    if (status != kCVReturnSuccess) std::fprintf(stderr, "Error at CVOpenGLESTextureCacheCreate %d\n", status);
    glDisable(GL_DEPTH_TEST);
    glGenFramebuffers(1, &offscreenBufferHandle_);
    auto program = std::make_shared<GLProgram>(kQNGLBaseFilterVertexShaderString, kMixingFragmentShaderString);
    program->addAttribute("position");
    program->addAttribute("inputTextureCoordinate");
    // GL fixes attribute locations at link time, so the names are added first. After a failed link
    // the cache and framebuffer remain, and frames are still cleared.
    if (!program->link()) {
        PPOpenGLHandler::printProgramLog(*program);
        return;
    }
    program_ = std::move(program);
}

PPOpenGLRenderer::~PPOpenGLRenderer() {
    EAGLContextSection section(eaglContext());
    if (offscreenBufferHandle_ && section.isCurrent()) glDeleteFramebuffers(1, &offscreenBufferHandle_);
    // Reset here while the section is alive; left to member destruction, these would go after it
    // had ended.
    program_.reset();
    videoTextureCache_.reset();
}

void PPOpenGLRenderer::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& foreground,
                                         const CVPixelBufferRef& background) {
    if (!destination || !foreground || !background) return;
    EAGLContextSection section(eaglContext());
    if (!section.isCurrent()) return;
    CVOpenGLESTextureRef foregroundTexture = PPOpenGLHandler::textureForPixelBuffer(foreground, videoTextureCache_);
    CVOpenGLESTextureRef backgroundTexture = PPOpenGLHandler::textureForPixelBuffer(background, videoTextureCache_);
    CVOpenGLESTextureRef destinationTexture =
        PPOpenGLHandler::renderTargetForPixelBuffer(destination, videoTextureCache_);
    if (foregroundTexture && backgroundTexture && destinationTexture) {
        if (PPOpenGLHandler::bindClearedRenderTarget(offscreenBufferHandle_, destinationTexture, destination)) {
            if (program_) {
                program_->use();
                PPOpenGLHandler::addTexture(foregroundTexture, 0);
                PPOpenGLHandler::addTexture(backgroundTexture, 1);
                glUniform1i(program_->uniformIndex("fgImageTexture"), 0);
                glUniform1i(program_->uniformIndex("bgImageTexture"), 1);
                glUniform1f(program_->uniformIndex("lumDegree"), lumaDegree() == 0 ? 0.21f : lumaDegree());
                PPOpenGLHandler::setupVertexAttribArray("position", kMixingPositions, *program_);
                PPOpenGLHandler::setupVertexAttribArray("inputTextureCoordinate", kMixingCoordinates, *program_);
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            }
            glFlush();
        }
        // Also reached when binding the target failed, so the shared context never keeps this
        // framebuffer bound for its next user.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // A cache flush frees only textures that nobody references, so these are dropped before it.
    foregroundTexture.reset();
    backgroundTexture.reset();
    destinationTexture.reset();
    CVOpenGLESTextureCacheFlush(videoTextureCache_);
}
