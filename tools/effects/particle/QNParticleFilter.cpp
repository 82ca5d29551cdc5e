#include "tools/effects/particle/QNParticleFilter.h"

#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLContext.h"
#include "engine/gl/QNGLFbo.h"

#include <cmath>
#include <utility>

QNParticleFilter::QNParticleFilter() {
    auto section = QNGLContext::useImageProcessingContext();
}

void QNParticleFilter::resetParticleEmitter(const std::string& path, CGSize renderSize) {
    auto emitter = ParticleEmitter::initParticleEmitterWithFile(path, renderSize, true);
    emitter->setSourcePosition(GLKVector2Make(static_cast<float>(renderSize.width * 0.5),
                                              static_cast<float>(renderSize.height * 0.5)));
    setParticleEmitter(std::move(emitter));
}

std::shared_ptr<ParticleEmitter> QNParticleFilter::particleEmitter() const {
    std::lock_guard<std::mutex> lock(emitterMutex_);
    return particleEmitter_;
}

void QNParticleFilter::setParticleEmitter(std::shared_ptr<ParticleEmitter> emitter) {
    std::shared_ptr<ParticleEmitter> previous;
    {
        std::lock_guard<std::mutex> lock(emitterMutex_);
        previous = std::exchange(particleEmitter_, std::move(emitter));
    }
    // The old emitter goes here, outside the lock, or with the frame that holds it.
}

void QNParticleFilter::setFrameRate(float framesPerSecond) {
    frameRate_.store(std::isfinite(framesPerSecond) && framesPerSecond > 0 ? framesPerSecond : 30.0f);
}

void QNParticleFilter::initPrograms() {
    if (!commonProgram()) setCommonProgram(setupCommonProgram());
}

void QNParticleFilter::initTextureBuffers() {
    const CGSize size = inputTextureSize();
    if (size.width < 1 || size.height < 1) return;
    if (!tempBuffer_ || tempBuffer_->size().width != size.width || tempBuffer_->size().height != size.height)
        tempBuffer_ = std::make_shared<QNGLFbo>(size);
}

void QNParticleFilter::render(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) {
    auto section = QNGLContext::useImageProcessingContext();
    if (!section.isCurrent() || !tempBuffer_) {
        reportDrawFailure();
        return;
    }
    const auto emitter = particleEmitter();
    CVOpenGLESTextureRef sourceTexture = PPOpenGLHandler::textureForPixelBuffer(source, textureCache());
    CVOpenGLESTextureRef destinationTexture = PPOpenGLHandler::textureForPixelBuffer(destination, textureCache(), false);
    if (sourceTexture && destinationTexture) {
        preHandler(sourceTexture, *tempBuffer_);
        if (emitter) {
            emitter->updateWithDelta(1.0f / frameRate());
            stepCount_.fetch_add(1);
            emitter->renderParticles(*tempBuffer_);
        }
        renderFbo(*tempBuffer_, destinationTexture);
        glFlush();
    } else {
        reportDrawFailure();
    }
    sourceTexture.reset();
    destinationTexture.reset();
    clearTextureCache();
}
