/*
 * Draws one transition frame by sampling two clips in a single shader pass over a full quad.
 * Construction builds the GL objects on the shared renderer context. Each frame then takes the
 * context section, wraps its buffers as textures, clears the target, sets the uniforms and draws.
 * Timing, rotation and resolution can be changed between frames without that section, since they
 * are atomics read while drawing. The textures are members but belong to one frame at a time, and
 * are released before the section ends.
 */
#include "engine/composition/PPTranstioner.h"

#include <cstdio>

#include "engine/composition/PPGenericRenderer.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/gl/EAGLContext.h"
#include "platform/gl/GLProgram.h"

// The two clips share the quad's positions but carry separate texture coordinates, so each can be
// rotated on its own.
const char* const kPPTranstionerVertexShaderString =
    "attribute vec4 position; attribute vec4 fromInputTexCoord; attribute vec4 toInputTexCoord; "
    "varying vec2 fromTexCoord; varying vec2 toTexCoord; "
    "void main() { gl_Position = position; fromTexCoord = fromInputTexCoord.xy; toTexCoord = toInputTexCoord.xy; }";

QNSharedSlot<PPTranstioner> PPTranstioner::currentTranstioner_;

void PPTranstioner::setCurrTranstioner(std::shared_ptr<PPTranstioner> transtioner) {
    // A frame that has already loaded the previous transitioner holds its own reference and
    // finishes with it; the swap affects later loads.
    currentTranstioner_.store(std::move(transtioner));
}

std::shared_ptr<PPTranstioner> PPTranstioner::getCurrTranstioner() { return currentTranstioner_.load(); }

PPTranstioner::PPTranstioner(const std::string& fragmentShaderString)
    : PPTranstioner(kPPTranstionerVertexShaderString, fragmentShaderString) {}

PPTranstioner::PPTranstioner(const std::string& vertexShaderString, const std::string& fragmentShaderString)
    : contextQueue_(dispatch_queue_create("com.tornel.quillon.filter.rendercontextqueue")) {
    // The queue is idle, so the block runs here, on the constructing thread.
    dispatch_sync(contextQueue_, [&] {
        eaglContext_ = PPGenericRenderer::getSharedGLContext();
        EAGLContextSection section(eaglContext_);
        // This leaves only the block, not the constructor: the quads below are still set, while
        // the program, cache and framebuffer stay empty.
        if (!section.isCurrent()) return;
        const CVReturn status = CVOpenGLESTextureCacheCreate(eaglContext_, &textureCache_);
        if (status != kCVReturnSuccess) std::fprintf(stderr, "Error at CVOpenGLESTextureCacheCreate %d\n", status);
        glDisable(GL_DEPTH_TEST);
        glGenFramebuffers(1, &offscreenBufferHandle_);
        auto program = std::make_shared<GLProgram>(vertexShaderString, fragmentShaderString);
        if (!program->initialized()) {
            program->addAttribute("position");
            program->addAttribute("fromInputTexCoord");
            program->addAttribute("toInputTexCoord");
            // Attribute names must be added before this call, because GL settles their locations
            // at link time. On failure the cache and framebuffer survive, as frames need both to
            // clear their destination.
            if (!program->link()) {
                PPOpenGLHandler::printProgramLog(*program);
                return;
            }
        }
        glProgram_ = std::move(program);
    });
    // Unrotated quads are the default, so a frame has coordinates to draw with even if no rotation
    // is ever set.
    fromQuadTextureData_ = PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone);
    toQuadTextureData_ = PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone);
}

PPTranstioner::~PPTranstioner() {
    EAGLContextSection section(eaglContext_);
    // Textures go before the cache that made them, and everything is dropped while the section is
    // still held.
    releaseAll();
    if (offscreenBufferHandle_ && section.isCurrent()) glDeleteFramebuffers(1, &offscreenBufferHandle_);
    glProgram_.reset();
    textureCache_.reset();
}

void PPTranstioner::setFromRotationMode(QNRotationMode rotationMode) {
    fromQuadTextureData_ = PPOpenGLHandler::textureCoordinatesForRotation(rotationMode);
}

