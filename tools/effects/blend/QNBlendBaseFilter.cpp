#include "tools/effects/blend/QNBlendBaseFilter.h"

#include "engine/filters/QNMultiPassSupport.h"
#include "engine/gl/PPOpenGLHandler.h"
#include "engine/gl/QNGLBaseFilter.h"
#include "engine/gl/QNGLContext.h"
#include "platform/gl/GLProgram.h"

QNBlendBaseFilter::QNBlendBaseFilter() = default;

void QNBlendBaseFilter::setBlendMode(const QNBlendMode& mode) {
    std::shared_ptr<GLProgram> plain, masked;
    {
        auto section = QNGLContext::useImageProcessingContext();
        plain = setupProgramWithVsh(kQNGLBaseFilterVertexShaderString, mode.glsl);
        masked = setupProgramWithVsh(kQNGLBaseFilterVertexShaderString, mode.glslWithMask);
    }
    std::lock_guard guard(modeMutex_);
    blendMode_ = mode;
    blendProgram_ = std::move(plain);
    blendWithMaskProgram_ = std::move(masked);
}

QNBlendMode QNBlendBaseFilter::blendMode() const {
    std::lock_guard guard(modeMutex_);
    return blendMode_;
}

void QNBlendBaseFilter::setOpacity(double opacity) {
    std::lock_guard guard(modeMutex_);
    opacity_ = opacity;
}

double QNBlendBaseFilter::opacity() const {
    std::lock_guard guard(modeMutex_);
    return opacity_;
}

void QNBlendBaseFilter::setInvertBlend(bool invert) {
    std::lock_guard guard(modeMutex_);
    invertBlend_ = invert;
}

bool QNBlendBaseFilter::invertBlend() const {
    std::lock_guard guard(modeMutex_);
    return invertBlend_;
}

bool QNBlendBaseFilter::effectPass(GLuint sourceTexture, GLuint secondTexture, GLuint maskTexture) {
    std::shared_ptr<GLProgram> program;
    double opacity;
    bool invert;
    {
        std::lock_guard guard(modeMutex_);
        program = maskTexture ? blendWithMaskProgram_ : blendProgram_;
        opacity = opacity_;
        invert = invertBlend_;
    }
    if (!program) return false;
    QNGLContext::setActiveShaderProgram(program);
    PPOpenGLHandler::bindTexture(invert ? secondTexture : sourceTexture, 0);
    glUniform1i(program->uniformIndex("baseTex"), 0);
    PPOpenGLHandler::bindTexture(invert ? sourceTexture : secondTexture, 1);
    glUniform1i(program->uniformIndex("blendTex"), 1);
    if (maskTexture) {
        PPOpenGLHandler::bindTexture(maskTexture, 2);
        glUniform1i(program->uniformIndex("maskTex"), 2);
    }
    glUniform1f(program->uniformIndex("opacity"), static_cast<float>(opacity));
    glUniform1i(program->uniformIndex("avoidBlendAlpha"), 1);
    multipass::drawQuad(*program, PPOpenGLHandler::positionQuad(),
                        PPOpenGLHandler::textureCoordinatesForRotation(QNRotationModeNone));
    return true;
}
