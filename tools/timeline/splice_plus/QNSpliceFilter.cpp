/*
 * Draws Splice+ frames with OpenGL ES. One renderPixelBuffer overload draws a single clip through
 * drawUpright; the other prepares two clips in the framebuffers, runs an effect program over them
 * and copies the result out, or falls back to the first overload when there is no usable program.
 * The four framebuffers and the common program are shared by successive frames, so drawing has to
 * stay inside the image-processing section, and the common program and framebuffers must exist
 * before an effect can run.
 */
#include "tools/timeline/splice_plus/QNSpliceFilter.h"

#include "engine/composition/PPGenericRenderer.h"
#include "engine/filters/QNMultiPassSupport.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLContext.h"
#include "engine/gl/QNGLFbo.h"
#include "engine/media/PPVideoUtils.h"
#include "platform/gl/GLProgram.h"
#include "platform/media/AVAsset.h"
#include "tools/timeline/transitions/QNTranstionUtils.h"
#include "tools/timeline/transitions/QNTransSectionInfo.h"

QNSpliceFilter::QNSpliceFilter() = default;

QNSpliceFilter::~QNSpliceFilter() {
    // The framebuffers are reset here because members are destroyed only after the body, when this
    // section has already ended and the context may no longer be current.
    auto section = QNGLContext::useImageProcessingContext();
    fromFbo_.reset();
    toFbo_.reset();
    tempFbo_.reset();
    finalFbo_.reset();
}

std::shared_ptr<QNSpliceFilter> QNSpliceFilter::initWithAsset(const std::shared_ptr<AVAsset>& asset) {
    auto filter = std::make_shared<QNSpliceFilter>();
    // Without an asset the caller still gets a filter, but one that has not been configured.
    if (asset) {
        filter->configByRotationMode(PPVideoUtils::getRotationModeForAsset(asset), PPVideoUtils::getSizeOfAsset(asset),
                                     static_cast<float>(CMTimeGetSeconds(asset->duration())));
    }
    return filter;
}

void QNSpliceFilter::initPrograms() {
    auto section = QNGLContext::useImageProcessingContext();
    setCommonProgram(setupCommonProgram());
}

void QNSpliceFilter::initTextureBuffers() {
    auto section = QNGLContext::useImageProcessingContext();
    const CGSize size = inputTextureSize();
    // No framebuffers are made for an empty size. An overlap tests fromFbo_ alone for this, so the
    // four must be made together.
    if (size.width < 1 || size.height < 1) return;
    fromFbo_ = std::make_unique<QNGLFbo>(size);
    toFbo_ = std::make_unique<QNGLFbo>(size);
    tempFbo_ = std::make_unique<QNGLFbo>(size);
    finalFbo_ = std::make_unique<QNGLFbo>(size);
}

float QNSpliceFilter::progressAt(float seconds, double transStartTime, double transDuration) {
    // At 10.25 s, with a start of 10 and a duration of 0.5, elapsed is 0.25 and the progress 0.5.
    // The duration must not be zero.
    const float elapsed = static_cast<float>(double(seconds) - transStartTime);
    return static_cast<float>(double(elapsed) / transDuration);
}

std::shared_ptr<GLProgram> QNSpliceFilter::initTransProgramWithFragShaderString(const std::string& fragmentShaderString) {
    const auto& context = QNGLContext::sharedImageProcessingContext();
    // The section also guards the set: preview and export draw from their own queues.
    auto section = context->useAsCurrentContext();
    // The key is the whole shader text, so a failed effect costs one lookup per frame instead of
    // another compile and link.
    if (unlinkedShaders_.contains(fragmentShaderString)) return nullptr;
    auto program = context->programForVertexShaderString(kQNTransitionVertexShaderString, fragmentShaderString);
    if (program && program->initialized()) return program;
    if (program) {
        // Attribute bindings take effect in GL at the next link, so this has to come before it.
        program->addAttribute("position");
        if (program->link()) return program;
        PPOpenGLHandler::printProgramLog(*program);
    }
    unlinkedShaders_.insert(fragmentShaderString);
    return nullptr;
}