void PPTranstioner::setToRotationMode(QNRotationMode rotationMode) {
    toQuadTextureData_ = PPOpenGLHandler::textureCoordinatesForRotation(rotationMode);
}

void PPTranstioner::setFromRotationMode(const std::shared_ptr<AVAsset>& asset) {
    // The asset is consulted once, here; only the resulting quad is kept, so a different asset
    // needs another call.
    setFromRotationMode(PPVideoUtils::getRotationModeForAsset(asset));
}

void PPTranstioner::setToRotationMode(const std::shared_ptr<AVAsset>& asset) {
    setToRotationMode(PPVideoUtils::getRotationModeForAsset(asset));
}

void PPTranstioner::setResolution(CGSize resolution) {
    resolutionWidth_.store(resolution.width);
    resolutionHeight_.store(resolution.height);
}

CVOpenGLESTextureRef PPTranstioner::textureForPixelBuffer(const CVPixelBufferRef& pixelBuffer) {
    // A missing clip becomes a null texture, which the frame treats as a reason to skip the draw
    // but not the clear.
    if (!pixelBuffer) return nullptr;
    return PPOpenGLHandler::textureForPixelBuffer(pixelBuffer, textureCache_);
}

void PPTranstioner::releaseAll() {
    fromTexture_.reset();
    toTexture_.reset();
    destTexture_.reset();
}

void PPTranstioner::addOtherUniforms(const CVPixelBufferRef&, const CVPixelBufferRef&, const CVPixelBufferRef&) {
    const CGSize size = resolution();
    glUniform2f(glProgram_->uniformIndex("resolution"), static_cast<float>(size.width),
                static_cast<float>(size.height));
    // With a start of 2 s, a duration of 0.5 s and a current time of 2.25 s, this is 0.25 / 0.5 =
    // 0.5, the midpoint. At 3 s it would be 2, so shaders must expect values outside 0 to 1.
    const float progress = (transCurrTime_.load() - transStartTime_.load()) / transDuration_.load();
    glUniform1f(glProgram_->uniformIndex("progress"), progress);
}

void PPTranstioner::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& from,
                                      const CVPixelBufferRef& to) {
    if (!destination) return;
    EAGLContextSection section(eaglContext_);
    if (!section.isCurrent()) return;
    fromTexture_ = textureForPixelBuffer(from);
    toTexture_ = textureForPixelBuffer(to);
    // The destination is cleared whole, so its old pixels need no upload.
    destTexture_ = PPOpenGLHandler::renderTargetForPixelBuffer(destination, textureCache_);
    if (!destTexture_) {
        // The framebuffer has not been bound yet, so the textures are all there is to give back.
        releaseAll();
        return;
    }

    if (PPOpenGLHandler::bindClearedRenderTarget(offscreenBufferHandle_, destTexture_, destination)) {
        // Without its own program the frame stays cleared: the program
        // current on the shared context belongs to someone else.
        if (glProgram_ && fromTexture_ && toTexture_) {
            glProgram_->use();
            PPOpenGLHandler::addTexture(fromTexture_, 0);
            PPOpenGLHandler::addTexture(toTexture_, 1);
            glUniform1i(glProgram_->uniformIndex("from"), 0);
            glUniform1i(glProgram_->uniformIndex("to"), 1);
            PPOpenGLHandler::setupVertexAttribArray("position", PPOpenGLHandler::positionQuad(), *glProgram_);
            // Each quad pointer is loaded once per frame, so a rotation set after this point shows
            // in a later frame.
            PPOpenGLHandler::setupVertexAttribArray("fromInputTexCoord", fromQuadTextureData_.load(), *glProgram_);
            PPOpenGLHandler::setupVertexAttribArray("toInputTexCoord", toQuadTextureData_.load(), *glProgram_);
            // Uniform calls act on the program in use, so this must come after use() and before
            // the draw. Overrides depend on the same order and can rely on glProgram_ being set.
            addOtherUniforms(destination, from, to);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        // Submits the commands without waiting for the GPU to finish them.
        glFlush();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The textures must go before the cache flush, which can free only those no longer referenced.
    releaseAll();
    CVOpenGLESTextureCacheFlush(textureCache_);
}
