/*
 * Shows an emitter live in a GL layer. display drives everything: it makes the framebuffer if
 * there is none, clears it, steps and draws the emitter, then presents the colour renderbuffer.
 * Zero handles mean that no buffers exist, the state which initializeBuffers and reset keep
 * between them. Without a current context nothing is drawn or stepped.
 */
#include "tools/effects/particle/QNParticleGLView.h"

#include "engine/gl/QNGLContext.h"
#include "platform/animation/CAEAGLLayer.h"
#include "platform/ui/UIScreen.h"

#include <cstdio>

QNParticleGLView::QNParticleGLView(CGRect frame) : UIView(frame) {
    const double scale = UIScreen::mainScreen()->scale();
    glLayer_ = CAEAGLLayer::layer();
    glLayer_->setFrame(CGRectMake(0, 0, frame.size.width, frame.size.height));
    glLayer_->setContentsScale(scale);
    layer()->addSublayer(glLayer_);
    // The layer's frame is in points but the emitter works in pixels: a 100 x 100 view at scale 2
    // gives a 200 x 200 render size.
    renderSize_ = CGSizeMake(frame.size.width * scale, frame.size.height * scale);
}

QNParticleGLView::~QNParticleGLView() {
    // The view's buffers and its hold on the emitter go first, so the shared cache is cleared
    // after this view has let go of both.
    reset();
    particleEmitter_.reset();
    QNGLContext::sharedImageProcessingContext()->clearCache();
}

void QNParticleGLView::setupParticleWithFile(const std::string& path) {
    particleEmitter_ = ParticleEmitter::initParticleEmitterWithFile(path, renderSize_);
    particleEmitter_->setSourcePosition(
        GLKVector2Make(static_cast<float>(renderSize_.width * 0.5), static_cast<float>(renderSize_.height * 0.5)));
}

bool QNParticleGLView::initializeBuffers() {
    auto section = QNGLContext::useImageProcessingContext();
    if (!section.isCurrent()) return false;
    if (!frameBufferHandle_) glGenFramebuffers(1, &frameBufferHandle_);
    glBindFramebuffer(GL_FRAMEBUFFER, frameBufferHandle_);
    if (!colorBufferHandle_) glGenRenderbuffers(1, &colorBufferHandle_);
    glBindRenderbuffer(GL_RENDERBUFFER, colorBufferHandle_);
    // The storage goes to the renderbuffer bound just above, and its size can be queried only
    // after this call.
    CAEAGLLayerRenderbufferStorage(*glLayer_);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width_);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBufferHandle_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        std::fprintf(stderr, "Failure with framebuffer generation\n");
        // Deleting the half-made buffers sets both handles back to 0, which is what makes the next
        // display try again.
        reset();
        return false;
    }
    return true;
}

void QNParticleGLView::reset() {
    // With nothing to delete, the call returns without switching context, so repeated resets cost
    // nothing.
    if (!frameBufferHandle_ && !colorBufferHandle_) return;
    auto section = QNGLContext::useImageProcessingContext();
    if (frameBufferHandle_) glDeleteFramebuffers(1, &frameBufferHandle_);
    if (colorBufferHandle_) glDeleteRenderbuffers(1, &colorBufferHandle_);
    frameBufferHandle_ = colorBufferHandle_ = 0;
}

void QNParticleGLView::display() {
    auto section = QNGLContext::useImageProcessingContext();
    if (!section.isCurrent()) return;
    if ((!frameBufferHandle_ || !colorBufferHandle_) && !initializeBuffers()) {
        std::fprintf(stderr, "Problem initializing OpenGL buffers.\n");
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, frameBufferHandle_);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, static_cast<GLsizei>(renderSize_.width), static_cast<GLsizei>(renderSize_.height));
    if (particleEmitter_) {
        // The step is a fixed 1/30 second at the default rate, not measured time, so the animation
        // runs slower if display is called less often.
        particleEmitter_->updateWithDelta(static_cast<float>(1.0 / fps_));
        particleEmitter_->renderParticles();
    }
    // Presenting works on the bound renderbuffer, and drawing the particles may have changed the
    // binding.
    glBindRenderbuffer(GL_RENDERBUFFER, colorBufferHandle_);
    CAEAGLLayerPresentRenderbuffer(*glLayer_);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