void QNSpliceFilter::drawUpright(const CVOpenGLESTextureRef& source, QNRotationMode rotationMode,
                                 const CVOpenGLESTextureRef& destination) {
    const CGSize size = inputTextureSize();
    // The destination is begun before the source is checked: the overlap also calls this with no
    // source, to blank its output.
    beginRenderTexture(destination, size.width, size.height, true);
    if (!source || !commonProgram()) return;
    QNGLContext::setActiveShaderProgram(commonProgram());
    PPOpenGLHandler::addTexture(source, 0);
    // The sampler's value must be the texture unit used in the line above.
    glUniform1i(commonProgram()->uniformIndex("inputImageTexture"), 0);
    multipass::drawQuad(*commonProgram(), PPOpenGLHandler::positionQuad(),
                        PPOpenGLHandler::textureCoordinatesForRotation(rotationMode));
    glBindTexture(GL_TEXTURE_2D, 0);
    glFlush();
}

// Checks nothing itself: the overlap has already made sure of the common program, the framebuffers
// and the texture.
void QNSpliceFilter::preHandleTex(const CVOpenGLESTextureRef& source, QNRotationMode rotationMode, QNGLFbo& destination) {
    destination.activateFramebuffer();
    QNGLContext::setActiveShaderProgram(commonProgram());
    PPOpenGLHandler::addTexture(source, 1);
    glUniform1i(commonProgram()->uniformIndex("inputImageTexture"), 1);
    multipass::drawQuad(*commonProgram(), PPOpenGLHandler::positionQuad(),
                        PPOpenGLHandler::textureCoordinatesForRotation(rotationMode));
    glBindTexture(GL_TEXTURE_2D, 0);
}

void QNSpliceFilter::flipTex(GLuint texture, QNGLFbo& destination) {
    // The v coordinates run from 1 to 0 while u is unchanged, which swaps top and bottom without
    // mirroring left and right. The texture must not belong to the destination, as GL leaves
    // reading from the render target undefined.
    static const GLfloat flipQuad[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    destination.activateFramebuffer();
    QNGLContext::setActiveShaderProgram(commonProgram());
    PPOpenGLHandler::bindTexture(texture, 1);
    glUniform1i(commonProgram()->uniformIndex("inputImageTexture"), 1);
    multipass::drawQuad(*commonProgram(), PPOpenGLHandler::positionQuad(), flipQuad);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void QNSpliceFilter::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& source,
                                       const QNAssetSectionInfo& assetSectionInfo) {
    auto section = QNGLContext::useImageProcessingContext();
    if (!destination) return;
    // The destination holds an earlier frame's pixels until drawn over.
    if (!section.isCurrent()) {
        PPGenericRenderer::fillOpaqueBlack(destination);
        return;
    }
    CVOpenGLESTextureRef sourceTexture;
    if (source) sourceTexture = PPOpenGLHandler::textureForPixelBuffer(source, textureCache());
    CVOpenGLESTextureRef destinationTexture = PPOpenGLHandler::renderTargetForPixelBuffer(destination, textureCache());
    if (destinationTexture) {
        drawUpright(sourceTexture, assetSectionInfo.rotationMode, destinationTexture);
    } else {
        PPGenericRenderer::fillOpaqueBlack(destination);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The references go before the cache is cleared, since a Core Video texture cache can only
    // free textures that nobody holds.
    sourceTexture.reset();
    destinationTexture.reset();
    clearTextureCache();
}

void QNSpliceFilter::renderPixelBuffer(const CVPixelBufferRef& destination, const CVPixelBufferRef& from,
                                       const CVPixelBufferRef& to, const QNTransSectionInfo& transSectionInfo,
                                       float seconds) {
    auto section = QNGLContext::useImageProcessingContext();
    if (!destination) return;
    if (!section.isCurrent()) {
        PPGenericRenderer::fillOpaqueBlack(destination);
        return;
    }
    const auto& effect = transSectionInfo.transInfo;
    const QNRotationMode fromRotation = transSectionInfo.from ? transSectionInfo.from->rotationMode : QNRotationModeNone;
    const QNRotationMode toRotation = transSectionInfo.to ? transSectionInfo.to->rotationMode : QNRotationModeNone;
    // Without an effect the progress counts as finished, so the cut below shows the incoming frame
    // if there is one.
    const float progress = effect ? progressAt(seconds, effect->transStartTime, effect->transDuration) : 1.0f;
    std::shared_ptr<GLProgram> program;
    if (effect && from && to && commonProgram() && fromFbo_) program = initTransProgramWithFragShaderString(effect->fragShaderStr);

    if (!program) {
        // A cut at the middle: the frame that exists, or the one whose half this is.
        const bool showFrom = to ? (from && progress < 0.5f) : true;
        // With both frames present, progress 0.3 shows the outgoing clip and 0.5 already the
        // incoming one. The rotation must follow the same choice, as the two clips may be turned
        // differently.
        QNAssetSectionInfo clip;
        clip.rotationMode = showFrom ? fromRotation : toRotation;
        renderPixelBuffer(destination, showFrom ? from : to, clip);
        return;
    }

    CVOpenGLESTextureRef fromTexture = PPOpenGLHandler::textureForPixelBuffer(from, textureCache());
    CVOpenGLESTextureRef toTexture = PPOpenGLHandler::textureForPixelBuffer(to, textureCache());
    CVOpenGLESTextureRef destinationTexture = PPOpenGLHandler::renderTargetForPixelBuffer(destination, textureCache());
    if (fromTexture && toTexture && destinationTexture) {
        // The temporary framebuffer serves both clips in turn, so each picture has to be flipped
        // out of it before the next is drawn, and both before the effect reuses it below.
        preHandleTex(fromTexture, fromRotation, *tempFbo_);
        flipTex(tempFbo_->texture(), *fromFbo_);
        preHandleTex(toTexture, toRotation, *tempFbo_);
        flipTex(tempFbo_->texture(), *toFbo_);

        tempFbo_->activateFramebuffer();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // Uniforms go to the active program, so this must precede them; flipTex left the common
        // program active.
        QNGLContext::setActiveShaderProgram(program);
        PPOpenGLHandler::bindTexture(fromFbo_->texture(), 0);
        glUniform1i(program->uniformIndex("from"), 0);
        PPOpenGLHandler::bindTexture(toFbo_->texture(), 1);
        glUniform1i(program->uniformIndex("to"), 1);
        glUniform1f(program->uniformIndex("progress"), progress);
        const CGSize size = inputTextureSize();
        // The framebuffers have this same size, so gl_FragCoord divided by resolution runs from 0
        // to 1 across the picture.
        glUniform2f(program->uniformIndex("resolution"), static_cast<GLfloat>(size.width), static_cast<GLfloat>(size.height));
        if (!effect->otherUniforms.is_null()) PPOpenGLHandler::addUniforms(effect->otherUniforms, *program);
        PPOpenGLHandler::setupVertexAttribArray("position", PPOpenGLHandler::positionQuad(), *program);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindTexture(GL_TEXTURE_2D, 0);

        // Undoes the flip the inputs were given, so that the output is the right way up again.
        flipTex(tempFbo_->texture(), *finalFbo_);
        renderFbo(*finalFbo_, destinationTexture);
        glFlush();
    } else if (destinationTexture) {
        // A source texture could not be made, but the output's could: it is blanked through GL.
        drawUpright(nullptr, QNRotationModeNone, destinationTexture);
    } else {
        PPGenericRenderer::fillOpaqueBlack(destination);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    fromTexture.reset();
    toTexture.reset();
    destinationTexture.reset();
    clearTextureCache();
}
